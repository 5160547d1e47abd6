// The file side of SettingsTransfer: no dialogs, no application state.
#include "settings/SettingsTransfer.h"

#include "platform/PlistFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

// Three outcomes. Bytes that don't parse give unreadable with a fixed text. A top level that is
// not a dictionary, such as an array, or an empty dictionary gives notSettings with an empty
// detail. Anything else gives the dictionary itself.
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
    // Only the file name, without its folder, appears in the messages.
    const QString name = QFileInfo(path).fileName();
    // Only a regular file is read: a FIFO or device would block or never end.
    const PlistFile::FileRead file = PlistFile::readRegularFile(path);
    switch (file.status) {
    case PlistFile::FileRead::ok:
        return settingsFromData(file.bytes);
    case PlistFile::FileRead::missing:
        return ImportError{ImportError::unreadable,
                           QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name)};
    case PlistFile::FileRead::unreadable:
        // The detail carries the system's text for the errno that the read recorded.
        return ImportError{ImportError::unreadable, QStringLiteral("The file “%1” couldn’t be read: %2.")
                                                        .arg(name, QString::fromLocal8Bit(std::strerror(file.error)))};
    case PlistFile::FileRead::notRegular:
        return ImportError{ImportError::unreadable,
                           QStringLiteral("The file “%1” couldn’t be opened because it isn’t a regular file.").arg(name)};
    // tooLarge leaves the switch and reaches the final return below.
    case PlistFile::FileRead::tooLarge:
        break;
    }
    return ImportError{ImportError::unreadable,
                       QStringLiteral("The file “%1” is too large to be a settings file.").arg(name)};
}

std::optional<QString> SettingsTransfer::writeSettingsFile(const QString& path, const QVariantMap& domain)
{
    // An empty result counts as a failure, so no empty file is ever written.
    const QByteArray xml = PlistFile::toXml(QVariant(domain));
    if (xml.isEmpty())
        return QStringLiteral("The settings couldn’t be written as a property list.");
    const QString name = QFileInfo(path).fileName();
    // If open fails, nothing is created and any existing file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    // A short write skips commit(). The QSaveFile then discards its temporary file when destroyed,
    // and the target is left untouched.
    if (file.write(xml) != xml.size() || !file.commit())
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    return std::nullopt;
}
