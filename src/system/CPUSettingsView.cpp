/*
 * Builds the processor settings pane: toggles and a label field in a "Status Strip" section, an
 * optional efficiency colour row and the appearance section. User edits write straight to
 * CPUSettings. Any change to these or the global settings calls refresh(), which copies the stored
 * values back into the controls.
 */
#include "system/CPUSettingsView.h"

#include "settings/AppearanceOverrideSection.h"
#include "settings/GlobalSettings.h"
#include "settings/IntervalOptions.h"
#include "settings/OverrideColorRow.h"
#include "settings/ToggleSwitch.h"
#include "system/CPUSettings.h"
#include "system/LabelSettingsView.h"

#include <functional>

CPUSettingsView::CPUSettingsView(CPUSettings& settings)
    : CPUSettingsView(settings, CoreLayout::counts(), GlobalSettings::shared())
{
}

CPUSettingsView::CPUSettingsView(CPUSettings& settings, CoreLayout::Counts layout, GlobalSettings& global,
                                 QWidget* parent)
    : SettingsForm(parent), settings_(settings)
{
    CPUSettings* s = &settings;
    menuBar_ = addSection(QStringLiteral("Status Strip"));

    // Each toggle shows its title as the row title and as the switch's accessible name, and passes
    // its state to the given setter.
    auto addToggle = [this](const QString& title, void (CPUSettings::*setter)(bool)) {
        auto* sw = new ToggleSwitch(title);
        menuBar_->addRow(title, sw);
        // std::invoke rather than (settings_.*setter)(on): GCC 12's vptr check
        // in the sanitizer build reads the wrong object for that form in a lambda.
        connect(sw, &ToggleSwitch::toggled, this, [this, setter](bool on) { std::invoke(setter, settings_, on); });
        return sw;
    };
    singleBar_ = addToggle(QStringLiteral("Single Bar"), &CPUSettings::setShowSingleBar);
    perCore_ = addToggle(QStringLiteral("Per-Core Bars"), &CPUSettings::setShowPerCoreBars);
    // On machines without both kinds of cores, split_ stays null and refresh() skips it.
    if (layout.canSplit())
        split_ = addToggle(QStringLiteral("Split Performance / Efficiency Cores"), &CPUSettings::setSplitCores);
    graph_ = addToggle(QStringLiteral("CPU Graph"), &CPUSettings::setShowGraph);

    // The label field writes each edited text to the settings.
    label_ = LabelSettingsView::addLabelField(menuBar_, [s](const QString& text) { s->setLabel(text); });

    // The colour row gets a fallback to show when unset; the same foreground is passed twice.
    if (layout.canSplit()) {
        // While off, the row says the efficiency cores use the foreground colour.
        efficiencyColorRow_ = new OverrideColorRow(
            QStringLiteral("Efficiency Core Color"),
            {[s] { return s->ecoreColorHexOverride(); }, [s](const auto& v) { s->setEcoreColorHexOverride(v); }},
            [s] { return s->effForeground(); }, [s] { return s->effForeground(); }, QStringLiteral("Foreground"));
    }
    // The efficiency row, null when there is no split, is handed to the appearance section.
    appearance_ = new AppearanceOverrideSection(settings, global, true, true, IntervalOptions::values(),
                                                efficiencyColorRow_);
    addBlock(appearance_);

    // Watching both sources keeps the pane current when changes come from elsewhere, such as a
    // global appearance edit.
    connect(&settings, &CPUSettings::changed, this, &CPUSettingsView::refresh);
    connect(&global, &GlobalSettings::changed, this, &CPUSettingsView::refresh);
    refresh();
}

void CPUSettingsView::refresh()
{
    // Silent updates keep refresh from emitting toggled() and writing the same values back into
    // the settings.
    singleBar_->setCheckedSilently(settings_.showSingleBar());
    perCore_->setCheckedSilently(settings_.showPerCoreBars());
    if (split_) {
        split_->setCheckedSilently(settings_.splitCores());
        // The split toggle is only active while per-core bars are shown, since the split affects
        // only those bars.
        split_->setEnabled(settings_.showPerCoreBars());
    }
    graph_->setCheckedSilently(settings_.showGraph());
    LabelSettingsView::showLabel(label_, settings_.label());
    if (efficiencyColorRow_)
        efficiencyColorRow_->refresh();
}
