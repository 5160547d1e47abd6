#pragma once
// Starting the application at login. The state lives in the desktop's
// autostart entry, not in the defaults.

#include <QString>

class AutostartEntry;

namespace LoginItem {

// Makes the login registration match enabled. True when it now matches (or
// already did); false when the change failed, after one line in the system log.
bool apply(bool enabled);
bool apply(bool enabled, const AutostartEntry& entry);

// The registration as the autostart entry has it right now.
bool isEnabled();

} // namespace LoginItem
