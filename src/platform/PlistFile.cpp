#include "platform/PlistFile.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <unistd.h>

namespace {

// Owns one libplist node tree.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Owns a buffer libplist allocated for serialised output.
struct XmlBufferDeleter {
    void operator()(char* p) const { plist_to_xml_free(p); }
};

// libplist formats and parses reals with snprintf/strtod, which follow
// LC_NUMERIC: under a comma locale every real would read back as a wrong
// number. Pin the C numeric locale on this thread while libplist runs.
class CNumericLocale {
public:
    CNumericLocale()
        : c_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr)))
    {
        if (c_)
            previous_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_;
    locale_t previous_ = nullptr;
};

// libplist dates count from the reference date 2001-01-01T00:00:00Z.
const qint64 kReferenceEpochSecs = 978307200;

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t len = 0;
        const char* p = plist_get_string_ptr(node, &len);
        return QVariant(QString::fromUtf8(p ? p : "", p ? static_cast<qsizetype>(len) : 0));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        return QVariant(QByteArray(p ? p : "", p ? static_cast<qsizetype>(len) : 0));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (kReferenceEpochSecs + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), toVariant(value));
            std::free(key);
        }
        std::free(it);
        return QVariant(map);
    }
    case PLIST_NONE:
        break;
    }
    return {};
}

// value must already be normalised.
plist_t toNode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::LongLong:
        // libplist keeps integers as 64-bit patterns and writes them signed.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceEpochSecs * 1000;
        qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        qint64 usec = (ms - sec * 1000) * 1000;
        if (sec > INT32_MAX) {
            sec = INT32_MAX;
            usec = 0;
        } else if (sec < INT32_MIN) {
            sec = INT32_MIN;
            usec = 0;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            if (plist_t n = toNode(item))
                plist_array_append_item(array, n);
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (plist_t n = toNode(it.value()))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), n);
        return dict;
    }
    default:
        return nullptr;
    }
}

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

std::optional<QVariant> PlistFile::parse(const QByteArray& bytes)
{
    if (binaryUnsafeForLibplist(bytes))
        return std::nullopt;
    if (bytes.isEmpty() || bytes.size() > static_cast<qsizetype>(UINT32_MAX))
        return std::nullopt;
    CNumericLocale cLocale;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    QVariant v = toVariant(root);
    if (!v.isValid())
        return std::nullopt;
    return v;
}

QByteArray PlistFile::toXml(const QVariant& value)
{
    const std::optional<QVariant> norm = normalised(value);
    if (!norm)
        return {};
    CNumericLocale cLocale;
    PlistPtr root(toNode(*norm));
    if (!root)
        return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::unique_ptr<char, XmlBufferDeleter> owner(xml);
    if (!xml)
        return {};
    return QByteArray(xml, static_cast<qsizetype>(length));
}

std::optional<QVariant> PlistFile::normalised(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return std::nullopt;
        return QVariant(dt.toUTC());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : value.toList())
            if (auto n = normalised(item))
                out.append(*n);
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            if (auto n = normalised(it.value()))
                out.insert(it.key(), *n);
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

namespace {

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool PlistFile::writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir))
        return false;

    QByteArray tmpl = QFile::encodeName(info.absoluteFilePath() + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    // Make the rename itself durable.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
