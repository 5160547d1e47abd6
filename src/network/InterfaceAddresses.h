#pragma once
// Up to three numeric addresses of one interface. IPv6 texts carry no zone suffix.

#include <QString>

#include <optional>

struct InterfaceAddresses {
    std::optional<QString> ipv4;
    std::optional<QString> ipv6Global;    // an IPv6 address not beginning with "fe80"
    std::optional<QString> ipv6LinkLocal; // one beginning with "fe80"

    bool operator==(const InterfaceAddresses&) const = default;
};
