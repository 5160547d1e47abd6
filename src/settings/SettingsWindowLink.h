#pragma once
// How code below the application reaches the one settings window. The window
// is composed in app/ (catalog, sidebar, module manager), which installs these
// two calls; until it has, opening does nothing and there is no window.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace SettingsWindowLink {

void install(std::function<void(std::optional<QString>)> show, std::function<QWidget*()> window);

// Opens the window on `panel` (none: the panel selected last).
void show(std::optional<QString> panel);
// The window once created (save/open panels and alerts attach to it).
QWidget* window();

} // namespace SettingsWindowLink
