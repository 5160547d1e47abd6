#pragma once
// The JSON API of the Claude web service, for one signed-in web session.
// Every call builds its own request; the calls of one thread share one
// QNetworkAccessManager for its connections, with a cookie jar that keeps
// nothing (the session key travels only in the Cookie header each request
// sets), so calls share no session state. Call from a thread with a running
// event loop; the completion runs later on that thread, never inside the call.
//
// Texts that come from outside (error bodies, organization names) are plain
// text and must be shown as such.

#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ClaudeWebAPI {
public:
    // The service's origin; requests go to origin + "/api" + path.
    static QString serviceOrigin();

    struct APIError {
        int status = 0;
        QString body; // the body as UTF-8 text, empty when it is not valid UTF-8
        // "HTTP <status>: " and the first 160 user-perceived characters of the body.
        QString description() const;
        bool operator==(const APIError&) const = default;
    };

    struct Error {
        enum class Kind {
            http,      // status outside 200…299: see api
            transport, // no connection, time-out, TLS failure, refused redirect…
            json,      // a 2xx body that is not a JSON object or array
            request,   // no request could be formed; nothing was sent
        };
        Kind kind = Kind::transport;
        APIError api;                                       // kind http
        QNetworkReply::NetworkError network = QNetworkReply::NoError; // kind transport
        QString message;                                    // transport, json, request
        QString description() const;
    };

    struct JSONResult {
        QJsonValue value; // an object or an array when there is no error
        std::optional<Error> error;
    };

    struct Organization {
        QString uuid;
        QString name;
        bool operator==(const Organization&) const = default;
    };

    struct OrganizationsResult {
        QList<Organization> organizations;
        std::optional<Error> error;
    };

    // Each request ends, failed as a transport error, when its answer grows
    // past maxReplyBytes or has not fully arrived within the request's
    // time-out (also while bytes keep trickling in).
    static constexpr qint64 maxReplyBytes = 4 << 20;
    static constexpr std::chrono::milliseconds timeout{60'000};

    // The real service.
    ClaudeWebAPI() = default;
    // Tests aim the client at a local server, and may shorten the overall
    // deadline; nothing else may change the origin.
    struct ForTesting {};
    ClaudeWebAPI(ForTesting, const QString& origin, std::chrono::milliseconds deadline = timeout)
        : origin_(origin), deadline_(deadline)
    {
    }

    const QString& origin() const { return origin_; }

    // A GET for origin + "/api" + path (path starts with "/" and is already
    // percent-encoded), or nothing when no valid URL results or the session key
    // holds a character a cookie value may not carry.
    std::optional<QNetworkRequest> request(const QString& path, const QString& sessionKey) const;

    void getJSON(const QString& path, const QString& sessionKey, std::function<void(JSONResult)> completion) const;

    // The session's organizations in the service's order; a document of
    // another shape gives an empty list.
    void organizations(const QString& sessionKey, std::function<void(OrganizationsResult)> completion) const;

    // RFC 6265 cookie-octets only: no controls, space, '"', ',', ';', '\\' or non-ASCII.
    static bool isCookieValue(const QString& value);

private:
    QString origin_ = serviceOrigin();
    std::chrono::milliseconds deadline_ = timeout;
};
