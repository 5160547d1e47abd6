/*
 * Turns on the regular activation policy when the show-in-taskbar setting is on or the settings
 * window is open, and accessory otherwise.
 */
#include "app/DockIcon.h"

#include "app/SettingsWindowController.h"
#include "platform/ActivationPolicy.h"
#include "platform/UserDefaults.h"

void DockIcon::apply()
{
    const bool regular = UserDefaults::standard().boolValue(QStringLiteral("app.showDock"))
        || SettingsWindowController::shared().isOpen();
    ActivationPolicy::shared().set(regular ? ActivationPolicyKind::Regular : ActivationPolicyKind::Accessory);
}
