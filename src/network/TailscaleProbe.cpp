/*
 * Finds the tailscale executable among fixed paths, runs "status --json" on a thread-pool thread,
 * and reads the node's name, first IPv4 address, backend state and online flag from the JSON.
 * fetch() checks the paths on the calling thread. It then either queues an empty result at once or
 * hands the blocking run() to the global pool, and the completion is queued to the application
 * object in both cases. Nothing is cached: each fetch looks for the binary and runs it again.
 */
#include "network/TailscaleProbe.h"

#include "framework/Subprocess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace TailscaleProbe {

QStringList candidatePaths()
{
    return {QStringLiteral("/usr/bin/tailscale"), QStringLiteral("/usr/local/bin/tailscale"),
            QStringLiteral("/snap/bin/tailscale")};
}

std::optional<QString> binaryPath(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        // QFileInfo follows symbolic links, so a link to an executable file counts; directories do
        // not.
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

std::optional<TailscaleStatus> statusFromJson(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();

    TailscaleStatus status;
    const QJsonValue state = top.value(QLatin1String("BackendState"));
    // A missing or non-text BackendState becomes "Unknown".
    status.backendState = state.isString() ? state.toString() : QStringLiteral("Unknown");

    // Without a "Self" object the node counts as absent: no name, no address, offline.
    const QJsonValue selfValue = top.value(QLatin1String("Self"));
    const QJsonObject self = selfValue.isObject() ? selfValue.toObject() : QJsonObject();

    const QJsonValue dns = self.value(QLatin1String("DNSName"));
    status.dnsName = dns.isString() ? dns.toString() : QString();
    // A fully qualified name such as "host.example.net." loses its final dot.
    if (status.dnsName.endsWith(QLatin1Char('.')))
        status.dnsName.chop(1);

    // A list of texts only; a list with anything else in it counts as empty.
    const QJsonValue ipsValue = self.value(QLatin1String("TailscaleIPs"));
    if (ipsValue.isArray()) {
        const QJsonArray ips = ipsValue.toArray();
        bool allTexts = true;
        for (const QJsonValue& v : ips)
            allTexts = allTexts && v.isString();
        if (allTexts) {
            for (const QJsonValue& v : ips) {
                const QString ip = v.toString();
                // The first entry without a colon is taken as the IPv4 address. If the list holds
                // only IPv6 entries, ipv4 stays unset.
                if (!ip.contains(QLatin1Char(':'))) {
                    status.ipv4 = ip;
                    break;
                }
            }
        }
    }

    const QJsonValue online = self.value(QLatin1String("Online"));
    // A missing or non-boolean Online reads as offline.
    status.online = online.isBool() && online.toBool();

    // Neither a name nor an IPv4 address means no status, even when the backend state is known.
    if (status.dnsName.isEmpty() && !status.ipv4)
        return std::nullopt;
    return status;
}

std::optional<TailscaleStatus> run(const QString& path, double timeout)
{
    const std::optional<QByteArray> out =
        Subprocess::run(path, {QStringLiteral("status"), QStringLiteral("--json")}, timeout);
    // No output or empty output gives nothing without parsing.
    if (!out || out->isEmpty())
        return std::nullopt;
    return statusFromJson(*out);
}

void fetch(Completion completion)
{
    fetch(candidatePaths(), 5.0, std::move(completion));
}

void fetch(const QStringList& candidates, double timeout, Completion completion)
{
    QCoreApplication* app = QCoreApplication::instance();
    const std::optional<QString> path = binaryPath(candidates);
    if (!path) {
        // With no binary the completion is still queued, not called inline, so it runs only after
        // fetch() returns.
        QMetaObject::invokeMethod(app, [completion = std::move(completion)] { completion(std::nullopt); },
                                  Qt::QueuedConnection);
        return;
    }
    // The guard empties if the application object is destroyed during the run; the result is then
    // dropped and completion is not called.
    QPointer<QCoreApplication> guard(app);
    QThreadPool::globalInstance()->start([path = *path, timeout, guard, completion = std::move(completion)]() mutable {
        // Blocks this pool thread for up to the time-out.
        std::optional<TailscaleStatus> status = run(path, timeout);
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(), [status = std::move(status), completion = std::move(completion)] { completion(status); },
            Qt::QueuedConnection);
    });
}

} // namespace TailscaleProbe
