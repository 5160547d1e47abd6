#pragma once
// The settings window's catalog: thirteen panels in five groups, each with
// its id, title, symbol and pane.
//
// Adding a module's pane is one line: set the `pane` column of its row in the
// table in SettingsCatalog.cpp to a factory, e.g.
//     [](const SettingsCatalog::PaneContext&) -> QWidget* { return new GPUSettingsView(GPUSettings::shared()); }
// A row whose factory is null shows an empty detail area. The audio rows are
// marked `usesMic`: their factory receives the microphone flag, read once per
// pane while the catalog is built.

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <span>
#include <vector>

struct SettingsPanel {
    QString id;          // a module id of the registry, "general" or "global"
    QString title;       // text of the sidebar row
    QString systemImage; // symbol shown before the title
    std::unique_ptr<QWidget> content; // the pane; null while the pane does not exist yet
};

struct SettingsGroup {
    QString id;
    std::optional<QString> header; // heading above the group; none: no heading
    std::vector<SettingsPanel> panels;
};

namespace SettingsCatalog {

struct PaneContext {
    // The audio panes' initial microphone flag: access authorised right now.
    bool micAuthorized = false;
};
using PaneFactory = QWidget* (*)(const PaneContext&);

struct Entry {
    const char* groupId;
    const char* header; // null: no heading
    const char* id;
    const char* title;
    const char* symbol;
    PaneFactory pane; // null: the pane does not exist yet
    bool usesMic;
};

// The table, in display order.
std::span<const Entry> entries();

// The five groups with fresh panes (creating the shared settings objects
// they are built on).
std::vector<SettingsGroup> groups();

} // namespace SettingsCatalog
