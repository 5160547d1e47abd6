#pragma once
// Which applications use the network and how fast: runs the per-application
// traffic reader (zorvat-nettop, installed beside the application) as a
// long-lived child, parses its output on a thread of its own and delivers the
// ten busiest processes on the main thread. Runs only between start() and stop().

#include "network/AppUsage.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ProcessNetMonitor : public QObject {
public:
    // Where the child and the application look-ups come from; tests point
    // these at a stand-in program and fixture trees.
    struct Sources {
        QString toolPath;                              // absolute path of the reader
        QString procRoot = QStringLiteral("/proc");    // for process → application
        std::optional<QStringList> desktopDataDirs{};  // default: the XDG data folders
    };

    // interval: seconds between the reader's blocks, raised to at least 0.5.
    explicit ProcessNetMonitor(double interval, QObject* parent = nullptr);
    ProcessNetMonitor(double interval, Sources sources, QObject* parent = nullptr);
    ~ProcessNetMonitor() override; // stops

    // Set before start(); called on the main thread with each list, busiest first.
    std::function<void(const std::vector<AppUsage>&)> onUpdate;

    // Launches the reader unless it runs already. A reader that cannot be
    // launched is ignored: nothing is ever delivered.
    void start();
    // Ends the reader, waits for it, and forgets all parsing state; a later
    // start() begins with a new baseline. Safe when nothing runs.
    void stop();

    double interval() const { return interval_; }
    QStringList arguments() const; // the reader's argument list
    qint64 processId() const { return childPid_; } // 0 when no reader runs
    // zorvat-nettop in the application's own folder.
    static QString defaultToolPath();

private:
    struct Worker;
    struct Found;
    void deliver(quint64 generation, const std::vector<Found>& found);

    double interval_;
    Sources sources_;
    qint64 childPid_ = 0;
    int readFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<quint64> generation_{0};
    std::shared_ptr<Worker> worker_;
    QHash<QString, QIcon> icons_; // by icon entry and data folder, main thread only
};
