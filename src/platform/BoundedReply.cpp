#include "platform/BoundedReply.h"

#include <QNetworkReply>

#include <algorithm>
#include <utility>

BoundedReply* BoundedReply::attach(QNetworkReply* reply, qint64 maxBytes)
{
    return new BoundedReply(reply, maxBytes);
}

BoundedReply::BoundedReply(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply), reply_(reply), maxBytes_(maxBytes)
{
    // Without a limit the network thread reads as fast as the server sends
    // and queues it all for this thread, whatever is taken from it here.
    reply->setReadBufferSize(windowBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes_)
            cutOff();
    });
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReply::readAvailable);
}

void BoundedReply::readAvailable()
{
    if (tooLarge_)
        return;
    // Never ask for more than has arrived: read(n) sets n bytes aside first.
    const qint64 room = maxBytes_ + 1 - body_.size();
    body_.append(reply_->read(std::min(reply_->bytesAvailable(), room)));
    if (body_.size() > maxBytes_)
        cutOff();
}

void BoundedReply::cutOff()
{
    if (tooLarge_)
        return;
    tooLarge_ = true;
    body_.clear();
    reply_->abort();
}

QByteArray BoundedReply::take()
{
    readAvailable();
    return std::exchange(body_, QByteArray());
}
