#include "platform/NetCounters.h"

#include "platform/KernelFile.h"
#include "platform/ReadWholeFile.h"

#include <algorithm>
#include <cstring>

namespace {

const char* skipSpaces(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// A decimal field; false when there is none.
bool number(const char*& p, const char* end, std::uint64_t& value)
{
    p = skipSpaces(p, end);
    if (p == end || *p < '0' || *p > '9')
        return false;
    std::uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + std::uint64_t(*p - '0');
        ++p;
    }
    value = v;
    return true;
}

} // namespace

namespace NetCountersDetail {

// "  eth0: 1234 5 0 0 0 0 0 0 5678 ..." : received bytes are the first
// number, sent bytes the ninth. The two header lines have no number after
// their first "|"-separated column, so they fail here.
bool parseLine(const char* begin, const char* end, QByteArray& name, std::uint64_t& rx, std::uint64_t& tx)
{
    const char* colon = static_cast<const char*>(memchr(begin, ':', size_t(end - begin)));
    if (!colon)
        return false;
    const char* n0 = skipSpaces(begin, colon);
    const char* n1 = colon;
    while (n1 > n0 && (n1[-1] == ' ' || n1[-1] == '\t'))
        --n1;
    if (n1 == n0)
        return false;
    const char* p = colon + 1;
    std::uint64_t fields[9];
    for (std::uint64_t& f : fields)
        if (!number(p, end, f))
            return false;
    name = QByteArray(n0, n1 - n0);
    rx = fields[0];
    tx = fields[8];
    return true;
}

} // namespace NetCountersDetail

NetCounters::NetCounters(QString procRoot, QString sysRoot)
    : dev_((procRoot + QStringLiteral("/net/dev")).toLocal8Bit())
    , sysNet_((sysRoot + QStringLiteral("/class/net/")).toLocal8Bit())
{
}

bool NetCounters::isLoopback(const QByteArray& name)
{
    std::string key(name.constData(), size_t(name.size()));
    seen_.push_back(key);
    if (auto it = loopback_.find(key); it != loopback_.end())
        return it->second;
    // A name with a path separator cannot be an interface; do not let it steer the path.
    bool loop = false;
    if (!name.contains('/') && name != "." && name != "..") {
        QByteArray typeBuf;
        const QByteArray path = sysNet_ + name + "/type";
        if (readWholeFile(path.constData(), typeBuf))
            loop = typeBuf.trimmed() == "772";
    }
    loopback_.emplace(std::move(key), loop);
    return loop;
}

bool NetCounters::read(std::vector<Entry>& out)
{
    seen_.clear();
    if (!dev_.read()) {
        out.clear();
        loopback_.clear();
        return false;
    }
    parse(dev_.contents(), out, [this](const QByteArray& name) { return isLoopback(name); });
    if (loopback_.size() > seen_.size()) {
        for (auto it = loopback_.begin(); it != loopback_.end();) {
            if (std::find(seen_.begin(), seen_.end(), it->first) == seen_.end())
                it = loopback_.erase(it);
            else
                ++it;
        }
    }
    return true;
}
