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
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The object table of a binary property list, read only as far as the checks
// below need. Objects that cannot be made sense of are left for libplist to
// refuse.
class BinaryObjects {
public:
    explicit BinaryObjects(const QByteArray& b) : b_(b)
    {
        if (!b.startsWith("bplist") || b.size() < 8 + 32)
            return;
        trailer_ = b.size() - 32;
        offsetSize_ = static_cast<quint8>(b.at(trailer_ + 6));
        refSize_ = static_cast<quint8>(b.at(trailer_ + 7));
        count_ = readBigEndian(b, trailer_ + 8, 8);
        top_ = readBigEndian(b, trailer_ + 16, 8);
        tableAt_ = readBigEndian(b, trailer_ + 24, 8);
        const auto end = static_cast<quint64>(trailer_);
        valid_ = offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && count_ > 0
            && tableAt_ < end && count_ <= (end - tableAt_) / static_cast<quint64>(offsetSize_);
    }

    bool valid() const { return valid_; }
    quint64 count() const { return count_; }
    quint64 top() const { return top_; }

    struct Object {
        int type = -1;       // the marker's high nibble
        quint64 length = 0;  // its element or character count
        quint64 start = 0;   // where its content (or its references) begin
    };

    // Object i, or nothing when its place or size lies outside the file.
    std::optional<Object> object(quint64 i) const
    {
        if (i >= count_)
            return std::nullopt;
        const quint64 at = readBigEndian(b_, static_cast<qsizetype>(tableAt_ + i * offsetSize_), offsetSize_);
        const auto end = static_cast<quint64>(trailer_);
        if (at >= end)
            return std::nullopt;
        const quint8 marker = static_cast<quint8>(b_.at(static_cast<qsizetype>(at)));
        Object o;
        o.type = marker >> 4;
        o.length = marker & 0x0F;
        o.start = at + 1;
        const bool counted = o.type >= 0x4 && o.type != 0x8 && o.type != 0x9;
        if (counted && o.length == 0x0F) {
            if (o.start >= end)
                return std::nullopt;
            const quint8 intMarker = static_cast<quint8>(b_.at(static_cast<qsizetype>(o.start)));
            const int intSize = 1 << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || intSize > 8 || o.start + 1 + intSize > end)
                return std::nullopt;
            o.length = readBigEndian(b_, static_cast<qsizetype>(o.start + 1), intSize);
            o.start += 1 + intSize;
        }
        return o;
    }

    // Arrays and sets hold length references, dictionaries twice as many
    // (keys, then values); nothing else refers to other objects. References
    // past the end leave the object to libplist to refuse: none are counted.
    quint64 referenceCount(const Object& o) const
    {
        const quint64 n = o.type == 0xA || o.type == 0xB || o.type == 0xC ? o.length
            : o.type == 0xD && o.length <= UINT64_MAX / 2           ? o.length * 2
                                                                     : 0;
        return fits(o, n) ? n : 0;
    }

    // True when n references from o's start lie before the trailer.
    bool fits(const Object& o, quint64 n) const
    {
        return n <= (static_cast<quint64>(trailer_) - o.start) / static_cast<quint64>(refSize_);
    }

    quint64 reference(const Object& o, quint64 k) const
    {
        return readBigEndian(b_, static_cast<qsizetype>(o.start + k * refSize_), refSize_);
    }

private:
    const QByteArray& b_;
    bool valid_ = false;
    qsizetype trailer_ = 0;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 count_ = 0;
    quint64 top_ = 0;
    quint64 tableAt_ = 0;
};

// True when a binary property list holds what libplist 2.2 accepts but then
// aborts the process on (an assertion) when it is read back: a string with a
// NUL character, or a dictionary key stored as UTF-16 (its recorded length
// no longer matches once converted). Such files must never reach it.
bool binaryUnsafeForLibplist(const QByteArray& b, const BinaryObjects& objects)
{
    for (quint64 i = 0; i < objects.count(); ++i) {
        const std::optional<BinaryObjects::Object> o = objects.object(i);
        if (!o || (o->type != 0x5 && o->type != 0x6 && o->type != 0xD))
            continue;
        if (o->type == 0xD) {
            if (!objects.fits(*o, o->length))
                continue;
            for (quint64 k = 0; k < o->length; ++k) {
                const std::optional<BinaryObjects::Object> key = objects.object(objects.reference(*o, k));
                if (key && key->type == 0x6)
                    return true;
            }
            continue;
        }
        const quint64 unit = o->type == 0x6 ? 2 : 1;
        if (o->length > (static_cast<quint64>(b.size()) - o->start) / unit)
            continue;
        for (quint64 k = 0; k < o->length; ++k) {
            const qsizetype p = static_cast<qsizetype>(o->start + k * unit);
            if (b.at(p) == 0 && (unit == 1 || b.at(p + 1) == 0))
                return true;
        }
    }
    return false;
}

// libplist reads binary lists recursively and copies an object once for every
// reference to it: nesting deeper than maxDepth overflows the stack, and a
// few hundred bytes of objects that each refer twice to the next expand to
// gigabytes. True when the list, read from its top object, nests deeper than
// maxDepth, refers to itself, or expands to more than maxValues values.
bool binaryTooLargeOnceRead(const BinaryObjects& objects)
{
    if (objects.top() >= objects.count())
        return false;
    enum : quint8 { unseen, open, done };
    std::vector<quint8> state(objects.count(), unseen);
    std::vector<quint32> values(objects.count(), 0); // expanded values, capped
    std::vector<quint16> depth(objects.count(), 0);
    const quint32 cap = PlistFile::maxValues + 1;

    struct Frame {
        quint64 index;
        BinaryObjects::Object object;
        quint64 references;
        quint64 next;
        quint32 values;
        quint16 depth; // containers count one level, other values none
    };
    std::vector<Frame> stack;
    auto enter = [&](quint64 index) -> std::optional<Frame> {
        const std::optional<BinaryObjects::Object> o = objects.object(index);
        if (!o)
            return std::nullopt;
        const bool container = o->type >= 0xA && o->type <= 0xD;
        return Frame{index, *o, objects.referenceCount(*o), 0, 1, quint16(container ? 1 : 0)};
    };
    auto finish = [&](const Frame& f) {
        state[f.index] = done;
        values[f.index] = f.values;
        depth[f.index] = f.depth;
    };
    auto addChild = [&](Frame& parent, quint32 childValues, quint16 childDepth) {
        parent.values = std::min<quint64>(quint64(parent.values) + childValues, cap);
        parent.depth = std::max<quint16>(parent.depth, childDepth + 1);
    };

    std::optional<Frame> top = enter(objects.top());
    if (!top)
        return false;
    state[top->index] = open;
    stack.push_back(*top);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.values >= cap)
            return true;
        if (f.next == f.references) {
            const Frame ended = f;
            finish(ended);
            stack.pop_back();
            if (!stack.empty())
                addChild(stack.back(), ended.values, ended.depth);
            continue;
        }
        const quint64 ref = objects.reference(f.object, f.next++);
        if (ref >= objects.count())
            continue; // libplist refuses the list
        if (state[ref] == open)
            return true; // a cycle
        if (state[ref] == done) {
            addChild(f, values[ref], depth[ref]);
            continue;
        }
        std::optional<Frame> child = enter(ref);
        if (!child)
            continue;
        if (child->references == 0) {
            finish(*child);
            addChild(f, child->values, child->depth);
            continue;
        }
        if (stack.size() >= static_cast<std::size_t>(PlistFile::maxDepth))
            return true;
        state[ref] = open;
        stack.push_back(*child); // f is not used again before the next turn
    }
    return depth[objects.top()] > PlistFile::maxDepth;
}

// Skips from a "<" at pos past the end marker of a comment, CDATA section,
// processing instruction or document type; -1 when it does not end.
qsizetype skipSpecial(const QByteArray& b, qsizetype pos)
{
    auto past = [&](const char* marker) {
        const qsizetype at = b.indexOf(marker, pos);
        return at < 0 ? qsizetype(-1) : at + qsizetype(std::strlen(marker));
    };
    const QByteArrayView rest = QByteArrayView(b).sliced(pos);
    if (rest.startsWith("<!--"))
        return past("-->");
    if (rest.startsWith("<![CDATA["))
        return past("]]>");
    if (rest.startsWith("<?"))
        return past("?>");
    // <!DOCTYPE …>, with an internal subset in brackets when "[" comes first.
    const qsizetype close = b.indexOf('>', pos);
    const qsizetype bracket = b.indexOf('[', pos);
    if (bracket >= 0 && (close < 0 || bracket < close))
        return past("]>");
    return close < 0 ? -1 : close + 1;
}

// True when an XML property list nests arrays and dictionaries deeper than
// maxDepth. libplist's XML reader copes, but freeing, converting and writing
// such a tree recurse once per level; and a list too deep to write back in a
// sane size must not become the domain. Counts every opening array and dict
// tag outside comments, CDATA and declarations, so it never counts less
// nesting than libplist builds.
bool xmlTooDeep(const QByteArray& b)
{
    int depth = 0;
    qsizetype pos = b.indexOf('<');
    while (pos >= 0) {
        if (pos + 1 < b.size() && (b.at(pos + 1) == '!' || b.at(pos + 1) == '?')) {
            const qsizetype after = skipSpecial(b, pos);
            if (after < 0)
                return false; // unfinished: libplist refuses it
            pos = b.indexOf('<', after);
            continue;
        }
        const QByteArrayView tag = QByteArrayView(b).sliced(pos + 1);
        auto named = [&](const char* name) {
            const qsizetype n = qsizetype(std::strlen(name));
            if (!tag.startsWith(name) || tag.size() == n)
                return false;
            const char next = tag.at(n);
            return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
        };
        if (named("array") || named("dict")) {
            const qsizetype close = b.indexOf('>', pos);
            if (close < 0)
                return false;
            if (b.at(close - 1) != '/' && ++depth > PlistFile::maxDepth)
                return true;
        } else if (named("/array") || named("/dict")) {
            --depth;
        }
        pos = b.indexOf('<', pos + 1);
    }
    return false;
}

} // namespace

std::optional<QVariant> PlistFile::parse(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > static_cast<qsizetype>(UINT32_MAX))
        return std::nullopt;
    // libplist itself must never see a list it would abort on, recurse
    // through too deeply, or expand beyond reason.
    if (bytes.startsWith("bplist")) {
        const BinaryObjects objects(bytes);
        if (objects.valid() && (binaryUnsafeForLibplist(bytes, objects) || binaryTooLargeOnceRead(objects)))
            return std::nullopt;
    } else if (xmlTooDeep(bytes)) {
        return std::nullopt;
    }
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

bool PlistFile::writeAtomically(const QString& path, const QByteArray& bytes, int* error)
{
    const auto fail = [error](int why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    errno = 0;
    if (!QDir().mkpath(dir))
        return fail(errno != 0 ? errno : EACCES);

    QByteArray tmpl = QFile::encodeName(info.absoluteFilePath() + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    int why = 0;
    if (!writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0)
        why = errno;
    if (::close(fd) != 0 && why == 0)
        why = errno;
    if (why == 0 && ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        why = errno;
    if (why != 0) {
        ::unlink(tmpl.constData());
        return fail(why);
    }
    // Make the rename itself durable.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

PlistFile::FileRead PlistFile::readRegularFile(const QString& path, qint64 maxBytes)
{
    FileRead r;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        r.error = errno;
        r.status = errno == ENOENT ? FileRead::missing : FileRead::unreadable;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = FileRead::notRegular;
        return r;
    }
    // Non-blocking, and checked again once open: the path may have been
    // replaced by a FIFO since the look above.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        r.status = errno == ENOENT ? FileRead::missing : FileRead::unreadable;
        return r;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.status = FileRead::notRegular;
        return r;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        r.status = FileRead::tooLarge;
        return r;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            // The file grew while being read.
            if (used > maxBytes) {
                ::close(fd);
                r.status = FileRead::tooLarge;
                return r;
            }
            bytes.resize(std::min<qint64>(qint64(bytes.size()) * 2 + 4096, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.error = errno;
            ::close(fd);
            r.status = FileRead::unreadable;
            return r;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    if (used > maxBytes) {
        r.status = FileRead::tooLarge;
        return r;
    }
    bytes.truncate(used);
    r.bytes = std::move(bytes);
    r.status = FileRead::ok;
    return r;
}
