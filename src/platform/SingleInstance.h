#pragma once
// One instance per user: an exclusive lock on a file in XDG_RUNTIME_DIR,
// held for the life of the process (the kernel drops it when the process ends).

#include <QString>

#include <chrono>

class SingleInstance {
public:
    // The relaunch after an import sets this variable in the new process's
    // environment so that it waits for the old instance to let go.
    static inline const char* const relaunchVariable = "ZORVAT_RELAUNCH";

    explicit SingleInstance(QString lockPath = defaultLockPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock, trying until `wait` has passed. False: another instance holds it.
    bool acquire(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    void release();
    bool held() const { return fd_ >= 0; }

    static QString defaultLockPath();

private:
    QString path_;
    int fd_ = -1;
};
