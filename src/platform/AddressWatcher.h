#pragma once
// Tells when the kernel adds or removes an interface address or changes an
// interface (rtnetlink's address and link groups), so interface addresses are
// listed again only then rather than at every tick. Main thread.

#include <QObject>

#include <cstddef>

class QSocketNotifier;

class AddressWatcher : public QObject {
    Q_OBJECT
public:
    // Listens on a NETLINK_ROUTE socket of its own; isWatching() is false when
    // the socket cannot be opened (then callers must list at every use).
    explicit AddressWatcher(QObject* parent = nullptr);
    ~AddressWatcher() override;

    bool isWatching() const { return fd_ >= 0; }

    // Whether a buffer of rtnetlink messages announces a change of an address
    // or an interface; malformed messages end the walk.
    static bool announcesChange(const char* data, std::size_t length);

signals:
    // Once per batch of announcements, and when announcements were lost.
    void changed();

private:
    void readPending();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    char buffer_[8192];
};
