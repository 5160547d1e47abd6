#pragma once
// The numeric addresses of every interface but loopback, by interface name.

#include "network/InterfaceAddresses.h"
#include "platform/IfAddrs.h"

#include <QString>

#include <map>
#include <vector>

namespace InterfaceInfo {

using Addresses = std::map<QString, InterfaceAddresses>;

// This machine's interfaces; empty when the list cannot be read.
Addresses addresses();

// The same rules over a given list, in list order: names beginning with "lo"
// are skipped; the last IPv4 address of an interface wins; the first
// link-local ("fe80…") and the first other IPv6 address win, without zone.
Addresses addresses(const std::vector<IfAddrs::Entry>& entries);

} // namespace InterfaceInfo
