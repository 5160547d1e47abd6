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
    // The deepest nesting of arrays and dictionaries a list may have, and the
    // most values a binary list may expand to once read (an object referred
    // to twice is read twice): far beyond any settings file, and well short
    // of what would exhaust the stack or the memory.
    static constexpr int maxDepth = 512;
    static constexpr quint32 maxValues = 1'000'000;
    // The largest property-list file read.
    static constexpr qint64 maxFileBytes = 16 << 20;

    // The root value of an XML or binary property list, or nothing when the
    // bytes are not one (garbage, truncated, empty, nested deeper than
    // maxDepth, or a binary list expanding to more than maxValues values).
    static std::optional<QVariant> parse(const QByteArray& bytes);

    // What reading a file gave. Only a regular file (after following links)
    // is read: a FIFO, a device or a folder is never opened for reading.
    struct FileRead {
        enum Status {
            ok,
            missing,    // nothing at the path
            unreadable, // exists but cannot be opened or read: error says why
            notRegular, // a FIFO, device, socket or folder
            tooLarge,   // more than maxBytes
        } status = missing;
        QByteArray bytes; // status ok only
        int error = 0;    // errno, status unreadable
    };
    static FileRead readRegularFile(const QString& path, qint64 maxBytes = maxFileBytes);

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
    // owner only. Returns false (and leaves the old file alone) on failure,
    // with the errno of the step that failed in *error when given.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, int* error = nullptr);
};
