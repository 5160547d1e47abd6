/*
 * Holds the static table of settings panels and turns it into groups of panels with freshly built
 * panes. Each pane factory constructs a view over its module's shared settings object. groups()
 * walks the table in order and starts a new group whenever the group id changes. It queries
 * microphone permission only for rows marked usesMic that have a factory. The caller takes
 * ownership of every pane through SettingsPanel::content.
 */
#include "app/SettingsCatalog.h"

#include "app/GeneralSettingsView.h"
#include "audio/MicPermission.h"
#include "audio/hum/HumSettings.h"
#include "audio/hum/HumSettingsView.h"
#include "audio/levels/LevelsSettings.h"
#include "audio/levels/LevelsSettingsView.h"
#include "audio/musician/MusicianSettings.h"
#include "audio/musician/MusicianSettingsView.h"
#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/AudioSpectrumSettingsView.h"
#include "combined/CombinedSettings.h"
#include "combined/CombinedSettingsView.h"
#include "network/NetworkSettings.h"
#include "network/NetworkSettingsView.h"
#include "settings/GlobalSettings.h"
#include "settings/GlobalSettingsView.h"
#include "system/CPUSettings.h"
#include "system/CPUSettingsView.h"
#include "system/GPUSettings.h"
#include "system/GPUSettingsView.h"
#include "system/MemorySettings.h"
#include "system/MemorySettingsView.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicSettingsView.h"
#include "usage/codex/CodexSettings.h"
#include "usage/codex/CodexSettingsView.h"

namespace SettingsCatalog {

namespace {

// Every factory takes the context, used or not, so that all of them fit the PaneFactory pointer
// type; each call returns a new parentless widget.
QWidget* generalPane(const PaneContext&) { return new GeneralSettingsView; }
QWidget* globalPane(const PaneContext&) { return new GlobalSettingsView(GlobalSettings::shared()); }
QWidget* networkPane(const PaneContext&) { return new NetworkSettingsView(NetworkSettings::shared()); }
QWidget* cpuPane(const PaneContext&) { return new CPUSettingsView(CPUSettings::shared()); }
QWidget* memoryPane(const PaneContext&) { return new MemorySettingsView(MemorySettings::shared()); }
QWidget* gpuPane(const PaneContext&) { return new GPUSettingsView(GPUSettings::shared()); }
// The microphone flag only sets the pane's starting state; it is read once, while groups() runs.
QWidget* audioPane(const PaneContext& c)
{
    return new AudioSpectrumSettingsView(AudioSpectrumSettings::shared(), c.micAuthorized);
}
QWidget* levelsPane(const PaneContext& c) { return new LevelsSettingsView(LevelsSettings::shared(), c.micAuthorized); }
QWidget* musicianPane(const PaneContext& c)
{
    return new MusicianSettingsView(MusicianSettings::shared(), c.micAuthorized);
}
QWidget* humPane(const PaneContext& c) { return new HumSettingsView(HumSettings::shared(), c.micAuthorized); }
QWidget* anthropicPane(const PaneContext&) { return new AnthropicSettingsView(AnthropicSettings::shared()); }
QWidget* codexPane(const PaneContext&) { return new CodexSettingsView(CodexSettings::shared()); }
QWidget* combinedPane(const PaneContext&) { return new CombinedSettingsView(CombinedSettings::shared()); }

// One row per panel, groups in order. The pane column is where each module's
// pane is plugged in.
constexpr Entry table[] = {
    {"g.app", nullptr, "general", "General", "gearshape", &generalPane, false},
    {"g.app", nullptr, "global", "Global Settings", "paintpalette", &globalPane, false},
    {"g.hardware", "Hardware", "network", "Network", "network", &networkPane, false},
    {"g.hardware", "Hardware", "cpu", "CPU", "cpu", &cpuPane, false},
    {"g.hardware", "Hardware", "memory", "Memory", "memorychip", &memoryPane, false},
    {"g.hardware", "Hardware", "gpu", "GPU", "cpu.fill", &gpuPane, false},
    {"g.audio", "Audio", "audio", "Spectrum", "waveform", &audioPane, true},
    {"g.audio", "Audio", "levels", "Levels", "speaker.wave.2", &levelsPane, true},
    {"g.audio", "Audio", "musician", "Musician", "tuningfork", &musicianPane, true},
    {"g.audio", "Audio", "hum", "Hum Hunter", "waveform.path", &humPane, true},
    {"g.ai", "AI", "anthropic", "Claude", "sparkles", &anthropicPane, false},
    {"g.ai", "AI", "codex", "Codex", "chevron.left.forwardslash.chevron.right", &codexPane, false},
    {"g.combined", nullptr, "combined", "Combined", "rectangle.3.group", &combinedPane, false},
};

} // namespace

// The span views the static table directly, so it stays valid for the whole run and keeps display
// order.
std::span<const Entry> entries() { return table; }

std::vector<SettingsGroup> groups()
{
    std::vector<SettingsGroup> result;
    for (const Entry& e : table) {
        const QString groupId = QString::fromLatin1(e.groupId);
        // Grouping relies on a group's rows being adjacent: a group id that reappeared after
        // another group would start a second group with the same id instead of joining the first.
        if (result.empty() || result.back().id != groupId) {
            SettingsGroup group;
            group.id = groupId;
            // The heading comes from the row that opens the group; header values on later rows of
            // that group are never read.
            if (e.header)
                group.header = QString::fromUtf8(e.header);
            result.push_back(std::move(group));
        }
        PaneContext context;
        // The permission query runs once per microphone row, so four times for the current table,
        // and never for rows without a factory.
        if (e.pane && e.usesMic)
            context.micAuthorized = MicPermission::authorizationStatus() == MicPermission::Status::authorized;
        SettingsPanel panel;
        panel.id = QString::fromLatin1(e.id);
        panel.title = QString::fromUtf8(e.title);
        panel.systemImage = QString::fromLatin1(e.symbol);
        // A null factory leaves content empty, and the root view then shows a blank page for that
        // panel.
        if (e.pane)
            panel.content.reset(e.pane(context));
        result.back().panels.push_back(std::move(panel));
    }
    return result;
}

} // namespace SettingsCatalog
