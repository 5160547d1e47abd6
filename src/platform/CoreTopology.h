#pragma once
// Which logical processors are performance cores and which are efficiency
// cores, read from a sysfs tree: Intel hybrid parts list them under
// devices/cpu_core/cpus and devices/cpu_atom/cpus; ARM big.LITTLE parts give
// each processor a cpu_capacity. A machine without levels has 0/0.

#include <QString>

#include <vector>

struct CoreTopologyInfo {
    int performance = 0;             // logical processors that are not efficiency cores
    int efficiency = 0;              // logical processors of the lowest level
    std::vector<int> efficiencyCpus; // their processor numbers, ascending
};

class CoreTopology {
public:
    explicit CoreTopology(QString sysRoot = QStringLiteral("/sys"));
    CoreTopologyInfo read() const;

    // A kernel cpu list such as "0-3,8,10-11"; nothing on a malformed text.
    static std::vector<int> parseCpuList(const QByteArray& text);

private:
    QString root_;
};
