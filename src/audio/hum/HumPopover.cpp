/*
 * Builds the hum finder's popover body inside AudioPopover's frame. It adds four parts to the
 * readings column in order: the frequency and note row, the tone and mask buttons, a level slider
 * row, and an explanation line. The constructor only wires the widgets; every shown value comes
 * from refreshReadings(), which reads HumViewModel for the hum, note, source and playing states,
 * and HumSettings for the anti level. The slider writes the level straight into the settings, and
 * refreshReadings sets the slider's position with signals blocked. The two buttons only call the
 * callbacks they were given.
 */
#include "audio/hum/HumPopover.h"

#include "audio/hum/HumSettings.h"
#include "audio/hum/HumViewModel.h"
#include "platform/Symbols.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using SystemPopoverParts::styledLabel;

namespace {

// Both buttons share font size 11 and 12-pixel icons. Their object names let them be looked up by
// name.
QPushButton* symbolButton(const char* objectName)
{
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFont(AudioPopover::font(11));
    button->setIconSize(QSize(12, 12));
    return button;
}

// Sets a button's symbol and title, leaving it alone when they stand.
void setForm(QPushButton* button, const QString& symbol, const QString& title)
{
    // The symbol name is kept in a dynamic property so the next call can compare it. When both
    // text and symbol match, the call skips setText and does not rebuild the icon.
    if (button->text() == title && button->property("symbol").toString() == symbol)
        return;
    button->setText(title);
    button->setIcon(Symbols::icon(symbol));
    button->setProperty("symbol", symbol);
}

} // namespace

// Hands AudioPopover kWidth, a fixed 110, and the sentence shown without access. The callbacks are
// moved into the click handlers; an empty one makes its button do nothing.
HumPopover::HumPopover(HumViewModel& model, HumSettings& settings, std::function<void()> onTone,
                       std::function<void()> onMask, std::function<void()> onOpenSettings, QWidget* parent)
    : AudioPopover(model, settings, {kWidth, 110, QStringLiteral("Hum Hunter needs microphone access.")},
                   std::move(onOpenSettings), parent)
    , model_(model)
    , settings_(settings)
{
    QVBoxLayout* column = addReadings(10);

    auto* freqRow = new QHBoxLayout;
    freqRow->setSpacing(8);
    freq_ = new QLabel;
    freq_->setObjectName(QStringLiteral("frequency"));
    QFont big = font(30, QFont::DemiBold, true);
    freq_->setFont(big);
    note_ = styledLabel(QString(), 13, QFont::Normal, SystemColorName::SecondaryLabel);
    note_->setObjectName(QStringLiteral("note"));
    freqRow->addWidget(freq_, 0, Qt::AlignBaseline);
    freqRow->addWidget(note_, 0, Qt::AlignBaseline);
    freqRow->addStretch(1);
    column->addLayout(freqRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    tone_ = symbolButton("toneButton");
    mask_ = symbolButton("maskButton");
    connect(tone_, &QPushButton::clicked, this, [onTone = std::move(onTone)] {
        if (onTone)
            onTone();
    });
    connect(mask_, &QPushButton::clicked, this, [onMask = std::move(onMask)] {
        if (onMask)
            onMask();
    });
    buttons->addWidget(tone_);
    buttons->addWidget(mask_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    levelRow_ = new QWidget;
    levelRow_->setObjectName(QStringLiteral("levelRow"));
    auto* level = new QHBoxLayout(levelRow_);
    level->setContentsMargins(0, 0, 0, 0);
    level->setSpacing(8);
    auto* speaker = new QLabel;
    speaker->setPixmap(tintedSymbol(QStringLiteral("speaker.wave.2"),
                                    systemColor(SystemColorName::SecondaryLabel, this), 10));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("levelSlider"));
    slider_->setAccessibleName(QStringLiteral("Level"));
    // The slider works in integer steps from 0 to levelScale. A user position p stores p /
    // levelScale in the settings, and refreshReadings maps the level back by rounding level ×
    // levelScale.
    slider_->setRange(0, levelScale);
    HumSettings* s = &settings;
    connect(slider_, &QSlider::valueChanged, this, [s](int v) { s->setAntiLevel(double(v) / levelScale); });
    percent_ = styledLabel(QString(), 10, QFont::Normal, SystemColorName::SecondaryLabel);
    percent_->setObjectName(QStringLiteral("levelPercent"));
    percent_->setFont(font(10, QFont::Normal, true));
    percent_->setFixedWidth(38);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    level->addWidget(speaker, 0, Qt::AlignVCenter);
    level->addWidget(slider_, 1);
    level->addWidget(percent_);
    column->addWidget(levelRow_);

    explanation_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setWordWrap(true); // a long source sentence makes the popover taller, never cut
    explanation_->setTextFormat(Qt::PlainText);
    column->addWidget(explanation_);

    // Fills every widget once during construction, so the first show already carries the current
    // values.
    refresh();
}

QString HumPopover::percentText(double level)
{
    // Truncates toward zero rather than rounding: 0.996 shows 99%, and -0.004 shows 0% because
    // trunc gives -0. NaN or infinity shows 0%, and the clamp keeps the conversion to long long in
    // range for huge finite values.
    const double percent = std::trunc(level * 100);
    if (!std::isfinite(percent))
        return QStringLiteral("0%");
    return QString::asprintf("%lld%%", static_cast<long long>(std::clamp(percent, -1e15, 1e15)));
}

QString HumPopover::hintText()
{
    return QStringLiteral("Point the mic at a steady hum \u2014 a power brick, a fan, a fluorescent light.");
}

QString HumPopover::title() const
{
    return QStringLiteral("Hum Hunter");
}

QString HumPopover::source() const
{
    return QStringLiteral("Microphone");
}

void HumPopover::refreshReadings(const QColor& fg)
{
    // Without a hum, the frequency label shows a placeholder in the secondary color and the note
    // is hidden. The note text is still set from the model.
    const bool hum = model_.hasHum();
    if (hum) {
        freq_->setText(QString::asprintf("%.1f Hz", model_.hz()));
        setTextColor(freq_, fg);
    } else {
        freq_->setText(QStringLiteral("Listening\u2026"));
        setTextColor(freq_, systemColor(SystemColorName::SecondaryLabel, this));
    }
    note_->setVisible(hum);
    note_->setText(model_.note());

    // The mask button is never disabled here, whether or not a hum is detected.
    const bool tone = model_.playingTone();
    const bool mask = model_.playingMask();
    if (tone)
        setForm(tone_, QStringLiteral("stop.fill"), QStringLiteral("Stop Tone"));
    else
        setForm(tone_, QStringLiteral("waveform"), QStringLiteral("Play Matching Tone"));
    if (mask)
        setForm(mask_, QStringLiteral("stop.fill"), QStringLiteral("Stop Mask"));
    else
        setForm(mask_, QStringLiteral("speaker.wave.2"), QStringLiteral("Mask (Pink Noise)"));
    // A tone that plays can always be stopped, even once the hum is lost.
    tone_->setEnabled(hum || tone);

    // The level row is visible only while a tone or the mask plays.
    levelRow_->setVisible(tone || mask);
    const double antiLevel = settings_.antiLevel();
    // A NaN or infinite level puts the slider at 0, and a level outside 0…1 is pinned to an end.
    // For example, 1.5 sits at the right end while the percent label shows the unclamped 150%.
    const int position = std::isfinite(antiLevel) ? int(std::lround(std::clamp(antiLevel, 0.0, 1.0) * levelScale)) : 0;
    // Blocking signals keeps this programmatic move from firing valueChanged, which would write
    // the rounded level back into the settings. The earlier blocking state is restored rather than
    // assumed to be off.
    const bool blocked = slider_->blockSignals(true);
    slider_->setValue(position);
    slider_->blockSignals(blocked);
    percent_->setText(percentText(antiLevel));

    // With a hum, the explanation shows the model's source sentence; otherwise it shows the hint
    // about where to point the microphone.
    explanation_->setText(hum ? model_.source() : hintText());
}
