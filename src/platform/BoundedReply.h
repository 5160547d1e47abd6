#pragma once
// The body of a network reply, taken as it arrives and never more than a cap.
// The reply itself buffers only a small window, so the network thread stops
// reading (and the server stops sending) while the body waits to be taken;
// an answer that declares a larger Content-Length, or sends more than the cap
// without declaring one (chunked, or ended by closing), is aborted at once.
//
//   auto* body = BoundedReply::attach(reply, 64 * 1024);
//   connect(reply, &QNetworkReply::finished, ..., [reply, body] {
//       if (body->tooLarge()) ...;            // the reply was aborted
//       const QByteArray bytes = body->take();
//   });

#include <QByteArray>
#include <QObject>

class QNetworkReply;

class BoundedReply : public QObject {
public:
    // How much the reply holds before the body takes it.
    static constexpr qint64 windowBytes = 64 * 1024;

    // Starts taking reply's body; the returned object belongs to the reply.
    // Attach right after the request is sent, before connecting to finished.
    static BoundedReply* attach(QNetworkReply* reply, qint64 maxBytes);

    // Whether the answer was cut off for its size (the reply then ends with
    // OperationCanceledError).
    bool tooLarge() const { return tooLarge_; }
    // Takes what is left in the reply and hands over the body (all of it
    // unless tooLarge()); empty afterwards.
    QByteArray take();

private:
    BoundedReply(QNetworkReply* reply, qint64 maxBytes);
    void readAvailable();
    void cutOff();

    QNetworkReply* reply_;
    qint64 maxBytes_;
    QByteArray body_;
    bool tooLarge_ = false;
};
