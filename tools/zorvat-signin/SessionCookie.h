#pragma once
// Which of the engine's cookies holds the service's session: the first cookie
// named exactly "sessionKey", with a value, set for the service's host or one
// of its sub-domains. Header-only so the tests check the rule the tool runs.

#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <optional>

namespace signin {

// True when a cookie's domain is `host` or a sub-domain of it. One leading
// "." is dropped first (a Domain attribute's form); letter case is ignored.
inline bool domainMatches(QString domain, const QString& host)
{
    if (host.isEmpty())
        return false;
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    domain = domain.toLower();
    const QString h = host.toLower();
    return domain == h || domain.endsWith(QLatin1Char('.') + h);
}

// The session key among `cookies`, in the store's order.
inline std::optional<QByteArray> sessionKey(const QList<QNetworkCookie>& cookies, const QString& host)
{
    for (const QNetworkCookie& c : cookies) {
        if (c.name() == "sessionKey" && !c.value().isEmpty() && domainMatches(c.domain(), host))
            return c.value();
    }
    return std::nullopt;
}

} // namespace signin
