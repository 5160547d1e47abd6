/*
 * Gives LabelSettingsView a binding that reads and writes the label of the given GPUSettings. The
 * one-argument form takes the shared global settings.
 */
#include "system/GPUSettingsView.h"

#include "settings/GlobalSettings.h"
#include "system/GPUSettings.h"

GPUSettingsView::GPUSettingsView(GPUSettings& settings)
    : GPUSettingsView(settings, GlobalSettings::shared())
{
}

GPUSettingsView::GPUSettingsView(GPUSettings& settings, GlobalSettings& global, QWidget* parent)
    : LabelSettingsView(settings,
                        {[s = &settings] { return s->label(); }, [s = &settings](const QString& v) { s->setLabel(v); }},
                        global, parent)
{
}
