#pragma once
// This machine's node in the Tailscale network, as the tailscale tool reports it.

#include <QString>

#include <optional>

struct TailscaleStatus {
    QString dnsName;             // without a trailing dot; may be empty when ipv4 is known
    std::optional<QString> ipv4; // the node's IPv4 address in the virtual network
    QString backendState;        // e.g. "Running", or "Unknown"
    bool online = false;

    bool operator==(const TailscaleStatus&) const = default;
};
