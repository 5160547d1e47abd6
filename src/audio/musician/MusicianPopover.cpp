/*
 * Builds the popover's tuner and key views inside the shared AudioPopover frame, both in one
 * column, and on every readings refresh shows just the one that matches the settings' mode.
 * refreshReadings pulls the note, cents, frequency, key and confidence from the view model, which
 * the module updates while the popover is shown, and sets texts, colours and visibility from them.
 * CentsScale draws the tuner strip and repaints only when its pitch flag, cents or dot colour
 * change.
 */
#include "audio/musician/MusicianPopover.h"

#include "audio/musician/MusicianSettings.h"
#include "audio/musician/MusicianViewModel.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using SystemPopoverParts::styledLabel;

CentsScale::CentsScale(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CentsScale::set(bool hasPitch, double cents, const QColor& dot)
{
    // Unchanged inputs schedule no repaint, so refreshes that carry the same values leave the
    // strip alone.
    if (hasPitch == hasPitch_ && cents == cents_ && dot == dot_)
        return;
    hasPitch_ = hasPitch;
    cents_ = cents;
    dot_ = dot;
    update();
}

std::optional<QPointF> CentsScale::dotCentre() const
{
    if (!hasPitch_)
        return std::nullopt;
    const double h = width() * 0.5;
    // NaN cents put the dot at the centre; ±50 cents map to ±(h − 6), which keeps the 5.5-radius
    // dot inside the strip. At width 248, +25 cents gives x = 124 + 0.5·118 = 183.
    const double c = std::isnan(cents_) ? 0 : std::clamp(cents_ / 50, -1.0, 1.0);
    return QPointF(h + c * (h - 6), 16);
}

void CentsScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = AudioPopover::systemColor(SystemColorName::Label, this);
    QColor track = primary;
    track.setAlphaF(0.12f);
    // A faint 2-point track with the centre tick drawn over it; the dot comes last so it covers
    // both.
    p.fillRect(QRectF(0, 19, width(), 2), track);
    QColor tick = primary;
    tick.setAlphaF(0.35f);
    p.fillRect(QRectF(width() * 0.5, 7, 1, 14), tick);
    if (const auto centre = dotCentre()) {
        p.setPen(Qt::NoPen);
        p.setBrush(dot_);
        p.drawEllipse(*centre, 5.5, 5.5);
    }
}

MusicianPopover::MusicianPopover(MusicianViewModel& model, MusicianSettings& settings,
                                 std::function<void()> onOpenSettings, QWidget* parent)
    : AudioPopover(model, settings, {kWidth, 96, QStringLiteral("The tuner needs microphone access.")},
                   std::move(onOpenSettings), parent)
    , model_(model)
    , settings_(settings)
{
    QVBoxLayout* column = addReadings(0);

    // Tuner.
    tuner_ = new QWidget;
    tuner_->setObjectName(QStringLiteral("tunerView"));
    auto* tuner = new QVBoxLayout(tuner_);
    tuner->setContentsMargins(0, 0, 0, 0);
    tuner->setSpacing(8);
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("note"));
    note_->setFont(font(44, QFont::DemiBold));
    note_->setAlignment(Qt::AlignHCenter);
    tuner->addWidget(note_);
    scale_ = new CentsScale;
    tuner->addWidget(scale_);
    auto* captionRow = new QHBoxLayout;
    centsText_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    centsText_->setObjectName(QStringLiteral("cents"));
    freq_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    freq_->setObjectName(QStringLiteral("frequency"));
    freq_->setFont(font(11, QFont::Normal, true));
    captionRow->addWidget(centsText_);
    captionRow->addStretch(1);
    captionRow->addWidget(freq_);
    tuner->addLayout(captionRow);
    column->addWidget(tuner_);

    // Key detector.
    keyView_ = new QWidget;
    keyView_->setObjectName(QStringLiteral("keyView"));
    keyView_->setMinimumHeight(96);
    auto* keyColumn = new QVBoxLayout(keyView_);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(8);
    key_ = new QLabel;
    key_->setObjectName(QStringLiteral("key"));
    key_->setFont(font(34, QFont::DemiBold));
    keyColumn->addWidget(key_);
    auto* confidenceRow = new QHBoxLayout;
    confidenceRow->addWidget(styledLabel(QStringLiteral("Confidence"), 11, QFont::Normal, SystemColorName::SecondaryLabel));
    confidenceRow->addStretch(1);
    confidence_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::Label);
    confidence_->setObjectName(QStringLiteral("confidence"));
    confidence_->setFont(font(11, QFont::Normal, true));
    confidenceRow->addWidget(confidence_);
    keyColumn->addLayout(confidenceRow);
    confidenceBar_ = new FillBar(4, 2, 0.1);
    confidenceBar_->setObjectName(QStringLiteral("confidenceBar"));
    keyColumn->addWidget(confidenceBar_);
    QLabel* source = styledLabel(QStringLiteral("Estimated from the chromagram of what's playing."), 10, QFont::Normal,
                                 SystemColorName::SecondaryLabel);
    // Word wrap lets the sentence take more lines rather than be cut.
    source->setWordWrap(true); // never cut at the popover's edge
    keyColumn->addWidget(source);
    keyColumn->addStretch(1);
    column->addWidget(keyView_);

    refresh();
}

QString MusicianPopover::percentText(double confidence)
{
    // Truncated, not rounded: 0.739 gives "73%" and 0.999 gives "99%".
    const double percent = std::trunc(confidence * 100);
    // NaN and infinite confidence both show as "0%".
    if (!std::isfinite(percent))
        return QStringLiteral("0%");
    // The clamp keeps the conversion to long long within its range for huge finite values.
    return QString::number(static_cast<long long>(std::clamp(percent, -1e15, 1e15))) + QLatin1Char('%');
}

QString MusicianPopover::title() const
{
    return settings_.mode() == MusicianMode::key ? QStringLiteral("Key Detector") : QStringLiteral("Tuner");
}

QString MusicianPopover::source() const
{
    return settings_.mode() == MusicianMode::key ? QStringLiteral("System Output") : QStringLiteral("Microphone");
}

void MusicianPopover::refreshReadings(const QColor& fg)
{
    const bool key = settings_.mode() == MusicianMode::key;
    tuner_->setVisible(!key);
    keyView_->setVisible(key);
    if (key) {
        key_->setText(model_.keyName());
        setTextColor(key_, fg);
        confidence_->setText(percentText(model_.keyConfidence()));
        confidenceBar_->setColor(fg);
        confidenceBar_->setFraction(model_.keyConfidence());
        // Key mode returns before the tuner widgets, which stay hidden and are not updated.
        return;
    }
    const bool pitch = model_.hasPitch();
    const QColor green = systemColor(SystemColorName::Green, this);
    // The note turns green only with a pitch; the dot colour needs no such check, since without a
    // pitch the scale draws no dot.
    const bool inTune = pitch && model_.inTune();
    note_->setText(pitch ? model_.note() : QStringLiteral("\u2014"));
    setTextColor(note_, inTune ? green : fg);
    scale_->set(pitch, model_.cents(), model_.inTune() ? green : fg);
    // The forced sign shows sharp readings with a plus: 12.6 cents reads "+13 cents".
    centsText_->setText(pitch ? QString::asprintf("%+.0f cents", model_.cents()) : QStringLiteral("Play a note"));
    freq_->setVisible(pitch);
    // Without a pitch the frequency label is hidden and also emptied.
    freq_->setText(pitch ? QString::asprintf("%.1f Hz", model_.freqHz()) : QString());
}
