/*
 * Watches for the kernel's announcements of interface and address changes over a non-blocking
 * rtnetlink socket subscribed to the link, IPv4-address and IPv6-address groups. A socket notifier
 * calls readPending whenever datagrams wait; readPending drains the socket, keeps only datagrams
 * sent by the kernel and emits changed at most once per drain. If the socket cannot be opened or
 * bound, fd_ stays -1 and no notifier is made, so changed is never emitted.
 */
#include "platform/AddressWatcher.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

AddressWatcher::AddressWatcher(QObject* parent) : QObject(parent)
{
    // Non-blocking matters: readPending loops until recvfrom fails, which on an empty socket is
    // EAGAIN rather than a wait.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    // fd_ is set only after bind succeeds, so isWatching() is true only for a fully bound socket.
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &AddressWatcher::readPending);
}

AddressWatcher::~AddressWatcher()
{
    // The notifier goes first so it never watches a descriptor that has already been closed.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

bool AddressWatcher::announcesChange(const char* data, std::size_t length)
{
    // The netlink macros walk an int length; a datagram is never that large.
    int left = int(std::min<std::size_t>(length, 1 << 30));
    // NLMSG_OK stops the walk as soon as a header does not fit in what is left or claims a length
    // that does, so a truncated datagram ends early instead of overreading.
    for (auto* h = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        switch (h->nlmsg_type) {
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWLINK:
        case RTM_DELLINK:
            return true;
        // NLMSG_DONE ends a multipart message, so anything after it is not looked at.
        case NLMSG_DONE:
            return false;
        default:
            break;
        }
    }
    return false;
}

void AddressWatcher::readPending()
{
    bool change = false;
    // Drains every queued datagram so one notifier activation covers the whole batch and changed
    // is emitted once.
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer_, sizeof buffer_, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped announcements for a full buffer: assume a change.
            if (errno == ENOBUFS)
                change = true;
            break;
        }
        if (n == 0)
            break;
        // Only the kernel speaks for the interfaces; another process may send to our port.
        if (fromLength < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0)
            continue;
        if (announcesChange(buffer_, size_t(n)))
            change = true;
    }
    if (change)
        emit changed();
}
