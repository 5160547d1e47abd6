#pragma once
// What the graphics popover shows; changed() after every assignment.

#include "system/GPUSample.h"
#include "system/ProcStat.h"

#include <QObject>

#include <vector>

class GPUViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<double>& history() const { return history_; }
    GPUStats stats() const { return stats_; }
    const std::vector<ProcStat>& topApps() const { return topApps_; }

    void setHistory(const std::vector<double>& value) { history_ = value; emit changed(); }
    void setStats(GPUStats value) { stats_ = value; emit changed(); }
    void setTopApps(std::vector<ProcStat> value) { topApps_ = std::move(value); emit topAppsChanged(); emit changed(); }

signals:
    void changed();
    void topAppsChanged();

private:
    std::vector<double> history_;
    GPUStats stats_;
    std::vector<ProcStat> topApps_;
};
