#pragma once
// The processes using the most processor time or memory, read from /proc off
// the main thread and handed back on the main thread as ProcStat records.

#include "system/ProcStat.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct ProcReading;

enum class ProcMetric { cpu, memory };

class ProcessSampler {
public:
    using Completion = std::function<void(std::vector<ProcStat>)>;

    struct Entry {
        std::int64_t pid = 0;
        double cpu = 0;       // percent of one core over the last interval
        double rss = 0;       // kilobytes of 1024 bytes
        QString name;         // derived from the command line
        QString executable;   // the program file's name, for the application look-up
    };

    // Processor ticks of every process at one moment, to measure the next reading against.
    struct Baseline {
        double time = 0;
        std::unordered_map<std::int64_t, std::pair<std::uint64_t, std::uint64_t>> ticks; // pid -> (start time, ticks)
    };

    // One named entry after ranking, with its application when one matched.
    struct Ranked {
        Entry entry;
        QString appName;
        QString appIcon;
        QString appDataDir;
    };

    explicit ProcessSampler(QString procRoot = QStringLiteral("/proc"),
                            std::optional<QStringList> desktopDataDirs = std::nullopt);
    ~ProcessSampler();
    ProcessSampler(const ProcessSampler&) = delete;
    ProcessSampler& operator=(const ProcessSampler&) = delete;

    // On the shared sampler of this machine's /proc. Main thread; returns at once;
    // completion runs exactly once on the main thread with at most limit records, best first.
    static void top(ProcMetric metric, int limit, Completion completion);
    // The same on this sampler.
    void request(ProcMetric metric, int limit, Completion completion);

    // The background half of a request: read, rank, keep limit, look up
    // applications. Blocks (half a second when there is no recent reading to
    // measure processor share against); safe from any thread.
    std::vector<Ranked> rank(ProcMetric metric, int limit);
    // The main-thread half: icons and the final records.
    std::vector<ProcStat> finish(ProcMetric metric, const std::vector<Ranked>& ranked) const;

    // Entries of a reading, processor share measured against previous (0 without one).
    static std::vector<Entry> entries(const Baseline* previous, const ProcReading& current);
    static Baseline baselineOf(const ProcReading& reading);

    static QString friendlyName(const QString& command);
    static QString cleanModule(const QString& text);
    static std::optional<QString> projectFromVenv(const QString& path);
    static std::optional<QString> parentDirName(const QString& path);

private:
    struct Core;
    static std::vector<Ranked> rankWith(Core& core, ProcMetric metric, int limit);
    static std::vector<ProcStat> finishWith(Core& core, ProcMetric metric, const std::vector<Ranked>& ranked);
    std::shared_ptr<Core> core_;
};
