#pragma once
// What the network popover shows. Every assignment emits changed(); the
// module assigns everything on the main thread.

#include "network/AppUsage.h"
#include "network/NetSample.h"
#include "network/TailscaleStatus.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// One interface row of the popover, identified by id (the interface name).
struct InterfaceState {
    QString id;
    QString displayName;            // the name, or "Tailscale (name)" for the Tailscale interface
    NetSample current;
    std::vector<NetSample> history; // at most 60, oldest first
    std::optional<QString> lanIP;   // ipv4, else the global IPv6, else the link-local one
    bool included = true;

    bool operator==(const InterfaceState&) const = default;
};

class NetworkViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<NetSample>& aggregate() const { return aggregate_; }
    NetSample current() const { return current_; }
    double peakDown() const { return peakDown_; }
    double peakUp() const { return peakUp_; }
    double sessionDown() const { return sessionDown_; }
    double sessionUp() const { return sessionUp_; }
    const std::vector<InterfaceState>& interfaces() const { return interfaces_; }
    const std::optional<QString>& wanIP() const { return wanIP_; }
    const std::optional<TailscaleStatus>& tailscale() const { return tailscale_; }
    const std::vector<AppUsage>& topApps() const { return topApps_; }

    void setAggregate(const std::vector<NetSample>& v) { aggregate_ = v; emit changed(); }
    void setCurrent(NetSample v) { current_ = v; emit changed(); }
    void setPeakDown(double v) { peakDown_ = v; emit changed(); }
    void setPeakUp(double v) { peakUp_ = v; emit changed(); }
    void setSessionDown(double v) { sessionDown_ = v; emit changed(); }
    void setSessionUp(double v) { sessionUp_ = v; emit changed(); }
    void setInterfaces(std::vector<InterfaceState> v) { interfaces_ = std::move(v); emit changed(); }
    void setWanIP(const std::optional<QString>& v) { wanIP_ = v; emit changed(); }
    void setTailscale(const std::optional<TailscaleStatus>& v) { tailscale_ = v; emit changed(); }
    void setTopApps(std::vector<AppUsage> v) { topApps_ = std::move(v); emit changed(); }

signals:
    void changed();

private:
    std::vector<NetSample> aggregate_;
    NetSample current_;
    double peakDown_ = 0;
    double peakUp_ = 0;
    double sessionDown_ = 0;
    double sessionUp_ = 0;
    std::vector<InterfaceState> interfaces_;
    std::optional<QString> wanIP_;
    std::optional<TailscaleStatus> tailscale_;
    std::vector<AppUsage> topApps_;
};
