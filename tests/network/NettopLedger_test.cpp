// The per-application traffic reader's bookkeeping: per-process totals from
// per-socket counters that vanish when sockets close.
#include "../../tools/zorvat-nettop/TrafficLedger.h"

#include <gtest/gtest.h>

namespace {

using nettop::ProcessReading;
using nettop::ProcessTotal;
using nettop::SocketReading;
using nettop::TrafficLedger;

using Procs = std::map<int, ProcessReading>;

std::string totals(const TrafficLedger& ledger)
{
    std::string out;
    for (const ProcessTotal& t : ledger.totals())
        out += t.name + "." + std::to_string(t.pid) + " " + std::to_string(t.received) + " "
            + std::to_string(t.sent) + "\n";
    return out;
}

TEST(NettopLedger, ClosedSocketsKeepTheirBytesWithTheirProcess)
{
    TrafficLedger ledger;
    const Procs procs = {{10, {100, "curl"}}, {20, {200, "ssh"}}};
    ledger.update({{1, 500, 50, {10}}, {2, 70, 7, {10}}, {3, 9, 1, {20}}}, procs);
    EXPECT_EQ(totals(ledger), "curl.10 570 57\nssh.20 9 1\n");

    // Socket 1 grows, then closes: its last counts stay with curl.
    ledger.update({{1, 800, 80, {10}}, {2, 70, 7, {10}}, {3, 9, 1, {20}}}, procs);
    ledger.update({{2, 71, 8, {10}}, {3, 9, 1, {20}}}, procs);
    EXPECT_EQ(totals(ledger), "curl.10 871 88\nssh.20 9 1\n");
    // Every socket closed: totals unchanged, the processes are still listed.
    ledger.update({}, procs);
    EXPECT_EQ(totals(ledger), "curl.10 871 88\nssh.20 9 1\n");
}

TEST(NettopLedger, TotalsNeverFallWhenSocketsChangeHandsOrCountersStumble)
{
    TrafficLedger ledger;
    Procs procs = {{10, {100, "parent"}}, {11, {110, "child"}}};
    // Shared after a fork: the lower pid owns it.
    ledger.update({{1, 1000, 100, {10, 11}}}, procs);
    EXPECT_EQ(totals(ledger), "parent.10 1000 100\n");
    // The parent keeps it as long as it holds it.
    ledger.update({{1, 1500, 150, {10, 11}}}, procs);
    EXPECT_EQ(totals(ledger), "parent.10 1500 150\n");
    // The parent closes its copy: the child counts from here on, the parent keeps its share.
    ledger.update({{1, 1600, 160, {11}}}, procs);
    EXPECT_EQ(totals(ledger), "parent.10 1500 150\nchild.11 100 10\n");
    // A counter that reads lower (never expected) does not make a total fall.
    ledger.update({{1, 1550, 155, {11}}}, procs);
    EXPECT_EQ(totals(ledger), "parent.10 1500 150\nchild.11 100 10\n");
}

TEST(NettopLedger, EndedOrReusedPidsStartOver)
{
    TrafficLedger ledger;
    ledger.update({{1, 1000, 100, {10}}}, {{10, {100, "old"}}});
    EXPECT_EQ(totals(ledger), "old.10 1000 100\n");
    // The process ends; its pid comes back as another process with a new socket.
    ledger.update({}, {});
    EXPECT_EQ(totals(ledger), "");
    ledger.update({{2, 5, 5, {10}}}, {{10, {999, "new"}}});
    EXPECT_EQ(totals(ledger), "new.10 5 5\n");
    // Same pid, different start time, within one poll: the old total is gone;
    // the newcomer counts its own new socket and what the inherited one moved since.
    ledger.update({{2, 6, 6, {10}}, {3, 1, 1, {10}}}, {{10, {1234, "newer"}}});
    EXPECT_EQ(totals(ledger), "newer.10 2 2\n");
}

TEST(NettopLedger, SocketsOfNoReadableProcessAreNotCounted)
{
    TrafficLedger ledger;
    ledger.update({{1, 1000, 100, {}}}, {});
    EXPECT_EQ(totals(ledger), "");
    // Found later (its process became readable): only what moved after the
    // first sighting counts, not the socket's whole history.
    ledger.update({{1, 1200, 110, {10}}}, {{10, {100, "late"}}});
    ledger.update({{1, 1300, 130, {10}}}, {{10, {100, "late"}}});
    EXPECT_EQ(totals(ledger), "late.10 300 30\n");
}

TEST(NettopLedger, NamesAreMadeSafeForOneLine)
{
    struct Case {
        std::string raw, printed;
    } cases[] = {
        {"firefox-esr", "firefox-esr"},
        {"Web Content", "Web Content"},
        {"two\nlines", "two lines"},
        {"tab\there\r", "tab here "},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xf0\x9f\x93\xa1 radar", "\xf0\x9f\x93\xa1 radar"},
        {"cut\xc3", "cut?"},                    // a character cut off by the kernel's 15-byte limit
        {"bad\xff\xfe", "bad??"},
        {"\xc0\xaf", "??"},                     // overlong form
        {"\xed\xa0\x80", "???"},                // surrogate
        {"", "?"},
        {"   ", "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nettop::printableName(c.raw), c.printed) << c.raw;
}

} // namespace
