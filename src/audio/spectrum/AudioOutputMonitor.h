#pragma once
// The applications playing audio now, and those that played in the last 15
// seconds, as rows for the spectrum popover. The sound server tells
// PulseSinkInputs of every stream as it starts, pauses and ends, so a poll
// only reads that list: the processes with a stream that is not paused are
// playing. The tracker keeps them for 15 s after they stop; each is named by
// its stream's application name, else its program's desktop entry, else its
// program's file name, and drawn with the stream's icon name from the icon
// theme, else the desktop entry's icon. A process with no name gets no row.

#include "audio/spectrum/AudioAppRow.h"
#include "audio/spectrum/AudioOutputTracker.h"
#include "audio/spectrum/AudioSpectrumModule.h"
#include "platform/DesktopEntries.h"
#include "platform/PulseSinkInputs.h"

#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PulseContext;

class AudioOutputMonitor : public PlayingApps {
public:
    struct Dependencies {
        // The streams listed now, and a call that (re)starts following the
        // server; both empty: a PulseSinkInputs on pulse's loop thread.
        std::function<std::vector<PulseSinkInputs::Stream>()> streams{};
        std::function<void()> follow{};
        std::shared_ptr<PulseContext> pulse{}; // empty: the shared connection
        // A program's desktop entry; empty: the desktop's data folders.
        std::function<std::optional<DesktopEntries::App>(const QString& program)> desktopEntry{};
        QString procRoot = QStringLiteral("/proc");
    };

    AudioOutputMonitor();
    explicit AudioOutputMonitor(Dependencies deps);
    ~AudioOutputMonitor() override;

    // Reads the streams, updates the tracker with time now (seconds) and
    // hands the rows to onUpdate before it returns (main thread).
    void poll(double now) override;

    const AudioOutputTracker& tracker() const { return tracker_; }

    // Outside text made fit for one line: control characters and runs of
    // white space become single spaces, none at either end.
    static QString oneLine(const QString& text);

private:
    struct Known {
        QString name;
        QString iconName;
        QString binary;
    };
    std::optional<AudioAppRow> resolve(const AudioOutputTracker::Entry& entry);
    QIcon iconFor(const QString& iconName, const std::optional<DesktopEntries::App>& app);

    Dependencies deps_;
    std::unique_ptr<PulseSinkInputs> sinkInputs_;
    AudioOutputTracker tracker_;
    QHash<std::int64_t, Known> known_; // what the streams of each tracked process said
    QHash<QString, QIcon> icons_;
};
