#pragma once
// Helpers of the general-pane tests.

#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gentest {

// Drops the capabilities that let root ignore file permissions from this
// thread's effective set while it lives, so a folder without write
// permission refuses writes even when the tests run as root.
class ScopedNoFileOverride {
public:
    ScopedNoFileOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        reduced[0].effective &= ~mask;
        ok_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ScopedNoFileOverride() { syscall(SYS_capset, &header_, saved_); }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// Captures the lines written to the system log while it lives.
class LogCapture {
public:
    LogCapture()
    {
        SystemLog::setSinkForTesting([this](const QString& line) { lines.append(line); });
    }
    ~LogCapture() { SystemLog::setSinkForTesting({}); }
    QStringList lines;
};

// A private configuration folder with a fresh standard defaults domain.
class ScopedDefaults {
public:
    ScopedDefaults() { UserDefaults::resetStandardForTesting(); }
    ~ScopedDefaults() { UserDefaults::resetStandardForTesting(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    QString configHome() const { return home_.configHome(); }
    QString root() const { return home_.root(); }

private:
    zvtest::ScopedXdgHome home_;
};

// The visible top-level dialog of type T, if any.
template <class T>
T* findVisible()
{
    T* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            found = d;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible() && d->isWindow())
            found = d;
    return found;
}

inline void closeAllDialogs()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            d->reject();
    QApplication::processEvents();
}

} // namespace gentest
