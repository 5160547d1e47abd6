#include "app/DockIcon.h"

#include "platform/ActivationPolicy.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsWindowController.h"

void DockIcon::apply()
{
    const bool regular = UserDefaults::standard().boolValue(QStringLiteral("app.showDock"))
        || SettingsWindowController::shared().isOpen();
    ActivationPolicy::shared().set(regular ? ActivationPolicyKind::Regular : ActivationPolicyKind::Accessory);
}
