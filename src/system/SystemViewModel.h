#pragma once
// What every system popover shows besides its own figures: the history graph
// and the top-process list. changed() after every assignment; topAppsChanged()
// too when the list is replaced, so a popover rebuilds its rows only then.

#include "system/ProcStat.h"

#include <QObject>

#include <vector>

class SystemViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<double>& history() const { return history_; }
    const std::vector<ProcStat>& topApps() const { return topApps_; }

    void setHistory(const std::vector<double>& value) { history_ = value; emit changed(); }
    void setTopApps(std::vector<ProcStat> value) { topApps_ = std::move(value); emit topAppsChanged(); emit changed(); }

signals:
    void changed();
    void topAppsChanged();

private:
    std::vector<double> history_;
    std::vector<ProcStat> topApps_;
};
