// zorvat-nettop: per-process TCP byte counts of the user's own processes,
// printed as a block every interval:
//
//   time        bytes_in  bytes_out
//   14:03:27.513288 firefox-esr.4121 1839204 91822
//
// The block starts with a header line whose first field is "time"; each data
// line holds the time of day, the process name followed by "." and its pid,
// then its cumulative received and sent (acknowledged) bytes. Totals never go
// down while the process lives, even when its sockets close.
//
// Options (the first four are accepted for compatibility and fix the format):
//   -P            one line per process
//   -x            plain numbers
//   -J bytes_in,bytes_out
//   -l N          print N blocks, then exit (0: no limit, the default)
//   -s SECONDS    time between blocks (default 1; fractions allowed)

#include "ProcScan.h"
#include "SockDiag.h"
#include "TrafficLedger.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace {

void usage()
{
    std::fputs("usage: zorvat-nettop [-P] [-x] [-J bytes_in,bytes_out] [-l count] [-s seconds]\n", stderr);
}

bool writeAll(const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

std::string timeOfDay()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec,
                  long(ts.tv_nsec / 1000));
    return buf;
}

// Reads the sockets and their holders, and brings the ledger up to date.
class Sampler {
public:
    explicit Sampler(uid_t uid) : uid_(uid) {}

    bool poll(std::string& error)
    {
        std::vector<nettop::TcpSocket> sockets;
        if (!nettop::dumpTcpSockets(uid_, sockets, error))
            return false;

        // Walking every fd of every process is the costly part: do it only
        // when a socket appeared that was not placed yet, a holder ended, or
        // now and then to notice sockets that changed hands.
        bool rescan = ++polls_ % kFullScanEvery == 1;
        std::unordered_set<std::uint64_t> wanted;
        wanted.reserve(sockets.size());
        for (const auto& s : sockets) {
            wanted.insert(s.inode);
            if (!holders_.count(s.inode) && !unplaced_.count(s.inode))
                rescan = true;
        }

        std::map<int, nettop::ProcessReading> processes;
        auto readPid = [&](int pid) {
            if (processes.count(pid))
                return true;
            nettop::ProcessReading r;
            if (!nettop::readProcess(pid, r))
                return false;
            processes.emplace(pid, std::move(r));
            return true;
        };
        if (!rescan) {
            for (const auto& s : sockets) {
                const auto it = holders_.find(s.inode);
                if (it == holders_.end())
                    continue;
                for (int pid : it->second)
                    if (!readPid(pid))
                        rescan = true;
            }
        }
        if (rescan) {
            nettop::scanSocketHolders(uid_, wanted, holders_);
            unplaced_.clear();
            for (std::uint64_t inode : wanted)
                if (!holders_.count(inode))
                    unplaced_.insert(inode);
        }

        std::vector<nettop::SocketReading> readings;
        readings.reserve(sockets.size());
        for (const auto& s : sockets) {
            nettop::SocketReading r;
            r.cookie = s.cookie;
            r.received = s.received;
            r.sent = s.acked;
            const auto it = holders_.find(s.inode);
            if (it != holders_.end())
                for (int pid : it->second)
                    if (readPid(pid))
                        r.holders.push_back(pid);
            readings.push_back(std::move(r));
        }
        for (int pid : ledger_.trackedPids())
            readPid(pid);
        ledger_.update(readings, processes);
        return true;
    }

    std::string block() const
    {
        std::string out = "time                     bytes_in       bytes_out\n";
        const std::string now = timeOfDay();
        char numbers[64];
        for (const nettop::ProcessTotal& t : ledger_.totals()) {
            out += now;
            out += ' ';
            out += nettop::printableName(t.name);
            std::snprintf(numbers, sizeof numbers, ".%d %llu %llu\n", t.pid, (unsigned long long)t.received,
                          (unsigned long long)t.sent);
            out += numbers;
        }
        return out;
    }

private:
    static constexpr unsigned kFullScanEvery = 10;
    uid_t uid_;
    unsigned polls_ = 0;
    nettop::HolderMap holders_;
    std::unordered_set<std::uint64_t> unplaced_;
    nettop::TrafficLedger ledger_;
};

} // namespace

int main(int argc, char** argv)
{
    double interval = 1.0;
    long count = 0;
    int opt;
    while ((opt = ::getopt(argc, argv, "PxJ:l:s:h")) != -1) {
        switch (opt) {
        case 'P':
        case 'x':
            break;
        case 'J':
            if (std::strcmp(optarg, "bytes_in,bytes_out") != 0) {
                std::fprintf(stderr, "zorvat-nettop: only -J bytes_in,bytes_out is supported\n");
                return 2;
            }
            break;
        case 'l': {
            char* end = nullptr;
            count = std::strtol(optarg, &end, 10);
            if (end == optarg || *end != '\0' || count < 0) {
                usage();
                return 2;
            }
            break;
        }
        case 's': {
            char* end = nullptr;
            interval = std::strtod(optarg, &end);
            if (end == optarg || *end != '\0' || !std::isfinite(interval) || interval <= 0 || interval > 86400) {
                usage();
                return 2;
            }
            break;
        }
        default:
            usage();
            return 2;
        }
    }
    if (optind != argc) {
        usage();
        return 2;
    }

    // A reader that went away ends us through the failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    Sampler sampler(::getuid());
    std::string error;
    if (!sampler.poll(error)) {
        std::fprintf(stderr, "zorvat-nettop: %s\n", error.c_str());
        return 1;
    }

    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const long long step = std::llround(interval * 1e9);
    for (long printed = 0;;) {
        if (!writeAll(sampler.block()))
            return 0;
        if (count > 0 && ++printed >= count)
            return 0;
        const long long ns = next.tv_nsec + step;
        next.tv_sec += time_t(ns / 1000000000);
        next.tv_nsec = long(ns % 1000000000);
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        // A failed dump (rare, transient) keeps the last totals for this block.
        sampler.poll(error);
    }
}
