/*
 * Builds the hum finder's settings pane and keeps it in step with HumSettings. The slider and the
 * label field write straight into the settings, and every changed signal runs refresh, which reads
 * the stored values back into the widgets. The slider works in integer steps, which stepsFor and
 * the slider handler convert to and from the prominence value.
 */
#include "audio/hum/HumSettingsView.h"

#include "audio/hum/HumSettings.h"
#include "settings/GlobalSettings.h"
#include "system/LabelSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// Maps a prominence to a slider step, clamped to 2…15 and rounded to the nearest half: 5.0 gives
// (5 − 2) / 0.5 = 6, 5.3 gives lround(6.6) = 7, 1.0 gives 0, 20 gives 26, and a NaN gives 0.
int stepsFor(double value)
{
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(value, HumSettingsView::sensitivityMin, HumSettingsView::sensitivityMax);
    return int(std::lround((clamped - HumSettingsView::sensitivityMin) / HumSettingsView::sensitivityStep));
}

} // namespace

HumSettingsView::HumSettingsView(HumSettings& settings, bool micAuthorized)
    : HumSettingsView(settings, micAuthorized, GlobalSettings::shared())
{
}

HumSettingsView::HumSettingsView(HumSettings& settings, bool micAuthorized, GlobalSettings& global, QWidget* parent)
    : AudioSettingsView(settings, micAuthorized, parent), settings_(settings)
{
    HumSettings* s = &settings;

    micSection_ = addSection();
    addMicRow(micSection_);

    detection_ = addSection(QStringLiteral("Detection"));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Sensitivity"));
    title->setObjectName(QStringLiteral("rowTitle"));
    line->addWidget(title);
    sensitivity_ = new QSlider(Qt::Horizontal);
    sensitivity_->setAccessibleName(QStringLiteral("Sensitivity"));
    // stepsFor(15) is 26, so the slider has 27 positions.
    sensitivity_->setRange(0, stepsFor(sensitivityMax));
    sensitivity_->setSingleStep(1);
    sensitivity_->setPageStep(2);
    line->addWidget(sensitivity_, 1);
    sensitivityLabel_ = new QLabel;
    // Digits of equal width, as the musician pane's tolerance.
    sensitivityLabel_->setFont(QFont(QStringLiteral("DejaVu Sans"), sensitivityLabel_->font().pointSize()));
    setSecondary(sensitivityLabel_, true);
    line->addWidget(sensitivityLabel_);
    detection_->addRow(row);
    connect(sensitivity_, &QSlider::valueChanged, this,
            [s](int steps) { s->setMinProminence(sensitivityMin + steps * sensitivityStep); });
    detection_->addRow(caption(QStringLiteral("How sharply the hum must stand out from background noise before it's "
                                              "reported. Lower is more sensitive.")));

    menuBar_ = addSection(QStringLiteral("Status Strip"));
    label_ = LabelSettingsView::addLabelField(menuBar_, [s](const QString& text) { s->setLabel(text); });

    addAppearanceSection(global);

    connect(&settings, &HumSettings::changed, this, &HumSettingsView::refresh);
    refresh();
}

QString HumSettingsView::sensitivityText(double value)
{
    return QString::asprintf("%.1f", value) + QStringLiteral("\u00D7");
}

void HumSettingsView::refresh()
{
    // The microphone row shows only while access is missing, and micAccessChanged also lands here.
    micSection_->setVisible(!micAuthorized());
    // Signals are blocked so that showing a stored value such as 5.3 (step 7) does not write the
    // rounded 5.5 back through the slider handler.
    const bool blocked = sensitivity_->blockSignals(true);
    sensitivity_->setValue(stepsFor(settings_.minProminence()));
    sensitivity_->blockSignals(blocked);
    sensitivityLabel_->setText(sensitivityText(settings_.minProminence()));
    LabelSettingsView::showLabel(label_, settings_.label());
}
