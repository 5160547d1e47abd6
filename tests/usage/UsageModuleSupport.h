#pragma once
// What the usage module and popover tests share: private defaults with
// their own global settings, a provider whose fetches the test answers, a
// gate that holds a background read until the test opens it, and finders
// for the popovers' texts.

#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "usage/UsageProvider.h"

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace usagetest {

// A private XDG home, and the standard defaults and global settings reloaded from it.
class Env {
public:
    Env()
    {
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        defaults = std::make_unique<UserDefaults>(home.root() + QStringLiteral("/usage.plist"));
    }
    ~Env()
    {
        GlobalSettings::resetSharedForTesting();
        UserDefaults::resetStandardForTesting();
    }
    zvtest::ScopedXdgHome home;
    std::unique_ptr<UserDefaults> defaults;
};

// Records every fetch; the test answers them, always after fetch returned.
class ScriptedProvider : public UsageProvider {
public:
    struct Call {
        AnthropicAccount account;
        Completion completion;
    };
    void fetch(const AnthropicAccount& account, Completion completion) override
    {
        calls->push_back({account, std::move(completion)});
    }
    // Shared with the test, which keeps it after the module took the provider.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
};

// Holds background work until opened; counts who is waiting and where.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // A test that ends early still lets its reads finish before the gate goes.
    ~Gate()
    {
        open();
        while (waiting() > 0)
            std::this_thread::yield();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        maxWaiting_ = std::max(maxWaiting_, waiting_);
        threads_.push_back(std::this_thread::get_id());
        cv_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    int waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int maxWaiting() const
    {
        std::lock_guard lock(mutex_);
        return maxWaiting_;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
    int maxWaiting_ = 0;
    std::vector<std::thread::id> threads_;
};

// The texts of every label under root, in creation order (shown or not).
inline QStringList texts(const QWidget* root)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            out << label->text();
    return out;
}

inline QList<QLabel*> labelsNamed(const QWidget* root, const QString& name)
{
    return root->findChildren<QLabel*>(name);
}

// The pixel colour at (x, y) points from the bottom left of a status image.
inline QColor pixel(const QImage& img, double x, double yFromBottom)
{
    const qreal r = img.devicePixelRatio();
    return img.pixelColor(int(x * r), img.height() - 1 - int(yFromBottom * r));
}

} // namespace usagetest
