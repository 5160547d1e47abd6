#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the web client tests: it records
// every request exactly as received (request line and header lines in order)
// and answers with what the test's handler returns. It can also stream a
// large chunked body as fast as the client takes it, counting what left.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace webtest {

struct Request {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order

    QList<QByteArray> values(const QByteArray& name) const
    {
        QList<QByteArray> out;
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                out.append(h.second);
        return out;
    }
    QByteArray value(const QByteArray& name) const
    {
        const auto v = values(name);
        return v.isEmpty() ? QByteArray() : v.first();
    }
    int indexOf(const QByteArray& name) const
    {
        for (int i = 0; i < headers.size(); ++i)
            if (headers[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};

struct Response {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool withoutLength = false; // no Content-Length: the body ends when the connection closes
    int trickleMs = 0;          // above 0: the body goes out one byte at a time, this far apart
    // Above 0: instead of body, a chunked body of this many bytes of 'x',
    // written only as fast as the client takes it (see Server::stream).
    qint64 streamBytes = 0;
};

// What a streamed body managed to send before it ended.
struct Stream {
    qint64 sent = 0;      // bytes the client's side took in (headers and chunk framing included)
    bool ended = false;   // the connection closed, the body was complete, or time ran out
};

class Server {
public:
    using Handler = std::function<Response(const Request&)>;

    Server() : server_(std::make_unique<QTcpServer>())
    {
        QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
        server_->listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return server_->isListening(); }
    quint16 port() const { return server_->serverPort(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    void setHandler(Handler h) { handler_ = std::move(h); }
    void respond(int status, const QByteArray& body)
    {
        handler_ = [status, body](const Request&) { return Response{status, body, {}}; };
    }

    QList<Request> requests;
    // The last streamed body. A stream ends by itself after streamLimit.
    Stream stream;
    static constexpr qint64 streamLimitMs = 60'000;

private:
    // Keeps a few chunks queued, so only the client's reading (and the
    // kernel's socket buffers) decide how much goes out.
    void startStream(QTcpSocket* socket, qint64 total)
    {
        stream = {};
        constexpr qint64 chunk = 64 * 1024;
        const QByteArray piece = QByteArray::number(chunk, 16) + "\r\n" + QByteArray(chunk, 'x') + "\r\n";
        auto queued = std::make_shared<qint64>(0);
        auto pump = [this, socket, queued, piece, total] {
            if (stream.ended)
                return;
            while (socket->bytesToWrite() < 4 * chunk && *queued < total) {
                socket->write(piece);
                *queued += chunk;
            }
            if (*queued >= total && socket->bytesToWrite() == 0) {
                stream.ended = true;
                socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, pump](qint64 n) {
            stream.sent += n;
            pump();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { stream.ended = true; });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this] { stream.ended = true; });
        QTimer::singleShot(streamLimitMs, socket, [this, socket] {
            stream.ended = true;
            socket->abort();
        });
        pump();
    }

    void accept()
    {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request r;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.target = first.value(1);
                for (int i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0)
                        r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
                }
                buffer->clear();
                requests.append(r);
                const Response resp = handler_ ? handler_(r) : Response{};
                QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + " Status\r\n";
                for (const auto& h : resp.headers)
                    out += h.first + ": " + h.second + "\r\n";
                if (!resp.withoutLength && resp.streamBytes == 0)
                    out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
                if (resp.streamBytes > 0) {
                    out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                    socket->write(out);
                    startStream(socket, resp.streamBytes);
                    return;
                }
                out += "Connection: close\r\n\r\n";
                if (resp.trickleMs <= 0) {
                    socket->write(out + resp.body);
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(out);
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<qsizetype>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = resp.body] {
                    if (*sent == body.size()) {
                        timer->stop();
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(body.mid((*sent)++, 1));
                });
                timer->start(resp.trickleMs);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    std::unique_ptr<QTcpServer> server_;
    Handler handler_;
};

} // namespace webtest
