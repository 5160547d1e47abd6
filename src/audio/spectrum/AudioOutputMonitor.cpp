/*
 * Builds the playing-apps rows from the sink-input list on each poll. The constructor fills in any
 * dependency left empty: a PulseSinkInputs owned by the monitor supplies streams and follow, and a
 * desktop-entry lookup over the default data folders is built on first use. poll merges each
 * process's stream fields into known_, hands the uncorked pids to the tracker and prunes known_ to
 * the tracker's entries. It then resolves a name and an icon for each entry, and icons are
 * memoised in icons_.
 */
#include "audio/spectrum/AudioOutputMonitor.h"

#include <QFileInfo>

AudioOutputMonitor::AudioOutputMonitor() : AudioOutputMonitor(Dependencies{}) {}

AudioOutputMonitor::AudioOutputMonitor(Dependencies deps) : deps_(std::move(deps))
{
    if (!deps_.streams) {
        // The two lambdas hold a raw pointer into sinkInputs_, which this monitor owns, so they
        // work only while the monitor lives.
        sinkInputs_ = std::make_unique<PulseSinkInputs>(deps_.pulse);
        PulseSinkInputs* inputs = sinkInputs_.get();
        deps_.streams = [inputs] { return inputs->streams(); };
        deps_.follow = [inputs] { inputs->start(); };
    }
    if (!deps_.desktopEntry) {
        deps_.desktopEntry = [](const QString& program) {
            // Function-local static: built on the first lookup and shared by every monitor in the
            // process.
            static const DesktopEntries entries(DesktopEntries::defaultDataDirs());
            return entries.lookup(program);
        };
    }
    // Following begins at construction, not at the first poll.
    if (deps_.follow)
        deps_.follow();
}

AudioOutputMonitor::~AudioOutputMonitor() = default;

QString AudioOutputMonitor::oneLine(const QString& text)
{
    QString out = text;
    // Control, line-separator and paragraph-separator characters become spaces first; simplified()
    // then collapses whitespace runs and trims the ends, so "My\nPlayer\t " becomes "My Player".
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    return out.simplified();
}

void AudioOutputMonitor::poll(double now)
{
    // Joins the server again after it went away; does nothing while connected.
    if (deps_.follow)
        deps_.follow();
    std::set<std::int64_t> playing;
    for (const PulseSinkInputs::Stream& s : deps_.streams()) {
        // operator[] creates an empty Known for a pid seen for the first time.
        Known& k = known_[s.pid];
        // A process's streams fill in what each other lack.
        if (!s.name.isEmpty())
            k.name = s.name;
        if (!s.iconName.isEmpty())
            k.iconName = s.iconName;
        if (!s.binary.isEmpty())
            k.binary = s.binary;
        // A corked stream keeps its process known but not playing; a process with one corked and
        // one uncorked stream counts as playing.
        if (!s.corked)
            playing.insert(s.pid);
    }
    tracker_.update(playing, now);
    const std::vector<AudioOutputTracker::Entry> entries = tracker_.entries(now);

    // Keeps only what a tracked process still needs.
    QHash<std::int64_t, Known> kept;
    for (const AudioOutputTracker::Entry& e : entries)
        if (auto it = known_.constFind(e.pid); it != known_.constEnd())
            kept.insert(e.pid, it.value());
    // After the swap, known_ holds only pids the tracker still lists, so a process unheard for 15
    // s loses its stored names and icon name.
    known_.swap(kept);

    // Without onUpdate the tracker and known_ still advance; only the rows are skipped.
    if (!onUpdate)
        return;
    std::vector<AudioAppRow> rows;
    rows.reserve(entries.size());
    for (const AudioOutputTracker::Entry& e : entries)
        if (std::optional<AudioAppRow> row = resolve(e))
            rows.push_back(std::move(*row));
    onUpdate(std::move(rows));
}

std::optional<AudioAppRow> AudioOutputMonitor::resolve(const AudioOutputTracker::Entry& entry)
{
    // value() gives an empty Known for a pid with no entry.
    const Known k = known_.value(entry.pid);
    QString program = k.binary;
    if (program.isEmpty()) // the id is a checked number, so this stays inside procRoot
        program = QFileInfo(deps_.procRoot + QStringLiteral("/%1/exe").arg(entry.pid)).symLinkTarget();
    // Keeps the part after the last slash, so "/usr/bin/player" gives "player"; an unreadable exe
    // link gives an empty string, and then no desktop lookup is made.
    program = program.section(QLatin1Char('/'), -1);
    const std::optional<DesktopEntries::App> app =
        program.isEmpty() ? std::nullopt : deps_.desktopEntry(program);

    // The name is tried in this order: the stream's application name, the desktop entry's name,
    // the program file name. Each passes through oneLine, so a whitespace-only name counts as
    // empty.
    QString name = oneLine(k.name);
    if (name.isEmpty() && app)
        name = oneLine(app->name);
    if (name.isEmpty())
        name = oneLine(program);
    if (name.isEmpty())
        return std::nullopt;
    return AudioAppRow{.id = entry.pid,
                       .name = name,
                       .icon = iconFor(k.iconName, app),
                       .isActive = entry.isActive,
                       .lastActiveAt = entry.lastActiveAt};
}

QIcon AudioOutputMonitor::iconFor(const QString& iconName, const std::optional<DesktopEntries::App>& app)
{
    // The key joins the theme name, the entry's icon and its data folder with newlines, so a
    // change in any of them misses the cache; null icons are cached too.
    const QString key = iconName + QLatin1Char('\n') + (app ? app->icon + QLatin1Char('\n') + app->dataDir : QString());
    if (auto it = icons_.constFind(key); it != icons_.constEnd())
        return it.value();
    QIcon icon;
    // A stream's icon name is a theme name; one that looks like a path is not followed.
    if (!iconName.isEmpty() && !iconName.contains(QLatin1Char('/')) && QIcon::hasThemeIcon(iconName))
        icon = QIcon::fromTheme(iconName);
    // The desktop entry's icon is tried only when the theme gave none.
    if (icon.isNull() && app)
        icon = DesktopEntries::loadIcon(*app, {app->dataDir});
    // The whole cache is dropped at 256 entries, not one entry at a time.
    if (icons_.size() >= 256) // names come from outside: the cache stays small
        icons_.clear();
    icons_.insert(key, icon);
    return icon;
}
