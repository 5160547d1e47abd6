#pragma once
// What the memory popover shows; changed() after every assignment.

#include "system/MemoryMonitor.h"
#include "system/ProcStat.h"

#include <QObject>

#include <vector>

class MemoryViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<double>& history() const { return history_; }
    MemoryUsage usage() const { return usage_; }
    const std::vector<ProcStat>& topApps() const { return topApps_; }

    void setHistory(const std::vector<double>& value) { history_ = value; emit changed(); }
    void setUsage(MemoryUsage value) { usage_ = value; emit changed(); }
    void setTopApps(std::vector<ProcStat> value) { topApps_ = std::move(value); emit topAppsChanged(); emit changed(); }

signals:
    void changed();
    void topAppsChanged();

private:
    std::vector<double> history_;
    MemoryUsage usage_;
    std::vector<ProcStat> topApps_;
};
