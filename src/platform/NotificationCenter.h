#pragma once
// A process-wide notification centre shaped like Foundation's: post(name)
// delivers synchronously on the calling thread to every observer of that name;
// observers are removed by token or all at once by owner.

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class NotificationCenter {
public:
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // owner is only an identity for removeObservers(owner); it may be null.
    Token addObserver(const void* owner, const QString& name, std::function<void()> handler);
    void removeObserver(Token token);
    void removeObservers(const void* owner);
    void post(const QString& name);

    // How many observers are registered for name (tests).
    int observerCount(const QString& name) const;

private:
    struct Entry {
        Token token;
        const void* owner;
        QString name;
        std::function<void()> handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};
