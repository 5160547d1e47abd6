#pragma once
// The web credential of one Claude account. sessionKey is a secret: it goes to
// the service's Cookie header and the keyring, nowhere else.

#include <QByteArray>
#include <QString>

#include <optional>

struct ClaudeCredential {
    QString sessionKey;
    QString orgId;
    QString orgName;

    bool operator==(const ClaudeCredential&) const = default;

    // {"sessionKey":…,"orgId":…,"orgName":…}
    QByteArray toJson() const;
    // All three keys must be strings; other keys are ignored.
    static std::optional<ClaudeCredential> fromJson(const QByteArray& data);
};
