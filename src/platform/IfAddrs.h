#pragma once
// The numeric addresses of the network interfaces (getifaddrs, getnameinfo
// with NI_NUMERICHOST), in the order the system lists them. Only IPv4 and
// IPv6 addresses that converted to text are listed; IPv6 link-local texts
// keep their "%zone" suffix as getnameinfo gives it.

#include <QString>

#include <vector>

namespace IfAddrs {

enum class Family { IPv4, IPv6 };

struct Entry {
    QString name;
    Family family = Family::IPv4;
    QString host;
};

// Replaces out with the list; false (out empty) when getifaddrs fails.
bool list(std::vector<Entry>& out);

} // namespace IfAddrs
