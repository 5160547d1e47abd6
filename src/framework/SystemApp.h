#pragma once
// Opens things in the desktop's own applications: a URL in its default
// handler, or the system monitor, optionally on a chosen tab.

#include <QString>

namespace SystemApp {

// Raw values are the tab numbers the callers use; 4 (not 2) is the network tab.
enum class ActivityTab : int { cpu = 0, memory = 1, network = 4 };

// A string that is not a URL with a scheme is ignored.
void openURL(const QString& string);

// Writes the tab the monitor opens on, waits for that write to be stored, then
// opens the monitor. The programs are looked up on PATH at call time:
// gnome-system-monitor (tab through gsettings), else plasma-systemmonitor, else
// nothing. Returns at once; failures are not reported.
void openActivityMonitor(ActivityTab tab);
void openActivityMonitor();

} // namespace SystemApp
