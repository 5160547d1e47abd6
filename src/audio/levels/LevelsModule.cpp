/*
 * Drives the levels status item and popover. A fixed-rate timer calls tick, which reads the
 * loudness meter fed by the capture. It publishes full readings to the view model when needed,
 * otherwise only the momentary value, then asks redraw to repaint the strip. startCapture picks
 * the source for the mode and records that mode in activeMode_, which tick, the image and the
 * permission handler all read. image draws the number in a fixed-width slot, followed by a
 * vertical pill filled by fraction_.
 */
#include "audio/levels/LevelsModule.h"

#include "audio/levels/LevelsPopover.h"
#include "audio/levels/LevelsViewModel.h"
#include "framework/MenuBarImage.h"
#include "platform/StatusBar.h"
#include "settings/GlobalSettings.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Width in points of the pill area, added after the number's slot.
constexpr double kPillSlot = 22;

// The pill's fill for a reading between empty and full, kept within 0…1.
double fill(double reading, double empty, double full)
{
    // For example, −18 over −36…0 gives 18 / 36 = 0.5. Readings past full give 1 and readings
    // below empty give 0, while a NaN reading comes back as NaN.
    const double f = std::min((reading - empty) / (full - empty), 1.0);
    return f < 0 ? 0 : f;
}

} // namespace

LevelsModule::LevelsModule() : LevelsModule(Dependencies{}) {}

LevelsModule::LevelsModule(Dependencies deps)
    : AudioModule({.id = QStringLiteral("levels"),
                   .toolTip = QStringLiteral("Audio levels"),
                   .settingsEntry = QStringLiteral("Levels Settings\u2026"),
                   .settingsNotification = QString::fromLatin1(LevelsSettings::notificationName),
                   .timer = TimerKind::FixedRate,
                   .ratePerSecond = fps},
                  {std::move(deps.pulse), std::move(deps.now)})
    , settings_(deps.settings ? deps.settings : &LevelsSettings::shared())
    , model_(new LevelsViewModel(this))
{
    setViewModel(model_);
    // About 90 ms per delivery, either source: fresh enough for 12 frames a
    // second, with half the spectrum's wake-ups.
    capture_.setOutputFragmentFrames(4096);
    capture_.setMicFragmentFrames(4096);
}

LevelsModule::~LevelsModule()
{
    // The capture feeds meter_, which goes before the frame stops it.
    stop();
    capture_.stop();
}

QString LevelsModule::microphoneSentence()
{
    static const QString text =
        accessSentence("ZorVat needs microphone access to measure room level.", microphonePlace);
    return text;
}

std::optional<double> LevelsModule::intervalOverride() const
{
    return settings_->intervalOverride();
}

QWidget* LevelsModule::makePopoverView()
{
    // The popover's callback can outlive the module; the guarded pointer makes it do nothing then.
    QPointer<LevelsModule> self(this);
    view_ = new LevelsPopover(*model_, *settings_, [self] {
        if (self)
            self->openSettingsFromPopover();
    });
    return view_;
}

void LevelsModule::startCapture()
{
    beginCapture();
    // activeMode_ is the mode this capture was started for. onSettingsChanged compares against it,
    // so only a mode change restarts capture.
    activeMode_ = settings_->mode();
    meter_.reset(); // the sample rate stays as the last capture left it
    LoudnessMeter* meter = &meter_;
    AudioCapture::Handlers handlers{
        .onChannels = [meter](const AudioChannels& channels) { meter->append(channels); },
        .onSampleRate = [meter](double hz) { meter->setSampleRate(hz); },
    };
    // LUFS mode measures what the system plays; other modes capture the microphone.
    if (activeMode_ == LevelsMode::lufs) {
        startSource(Source::systemOutput, std::move(handlers), microphoneSentence(), outputSentence());
        return;
    }
    // The answer does not redraw: the strip keeps its image until the next forced redraw.
    startSource(Source::microphone, std::move(handlers), microphoneSentence(), outputSentence(),
                [this] { return activeMode_ == LevelsMode::spl; });
}

void LevelsModule::micPermissionChanged()
{
    // Only SPL mode uses the microphone, so a permission change matters only there. Capture
    // restarts to pick up the new access.
    if (activeMode_ != LevelsMode::spl)
        return;
    startCapture();
    model_->setNeedsMicPermission(!micAuthorized());
    // Forced so that redraw skips its 0.05 threshold and shows the new permission state.
    forceRender_ = true;
    redraw();
}

void LevelsModule::onSettingsChanged()
{
    // Capture restarts only on a mode change; the base class handles everything else.
    if (settings_->mode() != activeMode_)
        startCapture();
    AudioModule::onSettingsChanged();
}

void LevelsModule::tick()
{
    const bool room = activeMode_ == LevelsMode::spl;
    updateCaptureState(meter_.hasReceivedAudio(), room ? microphoneSentence() : outputSentence());
    refreshNeedsMicPermission(room);
    // While the source is unavailable the readings keep their last values, and image draws a
    // warning symbol instead.
    if (hardUnavailable_)
        return;

    // Full readings are computed only while the popover shows, except in SPL mode, where the strip
    // needs the slow value anyway.
    const bool publish = popoverShown();
    if (!room && !publish) {
        // The status image needs only the momentary value, which costs far less.
        value_ = meter_.momentary();
        fraction_ = fill(value_, -36, 0);
    } else if (!room) {
        const LoudnessMeter::LUFS r = meter_.loudness();
        value_ = r.momentary;
        fraction_ = fill(r.momentary, -36, 0);
        model_->setPrimary(r.momentary);
        model_->setPrimaryUnit(QStringLiteral("LUFS  (momentary)"));
        model_->setFraction(fraction_);
        const QString dash = QStringLiteral("\u2014");
        model_->setSecondary({
            {QStringLiteral("Short-term (3 s)"), r.shortTerm <= -70 ? dash : QString::asprintf("%.1f LUFS", r.shortTerm)},
            {QStringLiteral("Sample peak"), r.peak <= -120 ? dash : QString::asprintf("%.1f dBFS", r.peak)},
            {QStringLiteral("Target"), QStringLiteral("\u221216 to \u221214 LUFS")},
        });
    } else {
        const LoudnessMeter::SPL r = meter_.spl(settings_->splOffsetDb());
        value_ = r.slow;
        // SPL fills over 30…100 dB, so 65 dB gives 0.5.
        fraction_ = fill(r.slow, 30, 100);
        if (publish) {
            model_->setPrimary(r.slow);
            model_->setPrimaryUnit(QStringLiteral("\u2248 dB SPL"));
            model_->setFraction(fraction_);
            model_->setSecondary({
                {QStringLiteral("Peak"), QString::asprintf("\u2248 %.0f dB", r.fast)},
                {QStringLiteral("Note"), QStringLiteral("Uncalibrated estimate")},
            });
        }
    }
    redraw();
}

void LevelsModule::redraw()
{
    // Only the drawn number decides; the pill follows with the next change.
    if (!forceRender_ && !std::isnan(value_) && std::fabs(value_ - lastValue_) < 0.05)
        return;
    forceRender_ = false;
    lastValue_ = value_;
    ++redraws_;
    render();
}

std::optional<StatusImage> LevelsModule::menubarImage(Appearance appearance)
{
    return image(appearance, 0);
}

StatusImage LevelsModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    if (hardUnavailable_)
        return symbolImage(QStringLiteral("exclamationmark.triangle"), devicePixelRatio);

    const double H = StatusBar::thickness();
    const QString label = settings_->label();
    // A label takes its font size plus one point from the height left for the number.
    const double labelHeight = label.isEmpty() ? 0 : GlobalSettings::shared().labelSize() + 1;
    // The number's font is 66% of the remaining height, never below 9.
    const QFont font = imageFont(std::max((H - labelHeight) * 0.66, 9.0), QFont::Medium, true);
    const bool showValue = settings_->showValue();
    // The slot is sized from the widest text expected for the mode rather than the current value,
    // so the pill does not shift as the number changes.
    const QString probe = activeMode_ == LevelsMode::spl ? QStringLiteral("100") : QStringLiteral("-36");
    const double slot = showValue ? std::ceil(textWidth(font, probe)) + 3 : 0;
    // Rounded to a whole number: −18.4 shows as −18.
    const QString text = QString::asprintf("%.0f", value_);
    const double fraction = fraction_;

    return MenuBarImage::makeLabeled(
        slot + kPillSlot, label, settings_->effAppearance(), appearance,
        [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor& textColor, const QColor& track) {
            QRectF pill = r;
            if (showValue) {
                drawText(p, QRectF(r.left(), r.top() - 1, slot - 3, r.height()), text, font, textColor,
                         Qt::AlignRight);
                pill = QRectF(r.left() + slot, r.top(), kPillSlot, r.height());
            }
            // The rectangle's top() is its lowest edge here: y grows upwards.
            const double x = pill.center().x() - 2.5;
            const double h = pill.height() - 4;
            QPainterPath trackPath;
            trackPath.addRoundedRect(QRectF(x, pill.top() + 2, 5, h), std::min(2.5, h / 2), std::min(2.5, h / 2));
            p.fillPath(trackPath, track);
            // For example, an 18-point pill at fraction 0.5 fills 7 points. A NaN fraction yields
            // 0, because std::max returns its first argument when the comparison fails.
            const double level = std::max(0.0, fraction * (pill.height() - 4));
            if (level > 0.5) {
                QPainterPath levelPath;
                const double radius = std::min(2.5, level / 2);
                levelPath.addRoundedRect(QRectF(x, pill.top() + 2, 5, level), radius, radius);
                p.fillPath(levelPath, fg);
            }
        },
        devicePixelRatio);
}
