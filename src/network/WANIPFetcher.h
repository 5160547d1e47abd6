#pragma once
// This machine's public address, asked of public-IP echo services over HTTPS
// (one-shot; each call stands alone).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace WANIPFetcher {

using Completion = std::function<void(std::optional<QString>)>;

// The two services, in the order they are tried.
QList<QUrl> endpoints();

// Tries the endpoints from index `from` on until one answers with an address.
// Main thread; returns at once; completion runs exactly once on the main
// thread with the address text, or nothing after the last endpoint failed.
void fetch(int from, Completion completion);

// The same over other endpoints (tests).
void fetch(const QList<QUrl>& endpoints, int from, Completion completion);

// The address in an answer: the HTTP status must be 2xx and the body, trimmed,
// an IPv4 or IPv6 address of at most 45 characters.
std::optional<QString> addressFromAnswer(int httpStatus, const QByteArray& body);

} // namespace WANIPFetcher
