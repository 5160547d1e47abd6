/*
 * Keeps the desktop's autostart registration in step with a wanted on/off value: nothing happens
 * when it already matches, and a failed change logs one line and returns false.
 */
#include "app/LoginItem.h"

#include "platform/AutostartEntry.h"
#include "platform/SystemLog.h"

namespace LoginItem {

bool apply(bool enabled)
{
    return apply(enabled, AutostartEntry());
}

bool apply(bool enabled, const AutostartEntry& entry)
{
    const bool isOn = entry.status() == AutostartEntry::Status::enabled;
    if (enabled == isOn)
        return true;
    // Only the call for the needed direction runs; a returned error string means the change
    // failed.
    const std::optional<QString> error = enabled ? entry.registerItem() : entry.unregisterItem();
    if (error) {
        SystemLog::write(QStringLiteral("zorvat: Launch at Login change failed: ") + *error);
        return false;
    }
    return true;
}

bool isEnabled()
{
    return AutostartEntry().status() == AutostartEntry::Status::enabled;
}

} // namespace LoginItem
