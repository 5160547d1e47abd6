/*
 * Builds the global settings pane as sections of rows, each control bound to a GlobalSettings
 * getter and setter. Controls write through to GlobalSettings. Its changed signal calls refresh(),
 * which pushes the stored values back into every control, so the pane shows what was stored,
 * including a clamped label size. The text colour picker is hidden while the automatic text toggle
 * is on.
 */
#include "settings/GlobalSettingsView.h"

#include "settings/GlobalSettings.h"
#include "settings/HexColorPicker.h"
#include "settings/IntervalPicker.h"
#include "settings/Stepper.h"
#include "settings/ToggleSwitch.h"

#include <QLabel>

#include <cmath>

GlobalSettingsView::GlobalSettingsView(GlobalSettings& settings, QWidget* parent)
    : SettingsForm(parent), settings_(settings)
{
    // The lambdas capture this pointer, so the settings object must outlive the view.
    GlobalSettings* s = &settings;

    FormSection* colors = addSection(QStringLiteral("Colors"));
    foreground_ = new HexColorPicker(QStringLiteral("Foreground Color"),
                                     {[s] { return s->foregroundHex(); }, [s](const QString& v) { s->setForegroundHex(v); }},
                                     DynamicColor::system(SystemColorName::Green));
    colors->addRow(foreground_);
    background_ = new HexColorPicker(QStringLiteral("Background Color"),
                                     {[s] { return s->backgroundHex(); }, [s](const QString& v) { s->setBackgroundHex(v); }},
                                     QColor(0, 0, 0));
    colors->addRow(background_);
    autoText_ = new ToggleSwitch(QStringLiteral("Automatic Text Color"));
    colors->addRow(QStringLiteral("Automatic Text Color"), autoText_);
    // Turning the switch on stores "auto"; turning it off stores an opaque white colour string
    // that the text picker then edits.
    connect(autoText_, &ToggleSwitch::toggled, this, [s](bool on) {
        // Off starts from white, the colour string NSColor.white would give.
        s->setTextHex(on ? QStringLiteral("auto") : QStringLiteral("#FFFFFFFF"));
    });
    text_ = new HexColorPicker(QStringLiteral("Text Color"),
                               {[s] { return s->textHex(); }, [s](const QString& v) { s->setTextHex(v); }},
                               QColor(255, 255, 255));
    colors->addRow(text_);

    FormSection* rendering = addSection(QStringLiteral("Rendering"));
    monochrome_ = new ToggleSwitch(QStringLiteral("Monochrome"));
    rendering->addRow(QStringLiteral("Monochrome"), monochrome_);
    connect(monochrome_, &ToggleSwitch::toggled, this, [s](bool on) { s->setMonochrome(on); });

    FormSection* labels = addSection(QStringLiteral("Labels"));
    // The stepper runs from 4 to 9 in steps of 1, the same bounds setLabelSize clamps to.
    labelSize_ = new Stepper(
        [](double v) {
            // The whole points of the size, as stored (6.5 reads 6).
            return QStringLiteral("Label Size: %1 pt").arg(static_cast<long long>(std::trunc(v)));
        },
        4, 9, 1, {[s] { return s->labelSize(); }, [s](const double& v) { s->setLabelSize(v); }});
    labels->addRow(labelSize_);

    FormSection* refreshSection = addSection(QStringLiteral("Refresh Interval"));
    interval_ = new IntervalPicker(QStringLiteral("Refresh every"),
                                   {[s] { return s->updateInterval(); }, [s](const double& v) { s->setUpdateInterval(v); }});
    refreshSection->addRow(interval_);

    FormSection* note = addSection();
    footnote_ = new QLabel(QStringLiteral(
        "These defaults apply to every status-strip item. Each item can override any of them on its own settings "
        "screen; item settings take precedence."));
    footnote_->setWordWrap(true);
    footnote_->setFont(captionFont());
    setSecondary(footnote_, true);
    note->addRow(footnote_);

    connect(&settings, &GlobalSettings::changed, this, &GlobalSettingsView::refresh);
    // One refresh at the end makes the controls show the stored values before any change arrives.
    refresh();
}

void GlobalSettingsView::refresh()
{
    foreground_->refresh();
    background_->refresh();
    // The switch shows whether the stored text string is exactly "auto", and the picker appears
    // only when a colour is set instead.
    const bool automatic = settings_.textHex() == QStringLiteral("auto");
    autoText_->setCheckedSilently(automatic);
    text_->setVisible(!automatic);
    text_->refresh();
    // Monochrome is mirrored the same way as the automatic text switch.
    monochrome_->setCheckedSilently(settings_.monochrome());
    // The stepper and interval picker re-read their bindings, so clamped or reloaded values
    // replace what the control held.
    labelSize_->refresh();
    interval_->refresh();
}
