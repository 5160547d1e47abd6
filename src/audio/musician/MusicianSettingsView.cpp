/*
 * Builds the musician pane: a mode section, a tuner section, a status-strip section and the
 * inherited appearance section, all kept in step with MusicianSettings. Moving a control writes
 * straight to the settings through a lambda that holds the settings pointer. The settings' changed
 * signal then calls refresh(), which redraws every control from the stored values. refresh() sets
 * the picker and sliders without emitting signals, so redrawing never writes back. The microphone
 * row shows only in tuner mode without microphone access, and the tuner section shows only in
 * tuner mode.
 */
#include "audio/musician/MusicianSettingsView.h"

#include "audio/musician/MusicianSettings.h"
#include "settings/GlobalSettings.h"
#include "system/LabelSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString explanationText(MusicianMode mode)
{
    return mode == MusicianMode::key
               ? QStringLiteral("Detects the musical key of whatever is playing through your system output.")
               : QStringLiteral("A chromatic tuner: play a note into the mic and it shows the nearest note and how "
                                "many cents sharp or flat you are.");
}

QLabel* rowTitle(const QString& text)
{
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("rowTitle"));
    return title;
}

// Sets a slider without telling its owner.
void setSilently(QSlider* slider, int value)
{
    // blockSignals() returns the earlier state, and that state is restored rather than forced to
    // false, so a slider its caller had already blocked stays blocked.
    const bool blocked = slider->blockSignals(true);
    slider->setValue(value);
    slider->blockSignals(blocked);
}

} // namespace

MusicianSettingsView::MusicianSettingsView(MusicianSettings& settings, bool micAuthorized)
    : MusicianSettingsView(settings, micAuthorized, GlobalSettings::shared())
{
}

MusicianSettingsView::MusicianSettingsView(MusicianSettings& settings, bool micAuthorized, GlobalSettings& global,
                                           QWidget* parent)
    : AudioSettingsView(settings, micAuthorized, parent), settings_(settings)
{
    // The lambdas below capture this pointer by value, so the settings object must outlive the
    // controls that call them.
    MusicianSettings* s = &settings;

    modeSection_ = addSection(QStringLiteral("Mode"));
    QStringList captions;
    for (MusicianMode m : MusicianSettings::modes)
        captions << MusicianSettings::modeCaption(m);
    mode_ = addModePicker(modeSection_, QStringLiteral("Mode"), captions,
                          [s](int i) { s->setMode(MusicianSettings::modes[std::size_t(i)]); });
    // Starts empty; refresh() fills it with the current mode's text.
    explanation_ = caption(QString());
    modeSection_->addRow(explanation_);
    micRow_ = addMicRow(modeSection_);

    tuner_ = addSection(QStringLiteral("Tuner"));
    auto* stabilityBlock = new QWidget;
    auto* stabilityColumn = new QVBoxLayout(stabilityBlock);
    stabilityColumn->setContentsMargins(0, 0, 0, 0);
    stabilityColumn->setSpacing(4);
    auto* stabilityRow = new QHBoxLayout;
    stabilityRow->addWidget(rowTitle(QStringLiteral("Stability")));
    QLabel* responsive = caption(QStringLiteral("Responsive"));
    responsive->setWordWrap(false);
    stabilityRow->addWidget(responsive);
    stability_ = new QSlider(Qt::Horizontal);
    stability_->setAccessibleName(QStringLiteral("Stability"));
    // The slider runs 0 to stabilityScale for stored stability 0 to 1. For example, slider
    // position 500 stores 500 / 1000 = 0.5.
    stability_->setRange(0, stabilityScale);
    stabilityRow->addWidget(stability_, 1);
    QLabel* steady = caption(QStringLiteral("Steady"));
    steady->setWordWrap(false);
    stabilityRow->addWidget(steady);
    stabilityColumn->addLayout(stabilityRow);
    stabilityColumn->addWidget(caption(QStringLiteral(
        "Dials down sensitivity: higher ignores quiet/noisy input and holds a note before jumping, so the reading "
        "stops bouncing. Lower reacts faster.")));
    tuner_->addRow(stabilityBlock);
    connect(stability_, &QSlider::valueChanged, this, [s](int v) { s->setStability(double(v) / stabilityScale); });

    auto* toleranceRow = new QWidget;
    auto* row = new QHBoxLayout(toleranceRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rowTitle(QStringLiteral("In-Tune Tolerance")));
    tolerance_ = new QSlider(Qt::Horizontal);
    tolerance_->setAccessibleName(QStringLiteral("In-Tune Tolerance"));
    // Whole cents from 1 to 15. A fractional stored tolerance stays in the settings until the
    // slider is moved, because only valueChanged writes it back.
    tolerance_->setRange(1, 15);
    tolerance_->setSingleStep(1);
    tolerance_->setPageStep(1);
    row->addWidget(tolerance_, 1);
    toleranceLabel_ = new QLabel;
    toleranceLabel_->setFont(QFont(QStringLiteral("DejaVu Sans"), toleranceLabel_->font().pointSize()));
    setSecondary(toleranceLabel_, true);
    row->addWidget(toleranceLabel_);
    tuner_->addRow(toleranceRow);
    connect(tolerance_, &QSlider::valueChanged, this, [s](int v) { s->setInTuneCents(v); });
    tuner_->addRow(caption(
        QStringLiteral("How close (in cents) counts as in tune \u2014 the note turns green inside this band.")));

    menuBar_ = addSection(QStringLiteral("Status Strip"));
    label_ = LabelSettingsView::addLabelField(menuBar_, [s](const QString& text) { s->setLabel(text); });

    addAppearanceSection(global);

    // Every settings change, including those this pane makes itself, leads to a full refresh. That
    // is how the tolerance label follows its slider.
    connect(&settings, &MusicianSettings::changed, this, &MusicianSettingsView::refresh);
    refresh();
}

QString MusicianSettingsView::toleranceText(double cents)
{
    // Truncates before printing with %.0f, so 7.9 shows as "± 7¢" while refresh() rounds the
    // slider to 8.
    return QStringLiteral("\u00B1 ") + QString::asprintf("%.0f", std::trunc(cents)) + QStringLiteral("\u00A2");
}

void MusicianSettingsView::refresh()
{
    const MusicianMode mode = settings_.mode();
    const bool tuner = mode == MusicianMode::tuner;
    mode_->setCurrentSilently(tuner ? 0 : 1);
    explanation_->setText(explanationText(mode));
    // Only the tuner uses the microphone, so the access row appears in tuner mode, and only while
    // access is missing.
    micRow_->setVisible(tuner && !micAuthorized());
    tuner_->setVisible(tuner);

    // Clamping applies to the display only: a stored 1.7 puts the slider at 1000 and -0.2 puts it
    // at 0, and the stored values are left as they are.
    setSilently(stability_, int(std::lround(std::clamp(settings_.stability(), 0.0, 1.0) * stabilityScale)));
    // The slider shows the tolerance clamped to 1–15, but the label below shows the unclamped
    // value truncated. A stored 20 therefore shows the slider at 15 and the label "± 20¢".
    setSilently(tolerance_, int(std::lround(std::clamp(settings_.inTuneCents(), 1.0, 15.0))));
    toleranceLabel_->setText(toleranceText(settings_.inTuneCents()));
    LabelSettingsView::showLabel(label_, settings_.label());
}
