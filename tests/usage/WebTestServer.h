#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the web client tests: it records
// every request exactly as received (request line and header lines in order)
// and answers with what the test's handler returns. StreamServer, below,
// sends an endless body from a thread of its own.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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

private:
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
                if (!resp.withoutLength)
                    out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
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

// Answers one request on 127.0.0.1 with a chunked body of `total` bytes of
// 'x', from a thread of its own: like a remote server it sends as fast as the
// client's side takes the bytes in, whatever the client's event loop does.
// It counts what the kernel accepted before the connection closed, and gives
// up after timeLimit. Its own send buffer is kept small, so what the count
// holds beyond the client's reading is mostly the client's receive buffer.
class StreamServer {
public:
    explicit StreamServer(qint64 total, std::chrono::milliseconds timeLimit = std::chrono::seconds(60))
        : total_(total), deadline_(std::chrono::steady_clock::now() + timeLimit)
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(listenFd_, 1) != 0
            || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ended_ = true;
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~StreamServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listenFd_ >= 0)
            ::close(listenFd_);
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // Bytes sent, headers and chunk framing included.
    qint64 sent() const { return sent_; }
    // The connection closed, the body was complete, or time ran out.
    bool ended() const { return ended_; }

private:
    // Waits for events on fd in short slices; false when stopped or past the deadline.
    bool wait(int fd, short events)
    {
        while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 100) > 0)
                return true;
        }
        return false;
    }

    // Sends all of data; false when the connection is gone or time ran out.
    bool sendAll(int fd, const QByteArray& data)
    {
        for (qsizetype at = 0; at < data.size();) {
            if (!wait(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            at += n;
            sent_ += n;
        }
        return true;
    }

    void run()
    {
        int fd = -1;
        if (wait(listenFd_, POLLIN))
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        const int sendBuffer = 64 * 1024;
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        QByteArray request;
        while (fd >= 0 && !request.contains("\r\n\r\n") && request.size() < 65536 && wait(fd, POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0)
                request.append(buffer, n);
        }
        if (fd >= 0 && request.contains("\r\n\r\n")
            && sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n")) {
            constexpr qint64 chunk = 64 * 1024;
            const QByteArray piece = QByteArray::number(chunk, 16) + "\r\n" + QByteArray(chunk, 'x') + "\r\n";
            qint64 body = 0;
            while (body < total_ && sendAll(fd, piece))
                body += chunk;
            if (body >= total_)
                sendAll(fd, "0\r\n\r\n");
        }
        if (fd >= 0)
            ::close(fd);
        ended_ = true;
    }

    const qint64 total_;
    const std::chrono::steady_clock::time_point deadline_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<qint64> sent_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
};

} // namespace webtest
