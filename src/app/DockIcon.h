#pragma once
// The Dock-icon rule: regular (the settings window shows in the task bar)
// when "app.showDock" is on or the settings window is open, else accessory
// (the strip alone).

namespace DockIcon {
void apply();
} // namespace DockIcon
