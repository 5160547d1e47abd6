/*
 * Builds the memory settings pane by handing LabelSettingsView a getter and setter over
 * MemorySettings' label; the one-argument form uses the shared global settings.
 */
#include "system/MemorySettingsView.h"

#include "settings/GlobalSettings.h"
#include "system/MemorySettings.h"

MemorySettingsView::MemorySettingsView(MemorySettings& settings)
    : MemorySettingsView(settings, GlobalSettings::shared())
{
}

MemorySettingsView::MemorySettingsView(MemorySettings& settings, GlobalSettings& global, QWidget* parent)
    : LabelSettingsView(settings,
                        {[s = &settings] { return s->label(); }, [s = &settings](const QString& v) { s->setLabel(v); }},
                        global, parent)
{
}
