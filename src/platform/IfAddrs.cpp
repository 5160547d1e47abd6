/*
 * Walks the getifaddrs list once, turns each IPv4 or IPv6 address into numeric text, and frees the
 * list before returning.
 */
#include "platform/IfAddrs.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace IfAddrs {

bool list(std::vector<Entry>& out)
{
    out.clear();
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0)
        return false;
    char host[NI_MAXHOST];
    for (ifaddrs* it = head; it; it = it->ifa_next) {
        if (!it->ifa_name || !it->ifa_addr)
            continue;
        const int family = it->ifa_addr->sa_family;
        socklen_t len;
        // getnameinfo needs the exact sockaddr size for the family. Other families, such as
        // link-layer entries, are skipped.
        if (family == AF_INET)
            len = sizeof(sockaddr_in);
        else if (family == AF_INET6)
            len = sizeof(sockaddr_in6);
        else
            continue;
        // An address that will not convert is skipped rather than reported as an error; the host
        // buffer is reused for each entry.
        if (::getnameinfo(it->ifa_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        out.push_back({QString::fromUtf8(it->ifa_name), family == AF_INET ? Family::IPv4 : Family::IPv6,
                       QString::fromLatin1(host)});
    }
    ::freeifaddrs(head);
    return true;
}

} // namespace IfAddrs
