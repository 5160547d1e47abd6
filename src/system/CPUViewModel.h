#pragma once
// What the processor popover shows; changed() after every assignment.

#include "system/ProcStat.h"

#include <QObject>

#include <vector>

class CPUViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<double>& history() const { return history_; }
    const std::vector<double>& perCore() const { return perCore_; }
    double overall() const { return overall_; }
    const std::vector<ProcStat>& topApps() const { return topApps_; }

    void setHistory(const std::vector<double>& value) { history_ = value; emit changed(); }
    void setPerCore(const std::vector<double>& value) { perCore_ = value; emit changed(); }
    void setOverall(double value) { overall_ = value; emit changed(); }
    void setTopApps(std::vector<ProcStat> value) { topApps_ = std::move(value); emit topAppsChanged(); emit changed(); }

signals:
    void changed();
    void topAppsChanged();

private:
    std::vector<double> history_;
    std::vector<double> perCore_;
    double overall_ = 0;
    std::vector<ProcStat> topApps_;
};
