#pragma once
// Graphics time per process from a /proc tree: the DRM usage lines of
// /proc/<pid>/fdinfo/<fd> ("drm-engine-<engine>: <n> ns") of every file
// descriptor open on /dev/dri, summed per process over distinct DRM clients
// (a client opened once and duplicated, or reached through several
// descriptors, counts once).

#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

struct DrmProcessUsage {
    std::int64_t pid = 0;
    double engineTimeNS = 0;  // accumulated over every engine of every client
    QString name;             // the kernel's short name of the process
    QString executable;       // the program file's name from the command line, else name
};

class DrmClients {
public:
    // A process's descriptors are listed again every rescanSeconds (at once
    // for processes new since the last reading) to find devices opened late.
    explicit DrmClients(QString procRoot = QStringLiteral("/proc"), double rescanSeconds = 5.0);

    // Processes with at least one DRM client, in pid order. Processes that
    // vanish or cannot be read are left out.
    std::vector<DrmProcessUsage> read(double now);

    // Whether the result is on screen. While it is not, the clients already
    // found are still read every time, but processes are listed and their
    // descriptors searched for new clients at a slower pace.
    void setShown(bool shown) { shown_ = shown; }
    bool shown() const { return shown_; }

private:
    struct Known {
        std::vector<int> fds;     // descriptors open on /dev/dri at the last scan
        double scannedAt = 0;
        bool seen = false;        // mark for the sweep of vanished processes
    };
    std::vector<int> scanFds(const QByteArray& pidDir) const;

    QByteArray root_;
    double rescanSeconds_;
    bool shown_ = true;
    std::unordered_map<std::int64_t, Known> known_;
};
