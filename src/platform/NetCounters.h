#pragma once
// Cumulative 64-bit byte counters of every network interface, from
// <proc>/net/dev, leaving out loopback-type interfaces (those whose
// <sys>/class/net/<name>/type reads 772, ARPHRD_LOOPBACK). The counters are
// those of the network namespace the reading process lives in.

#include "platform/KernelFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

class NetCounters {
public:
    struct Entry {
        QString name;
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };

    explicit NetCounters(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"));

    // Replaces out with one entry per interface in file order; a later line
    // with the same name replaces the earlier entry. False (out empty) when
    // the file cannot be read.
    bool read(std::vector<Entry>& out);

    // Parses the text of a net/dev file; isLoopback decides which names to leave out.
    template <class IsLoopback>
    static void parse(const QByteArray& text, std::vector<Entry>& out, IsLoopback&& isLoopback);

private:
    bool isLoopback(const QByteArray& name);

    KernelFile dev_; // kept open between reads
    QByteArray sysNet_;
    // Loopback verdicts by name; names gone from the latest read are forgotten,
    // so an interface re-created under an old name is looked at again.
    std::unordered_map<std::string, bool> loopback_;
    std::vector<std::string> seen_;
};

namespace NetCountersDetail {
bool parseLine(const char* begin, const char* end, QByteArray& name, std::uint64_t& rx, std::uint64_t& tx);
} // namespace NetCountersDetail

template <class IsLoopback>
void NetCounters::parse(const QByteArray& text, std::vector<Entry>& out, IsLoopback&& isLoopback)
{
    out.clear();
    const char* p = text.constData();
    const char* const end = p + text.size();
    QByteArray name;
    while (p < end) {
        const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        std::uint64_t rx = 0, tx = 0;
        if (NetCountersDetail::parseLine(p, eol, name, rx, tx) && !isLoopback(name)) {
            const QString n = QString::fromUtf8(name);
            bool replaced = false;
            for (Entry& e : out)
                if (e.name == n) {
                    e.received = rx;
                    e.sent = tx;
                    replaced = true;
                }
            if (!replaced)
                out.push_back({n, rx, tx});
        }
        p = eol + 1;
    }
}
