#pragma once
// Small helpers shared by the tests of every area.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QMenu;

namespace zvtest {

// A private configuration folder: sets XDG_CONFIG_HOME (and XDG_DATA_HOME,
// XDG_CACHE_HOME) to folders inside a temporary directory for the lifetime of
// the object and restores the old values afterwards.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    QString root() const { return dir_.path(); }
    QString configHome() const;
    QString dataHome() const;

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_, oldData_, oldCache_;
    bool hadConfig_ = false, hadData_ = false, hadCache_ = false;
};

// Switches LC_NUMERIC to a locale whose decimal separator is a comma for the
// object's lifetime (an installed one, else one compiled from the locales
// sources into a private folder) and restores the previous one afterwards.
class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    bool active() const { return active_; }

private:
    QTemporaryDir compiled_;
    QByteArray previous_;
    bool active_ = false;
};

// True when scripts/with-services started the named service for this run
// ("x11", "pulse", "keyring", "notifications"); the names are in ZV_SERVICES.
bool serviceAvailable(const char* name);

// Spins the Qt event loop until pred() holds or the timeout passes.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// A FIFO at path that no one writes to, so opening it for reading blocks for
// ever. If something is still blocked on it after rescueAfter, a watchdog
// opens it for writing (the reader then sees end of file) and notes that it
// had to, so a test fails instead of hanging.
class FifoTrap {
public:
    explicit FifoTrap(const QString& path, std::chrono::milliseconds rescueAfter = std::chrono::seconds(5));
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;
    bool made() const { return made_; }
    bool rescued() const { return rescued_.load(); }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> rescued_{false};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watchdog_;
};

// C++ source with its comments blanked out (string and character literals kept).
QString withoutComments(const QString& text);

// The texts of a menu's entries, separators left out.
QStringList menuTexts(const QMenu& menu);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

// Held by a test that uses the run's keyring: shared by tests that store and
// read items, alone by one that locks the default collection, which every
// other user of the keyring would see fail while it lasts. ctest runs tests
// of different folders side by side, so a folder's lock cannot cover this.
class KeyringUse {
public:
    enum class Mode { shared, alone };
    explicit KeyringUse(Mode mode);
    ~KeyringUse();
    KeyringUse(const KeyringUse&) = delete;
    KeyringUse& operator=(const KeyringUse&) = delete;

private:
    int fd_ = -1;
};

} // namespace zvtest

// Skips the current test when the service was not started by scripts/with-services.
#define ZV_REQUIRE_SERVICE(name)                                                          \
    do {                                                                                  \
        if (!zvtest::serviceAvailable(name))                                              \
            GTEST_SKIP() << "needs the " name " service (run through scripts/with-services)"; \
    } while (0)

// Skips the test without the keyring service, else holds the keyring in the
// given mode (shared or alone) until the test ends.
#define ZV_REQUIRE_KEYRING(mode)      \
    ZV_REQUIRE_SERVICE("keyring");    \
    const zvtest::KeyringUse zvKeyringUse_(zvtest::KeyringUse::Mode::mode)
