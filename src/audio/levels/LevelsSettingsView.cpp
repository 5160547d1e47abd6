/*
 * Builds the levels settings pane from base-class sections. Each control writes straight into
 * LevelsSettings, and the settings' changed signal calls refresh. refresh pushes the stored values
 * back into the controls through silent setters or blocked signals, so redrawing a control does
 * not write the value again. Mode decides what shows: the explanation text, the microphone row
 * (room level without access) and the calibration section (room level only).
 */
#include "audio/levels/LevelsSettingsView.h"

#include "audio/levels/LevelsSettings.h"
#include "settings/GlobalSettings.h"
#include "settings/ToggleSwitch.h"
#include "system/LabelSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <cmath>

namespace {

QString explanationText(LevelsMode mode)
{
    // Room level gets the uncalibrated microphone text, and every other mode gets the loudness
    // text.
    return mode == LevelsMode::spl
               ? QStringLiteral("Approximate room sound level from the microphone. Uncalibrated \u2014 use it for "
                                "relative quiet/loud, not exact dB.")
               : QStringLiteral("Broadcast-standard loudness of your system audio output. Aim for \u221216 to "
                                "\u221214 LUFS for streaming.");
}

} // namespace

LevelsSettingsView::LevelsSettingsView(LevelsSettings& settings, bool micAuthorized)
    : LevelsSettingsView(settings, micAuthorized, GlobalSettings::shared())
{
}

LevelsSettingsView::LevelsSettingsView(LevelsSettings& settings, bool micAuthorized, GlobalSettings& global,
                                       QWidget* parent)
    : AudioSettingsView(settings, micAuthorized, parent), settings_(settings)
{
    LevelsSettings* s = &settings;

    meter_ = addSection(QStringLiteral("Meter"));
    QStringList captions;
    for (LevelsMode m : LevelsSettings::modes)
        captions << LevelsSettings::modeCaption(m);
    // The picker's index indexes LevelsSettings::modes, so index 0 is loudness and 1 is room
    // level; refresh relies on the same order.
    mode_ = addModePicker(meter_, QStringLiteral("Mode"), captions,
                          [s](int i) { s->setMode(LevelsSettings::modes[std::size_t(i)]); },
                          PickerPlacement::belowTitle);
    explanation_ = caption(QString());
    meter_->addRow(explanation_);
    micRow_ = addMicRow(meter_);

    calibration_ = addSection(QStringLiteral("Calibration"));
    auto* offsetRow = new QWidget;
    auto* row = new QHBoxLayout(offsetRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("SPL Offset"));
    title->setObjectName(QStringLiteral("rowTitle"));
    offset_ = new QSlider(Qt::Horizontal);
    offset_->setAccessibleName(QStringLiteral("SPL Offset"));
    // The slider counts in hundredths of a decibel, so 70…130 dB maps to 7000…13000 and a position
    // of 9850 stores 98.5.
    offset_->setRange(70 * sliderScale, 130 * sliderScale);
    offsetLabel_ = new QLabel;
    offsetLabel_->setFont(QFont(QStringLiteral("DejaVu Sans"), offsetLabel_->font().pointSize()));
    setSecondary(offsetLabel_, true);
    row->addWidget(title);
    row->addWidget(offset_, 1);
    row->addWidget(offsetLabel_);
    calibration_->addRow(offsetRow);
    connect(offset_, &QSlider::valueChanged, this, [this, s](int v) {
        if (!offset_->signalsBlocked())
            s->setSplOffsetDb(double(v) / sliderScale);
    });
    calibration_->addRow(caption(QStringLiteral(
        "Raise or lower to match a known reference (e.g. a phone SPL app). Higher reads louder.")));

    menuBar_ = addSection(QStringLiteral("Status Strip"));
    showValue_ = new ToggleSwitch(QStringLiteral("Show Numeric Value"));
    menuBar_->addRow(QStringLiteral("Show Numeric Value"), showValue_);
    connect(showValue_, &ToggleSwitch::toggled, this, [s](bool on) { s->setShowValue(on); });
    label_ = LabelSettingsView::addLabelField(menuBar_, [s](const QString& text) { s->setLabel(text); });

    addAppearanceSection(global);

    // Keeps the pane in step when the settings change from anywhere, including this pane's own
    // writes.
    connect(&settings, &LevelsSettings::changed, this, &LevelsSettingsView::refresh);
    refresh();
}

QString LevelsSettingsView::offsetText(double offsetDb)
{
    // Cut toward zero, as the whole number of a slider value; any finite
    // stored value shows (the loader turns a non-finite one into the default).
    return QString::asprintf("%.0f dB", std::trunc(offsetDb));
}

void LevelsSettingsView::refresh()
{
    const LevelsMode mode = settings_.mode();
    const bool room = mode == LevelsMode::spl;
    mode_->setCurrentSilently(room ? 1 : 0);
    explanation_->setText(explanationText(mode));
    // Shown only in room level mode while access is missing, so loudness mode never asks for the
    // microphone.
    micRow_->setVisible(room && !micAuthorized());
    calibration_->setVisible(room);

    const double offset = settings_.splOffsetDb();
    // The earlier blocked state is saved and put back so an outer blockSignals is not undone.
    const bool blocked = offset_->blockSignals(true);
    // The stored value is clamped only for the slider. A stored 142.3 puts the slider at 13000
    // while the label still reads "142 dB".
    offset_->setValue(int(std::lround(std::clamp(offset, 70.0, 130.0) * sliderScale)));
    offset_->blockSignals(blocked);
    offsetLabel_->setText(offsetText(offset));

    showValue_->setCheckedSilently(settings_.showValue());
    LabelSettingsView::showLabel(label_, settings_.label());
}
