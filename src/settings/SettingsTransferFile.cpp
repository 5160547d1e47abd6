// The file side of SettingsTransfer: no dialogs, no application state.
#include "settings/SettingsTransfer.h"

#include "platform/PlistFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

quint64 readBigEndian(const QByteArray& b, qsizetype at, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | static_cast<quint8>(b.at(at + i));
    return v;
}

// True when a binary property list holds what libplist 2.2 accepts but then
// aborts the process on (an assertion) when it is read back: a string with a
// NUL character, or a dictionary key stored as UTF-16 (its recorded length
// no longer matches once converted). Such files must never reach it. Objects
// that cannot be made sense of here are left for libplist to refuse.
bool binaryUnsafeForLibplist(const QByteArray& b)
{
    if (!b.startsWith("bplist") || b.size() < 8 + 32)
        return false;
    const qsizetype trailer = b.size() - 32;
    const int offsetSize = static_cast<quint8>(b.at(trailer + 6));
    const int refSize = static_cast<quint8>(b.at(trailer + 7));
    const quint64 count = readBigEndian(b, trailer + 8, 8);
    const quint64 tableAt = readBigEndian(b, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || count == 0 || tableAt >= static_cast<quint64>(trailer)
        || count > (static_cast<quint64>(trailer) - tableAt) / static_cast<quint64>(offsetSize))
        return false;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = readBigEndian(b, static_cast<qsizetype>(tableAt + i * offsetSize), offsetSize);
        if (at >= static_cast<quint64>(trailer))
            continue;
        const quint8 marker = static_cast<quint8>(b.at(static_cast<qsizetype>(at)));
        const int type = marker >> 4;
        if (type != 0x5 && type != 0x6 && type != 0xD)
            continue;
        quint64 length = marker & 0x0F;
        quint64 start = at + 1;
        if (length == 0x0F) {
            if (start >= static_cast<quint64>(trailer))
                continue;
            const quint8 intMarker = static_cast<quint8>(b.at(static_cast<qsizetype>(start)));
            const int intSize = 1 << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || intSize > 8 || start + 1 + intSize > static_cast<quint64>(trailer))
                continue;
            length = readBigEndian(b, static_cast<qsizetype>(start + 1), intSize);
            start += 1 + intSize;
        }
        if (type == 0xD) {
            if (refSize < 1 || refSize > 8 || length > (static_cast<quint64>(trailer) - start) / refSize)
                continue;
            for (quint64 k = 0; k < length; ++k) {
                const quint64 ref = readBigEndian(b, static_cast<qsizetype>(start + k * refSize), refSize);
                if (ref >= count)
                    continue;
                const quint64 keyAt = readBigEndian(b, static_cast<qsizetype>(tableAt + ref * offsetSize), offsetSize);
                if (keyAt < static_cast<quint64>(trailer)
                    && (static_cast<quint8>(b.at(static_cast<qsizetype>(keyAt))) >> 4) == 0x6)
                    return true;
            }
            continue;
        }
        const quint64 unit = type == 0x6 ? 2 : 1;
        if (length > (static_cast<quint64>(b.size()) - start) / unit)
            continue;
        for (quint64 k = 0; k < length; ++k) {
            const qsizetype p = static_cast<qsizetype>(start + k * unit);
            if (b.at(p) == 0 && (unit == 1 || b.at(p + 1) == 0))
                return true;
        }
    }
    return false;
}

} // namespace

std::variant<QVariantMap, SettingsTransfer::ImportError> SettingsTransfer::settingsFromData(const QByteArray& bytes)
{
    const std::optional<QVariant> root =
        binaryUnsafeForLibplist(bytes) ? std::nullopt : PlistFile::parse(bytes);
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
