/*
 * Asks a list of HTTPS endpoints, one after another, for this machine's public address. Each fetch
 * creates an Attempt that owns its network manager and sends one GET at a time. A transport error,
 * a non-2xx status or an unusable body moves it on to the next endpoint. The first valid address,
 * or the end of the list, finishes it. addressFromAnswer() accepts only a UTF-8 body that trims to
 * an IPv4 or IPv6 literal.
 */
#include "network/WANIPFetcher.h"

#include "platform/BoundedReply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <memory>

namespace {

// Qt aborts a request once no data has moved for this long; the abort counts as an error, so the
// next endpoint is tried.
constexpr int kTimeoutMs = 6000;
// An address is at most 45 characters; room for white space around it.
constexpr qint64 kMaxAnswerBytes = 4096;

// One fetch: its own network manager (no shared cookies or state), deleted
// once the completion has run.
class Attempt : public QObject {
public:
    Attempt(QList<QUrl> endpoints, WANIPFetcher::Completion completion)
        : endpoints_(std::move(endpoints)), completion_(std::move(completion))
    {
    }

    void tryFrom(int index)
    {
        // A negative start means the first endpoint. An index past the end finishes with nothing,
        // still through the queued completion.
        if (index < 0)
            index = 0;
        if (index >= endpoints_.size()) {
            finish(std::nullopt);
            return;
        }
        QNetworkRequest request(endpoints_.at(index));
        request.setTransferTimeout(kTimeoutMs);
        request.setRawHeader("User-Agent", "curl/8");
        QNetworkReply* reply = manager_.get(request);
        BoundedReply* body = BoundedReply::attach(reply, kMaxAnswerBytes);
        connect(reply, &QNetworkReply::finished, this, [this, reply, body, index] {
            // Deferred deletion, since the reply is still emitting finished.
            reply->deleteLater();
            std::optional<QString> address;
            if (reply->error() == QNetworkReply::NoError) {
                // A missing status attribute reads as 0, which addressFromAnswer() rejects.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                address = WANIPFetcher::addressFromAnswer(status, body->take());
            }
            if (address)
                finish(address);
            else
                tryFrom(index + 1);
        });
    }

private:
    void finish(std::optional<QString> address)
    {
        // Always after the caller's call has returned, on the main thread.
        QMetaObject::invokeMethod(
            this,
            [this, address] {
                // The completion is moved out first, so the Attempt can go whatever the completion
                // does; deleteLater takes effect only after this call returns.
                WANIPFetcher::Completion c = std::move(completion_);
                deleteLater();
                if (c)
                    c(address);
            },
            Qt::QueuedConnection);
    }

    QList<QUrl> endpoints_;
    WANIPFetcher::Completion completion_;
    QNetworkAccessManager manager_;
};

} // namespace

namespace WANIPFetcher {

QList<QUrl> endpoints()
{
    return {QUrl(QStringLiteral("https://api.ipify.org/")), QUrl(QStringLiteral("https://ifconfig.me/ip"))};
}

void fetch(int from, Completion completion)
{
    fetch(endpoints(), from, std::move(completion));
}

void fetch(const QList<QUrl>& list, int from, Completion completion)
{
    // Never deleted by the caller: the Attempt deletes itself once finish() has run.
    auto* attempt = new Attempt(list, std::move(completion));
    attempt->tryFrom(from);
}

std::optional<QString> addressFromAnswer(int httpStatus, const QByteArray& body)
{
    if (httpStatus < 200 || httpStatus > 299)
        return std::nullopt;
    // Stateless decoding; any invalid UTF-8 rejects the answer.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const QString text = decoded.trimmed();
    if (text.isEmpty() || text.size() > 45)
        return std::nullopt;
    // Only hex digits, dots and colons pass, which also keeps the text plain ASCII for toLatin1().
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '.'
            || u == ':';
        if (!ok)
            return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    unsigned char buf[16];
    // "abc" or "1.2.3" passes the character check but fails here; 16 bytes hold either address
    // family.
    if (::inet_pton(AF_INET, ascii.constData(), buf) != 1 && ::inet_pton(AF_INET6, ascii.constData(), buf) != 1)
        return std::nullopt;
    return text;
}

} // namespace WANIPFetcher
