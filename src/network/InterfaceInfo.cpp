/*
 * Collects numeric addresses per interface name from the system's address list, keeping one IPv4
 * address and the first link-local and first global IPv6 address of each interface.
 */
#include "network/InterfaceInfo.h"

namespace InterfaceInfo {

Addresses addresses()
{
    std::vector<IfAddrs::Entry> entries;
    // A failed read gives an empty map, the same as having no interfaces.
    if (!IfAddrs::list(entries))
        return {};
    return addresses(entries);
}

Addresses addresses(const std::vector<IfAddrs::Entry>& entries)
{
    Addresses result;
    for (const IfAddrs::Entry& e : entries) {
        if (e.name.startsWith(QLatin1String("lo")))
            continue;
        if (e.family == IfAddrs::Family::IPv6) {
            // The zone suffix after '%' is cut, so "fe80::1%en0" becomes "fe80::1".
            const qsizetype percent = e.host.indexOf(QLatin1Char('%'));
            const QString text = percent < 0 ? e.host : e.host.left(percent);
            InterfaceAddresses& rec = result[e.name];
            // Compared without regard to case, so "FE80::…" counts as link-local too.
            if (text.startsWith(QLatin1String("fe80"), Qt::CaseInsensitive)) {
                if (!rec.ipv6LinkLocal)
                    rec.ipv6LinkLocal = text;
            } else if (!rec.ipv6Global) {
                rec.ipv6Global = text;
            }
        } else {
            result[e.name].ipv4 = e.host;
        }
    }
    return result;
}

} // namespace InterfaceInfo
