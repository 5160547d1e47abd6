#pragma once
// Graphics time per process from a /proc tree: the DRM usage lines of
// /proc/<pid>/fdinfo/<fd> ("drm-engine-<engine>: <n> ns") of every file
// descriptor open on /dev/dri, summed per process over distinct DRM clients
// (a client opened once and duplicated, or reached through several
// descriptors, counts once).
//
// Finding the descriptors means reading every link in every process's fd
// folder, by far the dearest part, so it is done once per process and then
// again only every so often, spread over the readings; the descriptors found
// are read on every reading, through fdinfo files kept open (procfs makes a
// file's text anew on every read from its start). While the result is not on
// screen the search runs at a slower pace.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct DrmProcessUsage {
    std::int64_t pid = 0;
    double engineTimeNS = 0;  // accumulated over every engine of every client
    QString name;             // the kernel's short name of the process
    QString executable;       // the program file's name from the command line, else name
};

class DrmClients {
public:
    // Work done so far (tests and benchmarks).
    struct Counts {
        std::uint64_t listings = 0;   // readings of the process list
        std::uint64_t fdSearches = 0; // fd folders searched for DRM descriptors
        std::uint64_t fdinfoReads = 0;
    };

    // A process's descriptors are searched again every rescanSeconds while
    // the result is shown (every hiddenRescanSeconds while it is not), and at
    // once when the process is new or one of its DRM descriptors went away.
    // While hidden, the process list itself is read every hiddenListSeconds.
    explicit DrmClients(QString procRoot = QStringLiteral("/proc"), double rescanSeconds = 5.0,
                        double hiddenRescanSeconds = 120.0, double hiddenListSeconds = 2.0);
    ~DrmClients();
    DrmClients(const DrmClients&) = delete;
    DrmClients& operator=(const DrmClients&) = delete;

    // Processes with at least one DRM client, in pid order. Processes that
    // vanish or cannot be read are left out. now: seconds on a monotonic clock.
    std::vector<DrmProcessUsage> read(double now);

    // Whether the result is on screen. While it is not, the clients already
    // found are still read every time, but processes are listed and their
    // descriptors searched for new clients at a slower pace. Becoming shown
    // searches, at the next reading, every process not searched within
    // rescanSeconds.
    void setShown(bool shown) { shown_ = shown; }
    bool shown() const { return shown_; }

    const Counts& counts() const { return counts_; }

private:
    struct Process {
        std::int64_t pid = 0;
        double searchedAt = 0;  // last search of the fd folder; -inf: search at the next reading
        std::vector<int> fds;   // descriptors open on /dev/dri at the last search
        std::vector<int> infoFiles; // their fdinfo files, kept open (-1: not open)
        int commFile = -1;
        QByteArray comm;        // as last read, for DRM processes
        QString name, executable;
    };

    bool openRoot();
    bool listPids();
    void mergePids();
    void searchFds(Process& p);
    bool readClients(Process& p, DrmProcessUsage& out);
    int readAt(const char* path, char* buf, int size);
    int readKept(int& file, const char* path, char* buf, int size);
    static void closeFiles(Process& p);

    QByteArray rootPath_;
    int rootFd_ = -1;
    double rescanSeconds_, hiddenRescanSeconds_, hiddenListSeconds_;
    bool shown_ = true;
    bool listedOnce_ = false;
    bool readOnce_ = false;
    double lastReadAt_ = 0;
    double listedAt_ = 0;
    Counts counts_;

    std::vector<Process> procs_;        // by pid
    std::vector<Process> merged_;       // the next procs_, kept for its capacity
    std::vector<std::int64_t> pids_;    // the last listing
    std::vector<char> dents_;           // directory-entry buffer
    std::vector<char> text_;            // file buffer
    std::vector<std::string> clientIds_; // distinct clients of the process being read
};
