#pragma once
// Per-process byte totals from per-socket counters. The kernel forgets a
// socket's counts when it closes, and a socket can change hands (fork, fd
// passing), so each socket is credited to one process from a base value, and
// whatever a socket contributed is moved into its process's "closed" sum when
// the socket goes away or leaves that process. A process's total therefore
// never decreases for as long as the process lives.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace nettop {

// One TCP socket of this poll with the processes holding it (ascending pids;
// empty when no readable process holds it).
struct SocketReading {
    std::uint64_t cookie = 0;   // unique for the socket's lifetime
    std::uint64_t received = 0; // bytes received
    std::uint64_t sent = 0;     // bytes sent and acknowledged by the peer
    std::vector<int> holders;
};

// A live process this poll. startTime tells a reused pid from the old process.
struct ProcessReading {
    std::uint64_t startTime = 0;
    std::string name;
};

struct ProcessTotal {
    int pid = 0;
    std::string name;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

class TrafficLedger {
public:
    // sockets: every socket of this poll; processes: the live processes (at
    // least every holder of a socket and every pid this ledger reported before).
    void update(const std::vector<SocketReading>& sockets, const std::map<int, ProcessReading>& processes)
    {
        // Processes that ended or whose pid now belongs to another process.
        for (auto it = procs_.begin(); it != procs_.end();) {
            const auto live = processes.find(it->first);
            if (live == processes.end() || live->second.startTime != it->second.startTime)
                it = procs_.erase(it);
            else
                ++it;
        }

        std::unordered_map<std::uint64_t, const SocketReading*> now;
        now.reserve(sockets.size());
        for (const SocketReading& s : sockets)
            now.emplace(s.cookie, &s);

        // Sockets gone since the last poll: their last counts stay with their process.
        for (auto it = sockets_.begin(); it != sockets_.end();) {
            if (now.find(it->first) == now.end()) {
                creditClosed(it->second);
                it = sockets_.erase(it);
            } else {
                ++it;
            }
        }

        for (const SocketReading& s : sockets) {
            auto tracked = sockets_.find(s.cookie);
            const int owner = pickOwner(s, tracked == sockets_.end() ? 0 : tracked->second.pid);
            if (tracked != sockets_.end()) {
                Tracked& t = tracked->second;
                if (t.pid != owner || !ownerAlive(t)) {
                    // Changed hands: the old owner keeps what it moved, the new
                    // one counts only from here on.
                    creditClosed(t);
                    t.baseIn = t.lastIn;
                    t.baseOut = t.lastOut;
                    t.pid = owner;
                    t.ownerStart = startOf(processes, owner);
                }
                t.lastIn = std::max(t.lastIn, s.received);
                t.lastOut = std::max(t.lastOut, s.sent);
            } else {
                Tracked t;
                t.pid = owner;
                t.ownerStart = startOf(processes, owner);
                t.lastIn = s.received;
                t.lastOut = s.sent;
                sockets_.emplace(s.cookie, t);
            }
            if (owner != 0) {
                const auto live = processes.find(owner);
                if (live != processes.end()) {
                    Proc& p = procs_[owner];
                    p.startTime = live->second.startTime;
                }
            }
        }

        // Names can change (a process may rename itself); keep the latest.
        for (auto& [pid, p] : procs_) {
            const auto live = processes.find(pid);
            if (live != processes.end())
                p.name = live->second.name;
        }
    }

    // One row per process that has held a socket, ascending by pid.
    std::vector<ProcessTotal> totals() const
    {
        std::vector<ProcessTotal> out;
        out.reserve(procs_.size());
        for (const auto& [pid, p] : procs_)
            out.push_back({pid, p.name, p.closedIn, p.closedOut});
        for (const auto& [cookie, t] : sockets_) {
            if (t.pid == 0 || !ownerAlive(t))
                continue;
            const auto it = std::lower_bound(out.begin(), out.end(), t.pid,
                                             [](const ProcessTotal& a, int pid) { return a.pid < pid; });
            if (it != out.end() && it->pid == t.pid) {
                it->received += t.lastIn - t.baseIn;
                it->sent += t.lastOut - t.baseOut;
            }
        }
        return out;
    }

    // Pids of the processes the ledger tracks (so the caller keeps reading them).
    std::vector<int> trackedPids() const
    {
        std::vector<int> out;
        for (const auto& [pid, p] : procs_)
            out.push_back(pid);
        return out;
    }

private:
    struct Tracked {
        int pid = 0;
        std::uint64_t ownerStart = 0; // the owner's start time when it took the socket
        std::uint64_t baseIn = 0, baseOut = 0;
        std::uint64_t lastIn = 0, lastOut = 0;
    };
    struct Proc {
        std::uint64_t startTime = 0;
        std::string name;
        std::uint64_t closedIn = 0, closedOut = 0;
    };

    int pickOwner(const SocketReading& s, int previous) const
    {
        if (s.holders.empty())
            return 0;
        if (previous != 0 && std::find(s.holders.begin(), s.holders.end(), previous) != s.holders.end())
            return previous;
        return s.holders.front();
    }

    static std::uint64_t startOf(const std::map<int, ProcessReading>& processes, int pid)
    {
        const auto it = processes.find(pid);
        return it == processes.end() ? 0 : it->second.startTime;
    }

    // The socket's owner is still the process that took it (not gone, pid not reused).
    bool ownerAlive(const Tracked& t) const
    {
        if (t.pid == 0)
            return true;
        const auto it = procs_.find(t.pid);
        return it != procs_.end() && it->second.startTime == t.ownerStart;
    }

    void creditClosed(const Tracked& t)
    {
        if (t.pid == 0 || !ownerAlive(t))
            return;
        const auto it = procs_.find(t.pid);
        it->second.closedIn += t.lastIn - t.baseIn;
        it->second.closedOut += t.lastOut - t.baseOut;
    }

    std::unordered_map<std::uint64_t, Tracked> sockets_;
    std::map<int, Proc> procs_;
};

// A process name made safe for one output line: control characters become
// spaces (a line feed would split the line), bytes that are not UTF-8 become
// '?', and an empty name becomes "?".
inline std::string printableName(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c < 0x20 || c == 0x7f ? ' ' : char(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)
                   || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.append(raw, i, len);
        i += len;
    }
    if (out.find_first_not_of(' ') == std::string::npos)
        return "?";
    return out;
}

} // namespace nettop
