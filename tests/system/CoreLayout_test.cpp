// The core layout: counts from fixture sysfs trees, efficiency-first ordering
// of the counters, and the split of a per-core list.

#include "TestSupport.h"
#include "platform/CoreTopology.h"
#include "platform/KernelCounters.h"
#include "system/CoreLayout.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CoreTopologyTest, CountsFromSysfsTrees)
{
    // The directory stays empty, so its path is a sysfs root with no topology files; it must
    // outlive the loop because the case table keeps only its path.
    QTemporaryDir empty;
    struct Case {
        const char* what;
        QString root;
        int performance, efficiency;
        std::vector<int> efficiencyCpus;
    };
    // The equal-capacity tree and the empty root both expect zero cores of each kind and no
    // efficiency CPUs, so "nothing found" and "nothing to tell apart" give the same result.
    const Case cases[] = {
        {"Intel hybrid", ZV_FIXTURES "/cpu/sys-intel-hybrid", 8, 4, {8, 9, 10, 11}},
        {"ARM with three capacity levels", ZV_FIXTURES "/cpu/sys-arm", 4, 4, {0, 1, 2, 3}},
        {"equal capacities", ZV_FIXTURES "/cpu/sys-flat", 0, 0, {}},
        {"no topology at all", empty.path(), 0, 0, {}},
    };
    for (const Case& c : cases) {
        const CoreTopologyInfo info = CoreTopology(c.root).read();
        EXPECT_EQ(info.performance, c.performance) << c.what;
        EXPECT_EQ(info.efficiency, c.efficiency) << c.what;
        EXPECT_EQ(info.efficiencyCpus, c.efficiencyCpus) << c.what;
    }
}

TEST(CoreTopologyTest, CpuLists)
{
    // Ranges and single numbers mix, and a trailing newline is accepted: "0-3,8,10-11" expands to
    // 0, 1, 2, 3, 8, 10, 11.
    EXPECT_EQ(CoreTopology::parseCpuList("0-3,8,10-11\n"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(CoreTopology::parseCpuList("5"), (std::vector<int>{5}));
    EXPECT_TRUE(CoreTopology::parseCpuList("").empty());
    // A reversed range, non-numeric bounds and an oversized range each give an empty list, never a
    // partial one.
    EXPECT_TRUE(CoreTopology::parseCpuList("3-1").empty());
    EXPECT_TRUE(CoreTopology::parseCpuList("a-b").empty());
    EXPECT_TRUE(CoreTopology::parseCpuList("0-99999999").empty());
}

// The kernel numbers the P-cores of an Intel hybrid part first; the counters
// come out with the efficiency cores first.
TEST(CoreTopologyTest, CountersAreDeliveredEfficiencyCoresFirst)
{
    QTemporaryDir dir;
    // The aggregate "cpu" line comes first, then twelve per-CPU lines whose first field is 1000
    // plus the CPU number, so the delivered order can be read back from those values.
    QByteArray stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int i = 0; i < 12; ++i)
        stat += "cpu" + QByteArray::number(i) + ' ' + QByteArray::number(1000 + i) + " 0 0 0 0 0 0 0 0 0\n";
    stat += "intr 0\n";
    zvtest::writeFile(dir.path() + "/stat", stat);

    std::vector<std::int32_t> out;
    KernelCounters hybrid(dir.path(), ZV_FIXTURES "/cpu/sys-intel-hybrid");
    ASSERT_TRUE(hybrid.processorTicks(out));
    // Four values per processor times twelve processors gives 48; the value at every fourth index
    // from 0 carries the 1000 + CPU marker.
    ASSERT_EQ(out.size(), 48u);
    std::vector<int> users;
    for (size_t i = 0; i < out.size(); i += 4)
        users.push_back(out[i] - 1000);
    // The hybrid fixture's efficiency CPUs are 8 to 11, so they come first and 0 to 7 follow in
    // kernel order.
    EXPECT_EQ(users, (std::vector<int>{8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7}));

    KernelCounters flat(dir.path(), ZV_FIXTURES "/cpu/sys-flat");
    ASSERT_TRUE(flat.processorTicks(out));
    users.clear();
    for (size_t i = 0; i < out.size(); i += 4)
        users.push_back(out[i] - 1000);
    // With equal capacities there is nothing to move, and the kernel order stays.
    EXPECT_EQ(users, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// Entry i is i / 100, so each case can name its expected slices by value.
std::vector<double> entries(int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i / 100.0); // e0 = 0.00, e1 = 0.01, …
    return v;
}

TEST(CoreLayoutSplit, Cases)
{
    struct Case {
        const char* what;
        int performance, efficiency, count;
        std::vector<double> wantPerformance, wantEfficiency;
    };
    // The first efficiency-count entries go to efficiency and the rest to performance: 8/4 with
    // ten entries gives 0.00–0.03 and 0.04–0.09. If the list has no more entries than the
    // efficiency count, or either count is zero, everything goes to performance.
    const Case cases[] = {
        {"4/4, eight entries", 4, 4, 8, {0.04, 0.05, 0.06, 0.07}, {0.00, 0.01, 0.02, 0.03}},
        {"8/4, ten entries", 8, 4, 10, {0.04, 0.05, 0.06, 0.07, 0.08, 0.09}, {0.00, 0.01, 0.02, 0.03}},
        {"exactly the efficiency entries: no split", 4, 4, 4, {0.00, 0.01, 0.02, 0.03}, {}},
        {"one past the efficiency entries", 4, 4, 5, {0.04}, {0.00, 0.01, 0.02, 0.03}},
        {"no performance cores", 0, 4, 8, entries(8), {}},
        {"no efficiency cores", 8, 0, 8, entries(8), {}},
        {"empty list", 4, 4, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> perCore = entries(c.count);
        const CoreLayout::Split s = CoreLayout::split(perCore, c.performance, c.efficiency);
        EXPECT_EQ(s.performance, c.wantPerformance) << c.what;
        EXPECT_EQ(s.efficiency, c.wantEfficiency) << c.what;
    }
}

TEST(CoreLayoutSplit, ThisMachineIsReadOnce)
{
    // Whatever this machine has, the counts are stable and agree with the split.
    const int p = CoreLayout::performance(), e = CoreLayout::efficiency();
    EXPECT_EQ(CoreLayout::performance(), p);
    EXPECT_EQ(CoreLayout::counts().efficiency, e);
    // Two entries beyond the efficiency count; however this machine splits them, no entry may be
    // lost or counted twice.
    const std::vector<double> v = entries(e + 2);
    const CoreLayout::Split s = CoreLayout::split(v);
    EXPECT_EQ(s.performance.size() + s.efficiency.size(), v.size());
}

} // namespace
