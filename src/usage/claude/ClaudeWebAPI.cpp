/*
 * Sends authenticated GET requests to the web service's JSON API and turns each answer into either
 * a JSONResult or a typed Error. request() checks the session key and the URL and builds a request
 * that carries the key only in its Cookie header. getJSON() sends that request through the calling
 * thread's shared manager, limits the answer's size and overall time, and sorts the outcome into
 * http, transport, json or request errors. organizations() reshapes a JSON array into Organization
 * records. A completion that is not delivered at once is queued, so it runs after the call
 * returns.
 */
#include "usage/claude/ClaudeWebAPI.h"

#include "platform/BoundedReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QThread>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>


QString ClaudeWebAPI::serviceOrigin() { return QStringLiteral("https://claude.ai"); }

namespace {

// Limit on the body text description() shows, counted in grapheme clusters, so a letter with a
// combining accent or an emoji sequence counts as one.
constexpr int descriptionLength = 160;

const QByteArray userAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Safari/605.1.15";

// The first n grapheme clusters of text.
QString leadingCharacters(const QString& text, int n)
{
    // Each toNextBoundary() moves past one grapheme cluster and returns its end offset in UTF-16
    // units: for "e" plus a combining acute and then "x", with n = 1, the loop stops at 2 and
    // keeps both code units of the first cluster.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        // Past the last boundary the finder returns -1, so text with fewer than n clusters comes
        // back whole.
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    // With n = 0 the loop never runs and left(0) gives an empty string.
    return text.left(end);
}

ClaudeWebAPI::Error transportError(QNetworkReply::NetworkError code, const QString& message)
{
    ClaudeWebAPI::Error e;
    e.kind = ClaudeWebAPI::Error::Kind::transport;
    e.network = code;
    e.message = message;
    return e;
}

QString utf8OrEmpty(const QByteArray& bytes)
{
    // Stateless decoding of the whole buffer: any malformed sequence sets hasError(), and the
    // result is an empty string rather than text with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Keeps no cookie: the session key travels only in the Cookie header each
// request sets, and nothing a reply sets reaches another request.
class NoCookies : public QNetworkCookieJar {
public:
    // Giving back nothing and refusing every cookie means cookies a reply sets are dropped, and no
    // stored cookie is ever added to a request.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// One manager per thread for every call: its connections and TLS sessions
// are reused, and a call does not start and stop a network thread of its own.
QNetworkAccessManager& sharedManager()
{
    // A function-local static that is also thread_local: the lambda runs once per thread, on first
    // use, so each thread gets a manager of its own.
    static thread_local QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setCookieJar(new NoCookies);
        // Gone with its thread's event loop (the main thread's lives until exit).
        QObject::connect(QThread::currentThread(), &QThread::finished, m, &QObject::deleteLater);
        return m;
    }();
    return *manager;
}

} // namespace

QString ClaudeWebAPI::APIError::description() const
{
    return QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") +
           leadingCharacters(body, descriptionLength);
}

QString ClaudeWebAPI::Error::description() const
{
    // Only http errors build their text from the status and the body; transport, json and request
    // errors carry their own message.
    return kind == Kind::http ? api.description() : message;
}

bool ClaudeWebAPI::isCookieValue(const QString& value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // Allowed are 0x21, 0x23–0x2B, 0x2D–0x3A, 0x3C–0x5B and 0x5D–0x7E. The gaps are '"'
        // (0x22), ',' (0x2C), ';' (0x3B) and '\\' (0x5C), and any code at or below space or above
        // '~' fails.
        const bool ok = u == 0x21 || (u >= 0x23 && u <= 0x2B) || (u >= 0x2D && u <= 0x3A) ||
                        (u >= 0x3C && u <= 0x5B) || (u >= 0x5D && u <= 0x7E);
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QNetworkRequest> ClaudeWebAPI::request(const QString& path, const QString& sessionKey) const
{
    // A key with ";" or a line break would add cookies or headers of its own.
    if (!isCookieValue(sessionKey))
        return std::nullopt;
    // In StrictMode a stray character in path makes the URL invalid instead of being corrected
    // quietly. The checks below also reject an origin_ that yields a relative URL or one without a
    // host.
    const QUrl url(origin_ + QStringLiteral("/api") + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;

    QNetworkRequest req(url);
    // setTransferTimeout aborts only after that long with no data moving; the overall deadline in
    // getJSON() also covers an answer that keeps trickling in.
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    // The session cookie must never follow a redirect to another host.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Manual loading and saving keep the manager's cookie jar out of this request in both
    // directions, so only the header set below carries the key.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // toLatin1 loses nothing here, because isCookieValue() admitted only printable ASCII.
    req.setRawHeader("Cookie", "sessionKey=" + sessionKey.toLatin1());
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("User-Agent", userAgent);
    req.setRawHeader("Referer", origin_.toUtf8());
    req.setRawHeader("Origin", origin_.toUtf8());
    return req;
}

void ClaudeWebAPI::getJSON(const QString& path, const QString& sessionKey,
                           std::function<void(JSONResult)> completion) const
{
    const std::optional<QNetworkRequest> req = request(path, sessionKey);
    if (!req) {
        Error e;
        e.kind = Error::Kind::request;
        e.message = QStringLiteral("The request could not be formed.");
        // Delivered through a zero-time timer, so the caller sees this completion only after
        // getJSON() returns, just as for a request that was sent.
        QTimer::singleShot(0, [completion = std::move(completion), e] { completion({QJsonValue(), e}); });
        return;
    }

    QNetworkReply* reply = sharedManager().get(*req);
    // body is asked for the collected bytes and for tooLarge() once the reply finishes.
    BoundedReply* body = BoundedReply::attach(reply, maxReplyBytes);

    // An answer that is too slow is cut off, also while bytes keep trickling in.
    auto timedOut = std::make_shared<bool>(false);
    // The flag is shared because abort() itself leads to finished, and the handler must tell a
    // deadline abort from any other ending. The timer is a child of reply, so it goes when reply
    // is deleted.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // deadline_ limits the whole request: timeout for the real service, and possibly shorter in
    // tests.
    deadline->start(deadline_);

    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, body, timedOut, deadline, completion = std::move(completion)] {
        // Stopping the timer first keeps it from aborting a reply that has already finished; the
        // bytes, status and error are copied before deleteLater().
        deadline->stop();
        const QByteArray bytes = body->take();
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError networkError = reply->error();
        const QString networkMessage = reply->errorString();
        reply->deleteLater();
        // An oversized body and a deadline abort are reported as transport errors before the
        // status is looked at, since the reply then holds only part of the answer.
        if (body->tooLarge()) {
            completion({QJsonValue(), transportError(QNetworkReply::UnknownContentError,
                                                     QStringLiteral("The answer is too large."))});
            return;
        }
        if (*timedOut) {
            completion({QJsonValue(),
                        transportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."))});
            return;
        }

        JSONResult result;
        // -1 when the reply carries no HTTP status, as when no connection was made; then the
        // network error decides.
        const int status = statusAttr.isValid() ? statusAttr.toInt() : -1;
        // A status outside 2xx wins over the network error Qt also reports for it, so a 404
        // becomes an http error that keeps its body, not a transport error.
        if (status >= 0 && (status < 200 || status > 299)) {
            Error e;
            e.kind = Error::Kind::http;
            e.api = {status, utf8OrEmpty(bytes)};
            result.error = e;
        } else if (networkError != QNetworkReply::NoError) {
            Error e;
            e.kind = Error::Kind::transport;
            e.network = networkError;
            e.message = networkMessage;
            result.error = e;
        } else {
            QJsonParseError parseError{};
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
            // Anything other than an object or an array at the top is a json error; only objects
            // and arrays reach result.value.
            if (parseError.error != QJsonParseError::NoError || !(doc.isObject() || doc.isArray())) {
                Error e;
                e.kind = Error::Kind::json;
                e.message = parseError.error != QJsonParseError::NoError
                                 ? parseError.errorString()
                                 : QStringLiteral("The answer is not a JSON object or array.");
                result.error = e;
            } else {
                result.value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
            }
        }
        completion(std::move(result));
    });
}

void ClaudeWebAPI::organizations(const QString& sessionKey,
                                 std::function<void(OrganizationsResult)> completion) const
{
    // Errors are passed on as they are; otherwise the shape of the document decides, and a
    // document that is not an array gives an empty list with no error.
    getJSON(QStringLiteral("/organizations"), sessionKey, [completion = std::move(completion)](JSONResult r) {
        OrganizationsResult out;
        if (r.error) {
            out.error = r.error;
            completion(std::move(out));
            return;
        }
        if (!r.value.isArray()) {
            completion(std::move(out));
            return;
        }
        const QJsonArray array = r.value.toArray();
        // A single element that is not an object discards the whole array: the answer is an empty
        // list with no error, as for a document that is not an array.
        for (const QJsonValue& element : array) {
            if (!element.isObject()) {
                completion(OrganizationsResult{});
                return;
            }
        }
        // The service's order is kept. An element without a string uuid is skipped, and a missing
        // or non-string name falls back to the uuid, so {"uuid":"u1"} becomes {u1, u1}.
        for (const QJsonValue& element : array) {
            const QJsonObject o = element.toObject();
            const QJsonValue uuid = o.value("uuid");
            if (!uuid.isString())
                continue;
            const QJsonValue name = o.value("name");
            out.organizations.append({uuid.toString(), name.isString() ? name.toString() : uuid.toString()});
        }
        completion(std::move(out));
    });
}
