/*
 * Keeps a mutex-guarded list of observers, each with a token, an owner identity, a name and a
 * handler, and calls the handlers whose name matches a posted name. Tokens count up from 1. post
 * snapshots the matching handlers under the lock, then checks each token again before calling it.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Built on first use; C++ runs this initialisation once, even when threads race into it.
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, const QString& name,
                                                          std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    // Taken under the lock so concurrent adds get distinct tokens.
    const Token token = next_++;
    entries_.push_back(Entry{token, owner, name, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    // An unknown or already removed token matches nothing and changes nothing.
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObservers(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::post(const QString& name)
{
    // Handlers run outside the lock: they may post, add or remove observers.
    std::vector<std::pair<Token, std::function<void()>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.name == name)
                targets.emplace_back(e.token, e.handler);
    }
    for (auto& [token, handler] : targets) {
        // An observer removed by an earlier handler of this post (its owner
        // may be gone) is not called any more.
        bool stillRegistered = false;
        {
            std::lock_guard lock(mutex_);
            // A linear scan of every entry for each target.
            stillRegistered = std::any_of(entries_.begin(), entries_.end(),
                                          [t = token](const Entry& e) { return e.token == t; });
        }
        if (stillRegistered && handler)
            handler();
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [&name](const Entry& e) { return e.name == name; }));
}
