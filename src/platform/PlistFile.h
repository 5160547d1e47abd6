#pragma once
// Property lists in and out of memory and files, over the libplist C API.
//
// Values are QVariants of the property-list types UserDefaults uses: bool,
// qint64, double, QString, QByteArray, QDateTime (UTC), QVariantList and
// QVariantMap. Reading takes XML and binary lists; writing produces XML.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

class PlistFile {
public:
    // The root value of an XML or binary property list, or nothing when the
    // bytes are not one (garbage, truncated, empty).
    static std::optional<QVariant> parse(const QByteArray& bytes);

    // The XML text of value. Values of other types than the ones above are left out.
    static QByteArray toXml(const QVariant& value);

    // Converts value to exactly the types above: other integer types become
    // qint64, float becomes double, QStringList and QVariantHash become list
    // and map, local times become UTC. Nothing for a type a property list
    // cannot hold; inside containers such elements are dropped.
    static std::optional<QVariant> normalised(const QVariant& value);

    // Replaces the file at path with bytes so that the path holds either the
    // old or the new content at every moment, whatever happens to the
    // process: a temporary file beside it, fsync, rename, fsync of the folder.
    // Creates the folder when it is missing. The new file is readable by the
    // owner only. Returns false (and leaves the old file alone) on failure.
    static bool writeAtomically(const QString& path, const QByteArray& bytes);
};
