// The file side of SettingsTransfer: no dialogs, no application state.
#include "settings/SettingsTransfer.h"

#include "platform/PlistFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::variant<QVariantMap, SettingsTransfer::ImportError> SettingsTransfer::settingsFromData(const QByteArray& bytes)
{
    const std::optional<QVariant> root = PlistFile::parse(bytes);
    if (!root)
        return ImportError{ImportError::unreadable,
                           QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")};
    // Property-list dictionaries have string keys only; what is left to check
    // is the kind of the top level and that it holds something.
    if (root->typeId() != QMetaType::QVariantMap)
        return ImportError{ImportError::notSettings, QString()};
    QVariantMap map = root->toMap();
    if (map.isEmpty())
        return ImportError{ImportError::notSettings, QString()};
    return map;
}

std::variant<QVariantMap, SettingsTransfer::ImportError> SettingsTransfer::readSettingsFile(const QString& path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        return ImportError{ImportError::unreadable,
                           QStringLiteral("The file “%1” couldn’t be opened: %2.").arg(name, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ImportError{ImportError::unreadable,
                           QStringLiteral("The file “%1” couldn’t be read: %2.").arg(name, file.errorString())};
    return settingsFromData(bytes);
}

std::optional<QString> SettingsTransfer::writeSettingsFile(const QString& path, const QVariantMap& domain)
{
    const QByteArray xml = PlistFile::toXml(QVariant(domain));
    if (xml.isEmpty())
        return QStringLiteral("The settings couldn’t be written as a property list.");
    const QString name = QFileInfo(path).fileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    if (file.write(xml) != xml.size() || !file.commit())
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    return std::nullopt;
}
