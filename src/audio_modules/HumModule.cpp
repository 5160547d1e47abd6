/*
 * A status-bar module that listens to the microphone, finds the strongest frequency between minHz
 * and maxHz on each fixed-rate tick, smooths it and shows it as "N Hz". tick writes hasHum_,
 * smoothHz_ and displayHz_, and image, signature and the popover model read them; redraw renders
 * only when the rounded reading changes or forceRender_ is set. A single ToneGenerator plays
 * either a tone at the hum's frequency or pink noise, never both. Capture is started by resetting
 * the analyser before the source feeds it, and teardown stops the frame timer, then the capture,
 * then the generator.
 */
#include "audio_modules/HumModule.h"

#include "audio_modules/HumPopover.h"
#include "audio_modules/HumSource.h"
#include "audio_modules/HumViewModel.h"
#include "audio_modules/MusicNote.h"
#include "framework/MenuBarImage.h"
#include "platform/StatusBar.h"
#include "settings/GlobalSettings.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The note shown when there is no hum or the frequency resolves to no note.
const QString& dash()
{
    static const QString text = QStringLiteral("\u2014");
    return text;
}

} // namespace

HumModule::HumModule() : HumModule(Dependencies{}) {}

HumModule::HumModule(Dependencies deps)
    : AudioModule({.id = QStringLiteral("hum"),
                   .toolTip = QStringLiteral("Hum hunter"),
                   .settingsEntry = QStringLiteral("Hum Hunter Settings\u2026"),
                   .settingsNotification = QString::fromLatin1(HumSettings::notificationName),
                   .timer = TimerKind::FixedRate,
                   .ratePerSecond = fps},
                  {deps.pulse, std::move(deps.now)})
    , settings_(deps.settings ? deps.settings : &HumSettings::shared())
    , model_(new HumViewModel(this))
    , generator_(deps.pulse)
{
    setViewModel(model_);
    // The FFT size is set here, before any capture can append samples.
    analyzer_.configure(fftSize);
}

HumModule::~HumModule()
{
    // The capture feeds the analyser, which goes before the frame stops it.
    stop();
    capture_.stop();
    generator_.stop();
}

QString HumModule::microphoneSentence()
{
    // Built once, on the first call, and reused for both sentences passed to startSource.
    static const QString text = accessSentence("ZorVat needs microphone access to find a hum.", microphonePlace);
    return text;
}

double HumModule::level(double antiLevel)
{
    // Non-finite input gives silence. Otherwise the setting is halved and held to 0 through 0.6:
    // 0.8 gives 0.4, 2.0 gives 0.6, and a negative value gives 0.
    if (!std::isfinite(antiLevel))
        return 0;
    return std::clamp(antiLevel * 0.5, 0.0, 0.6);
}

double HumModule::toneFrequency(double hz)
{
    if (std::isnan(hz))
        return hz; // the generator plays silence for it
    // Zero or a negative value becomes 60 Hz; everything else is clamped to the range 20 through
    // 20000, so 12 gives 20 and +inf gives 20000.
    return std::clamp(hz > 0 ? hz : 60.0, 20.0, 20000.0);
}

std::optional<double> HumModule::intervalOverride() const
{
    return settings_->intervalOverride();
}

QWidget* HumModule::makePopoverView()
{
    // The QPointer goes null when the module is deleted, so the popover's callbacks then do
    // nothing instead of touching a freed object.
    QPointer<HumModule> self(this);
    view_ = new HumPopover(
        *model_, *settings_,
        [self] {
            if (self)
                self->toggleTone();
        },
        [self] {
            if (self)
                self->toggleMask();
        },
        [self] {
            if (self)
                self->openSettingsFromPopover();
        });
    return view_;
}

void HumModule::startCapture()
{
    beginCapture();
    // Resetting before the source starts keeps samples from an earlier capture out of the new
    // analysis.
    analyzer_.reset();
    AudioAnalyzer* analyzer = &analyzer_;
    startSource(Source::microphone,
                {.onChannels = appendingMono(analyzer),
                 .onSampleRate =
                     [analyzer](double hz) {
                         // Non-positive rates are ignored, so the analyser keeps its previous
                         // rate.
                         if (hz > 0)
                             analyzer->sampleRate = hz;
                     }},
                microphoneSentence(), microphoneSentence());
    model_->setNeedsMicPermission(!micAuthorized());
}

void HumModule::micPermissionChanged()
{
    startCapture();
    // Forces the next redraw to render even if the rounded reading has not changed.
    forceRender_ = true;
    redraw();
}

void HumModule::onSettingsChanged()
{
    // The amplitude is pushed to the generator only while it is playing; toggleTone and toggleMask
    // read the setting again when they start.
    if (model_->playingTone() || model_->playingMask())
        generator_.amp = level(settings_->antiLevel());
    AudioModule::onSettingsChanged();
}

void HumModule::onStop()
{
    generator_.stop();
    AudioModule::onStop();
}

void HumModule::tick()
{
    updateCaptureState(analyzer_.hasReceivedAudio(), microphoneSentence());
    refreshNeedsMicPermission(true);
    // While capture is hard-unavailable, the tick skips analysis and the redraw.
    if (hardUnavailable_)
        return;

    const std::optional<AudioAnalyzer::Peak> peak = analyzer_.dominantFrequency(minHz, maxHz);
    if (peak && peak->prominence >= settings_->minProminence()) {
        // Exponential smoothing: with an old value of 60 and a peak of 62, the result is 0.3·62 +
        // 0.7·60 = 60.6. The first detection, when smoothHz_ is 0, takes the peak as it is.
        smoothHz_ = smoothHz_ > 0 ? 0.3 * peak->hz + 0.7 * smoothHz_ : peak->hz;
        hasHum_ = true;
        displayHz_ = smoothHz_;
        model_->setProminence(peak->prominence);
        if (model_->playingTone())
            generator_.freq = toneFrequency(smoothHz_);
    } else {
        hasHum_ = false;
        // Losing the hum restarts the smoothing, but displayHz_ keeps the last reading, so a later
        // toggleTone still has a frequency.
        smoothHz_ = 0;
    }

    // The popover model is updated only while the popover is visible.
    if (popoverShown()) {
        model_->setHasHum(hasHum_);
        model_->setHz(displayHz_);
        QString note = dash();
        if (hasHum_) {
            if (const auto resolved = MusicNote::resolve(displayHz_))
                note = QString::fromStdString(resolved->name);
        }
        model_->setNote(note);
        model_->setSource(hasHum_ ? QString::fromStdString(HumSource::guess(displayHz_)) : QString());
    }
    redraw();
}

void HumModule::toggleTone()
{
    if (model_->playingTone()) {
        // Tone and mask share one generator, so stopping either one clears both flags.
        generator_.stop();
        model_->setPlayingTone(false);
        model_->setPlayingMask(false);
        return;
    }
    // Before any hum has been found, displayHz_ is 0, which toneFrequency turns into 60 Hz.
    generator_.freq = toneFrequency(displayHz_);
    generator_.amp = level(settings_->antiLevel());
    generator_.play(ToneGenerator::Mode::tone);
    model_->setPlayingTone(true);
    model_->setPlayingMask(false);
}

void HumModule::toggleMask()
{
    if (model_->playingMask()) {
        generator_.stop();
        model_->setPlayingMask(false);
        model_->setPlayingTone(false);
        return;
    }
    generator_.amp = level(settings_->antiLevel());
    generator_.play(ToneGenerator::Mode::pink);
    model_->setPlayingMask(true);
    model_->setPlayingTone(false);
}

QString HumModule::signature() const
{
    // The reading is rounded, so 59.6 and 60.4 both give "60" and cause no redraw between them.
    return hasHum_ ? QString::number(std::lround(displayHz_)) : QStringLiteral("idle");
}

void HumModule::redraw()
{
    QString sig = signature();
    if (!forceRender_ && sig == lastSig_)
        return;
    forceRender_ = false;
    lastSig_ = std::move(sig);
    ++redraws_;
    render();
}

std::optional<StatusImage> HumModule::menubarImage(Appearance appearance)
{
    return image(appearance, 0);
}

StatusImage HumModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    // Shows a symbol in place of a reading when there is no hum or capture is unavailable.
    if (!hasHum_ || hardUnavailable_)
        return symbolImage(QStringLiteral("waveform.path"), devicePixelRatio);

    const double H = StatusBar::thickness();
    const QString label = settings_->label();
    const double labelHeight = label.isEmpty() ? 0 : GlobalSettings::shared().labelSize() + 1;
    // The font is 60% of the height left after the label, and never smaller than 9 points.
    const QFont font = imageFont(std::max((H - labelHeight) * 0.6, 9.0), QFont::Medium, true);
    // Measured on a fixed probe, so the item keeps its width as the digits change.
    const double content = std::ceil(textWidth(font, QStringLiteral("8888 Hz"))) + 2;
    const QString text = QString::number(std::lround(displayHz_)) + QStringLiteral(" Hz");

    return MenuBarImage::makeLabeled(
        content, label, settings_->effAppearance(), appearance,
        [&](QPainter& p, const QRectF& r, const QColor&, const QColor& textColor, const QColor&) {
            drawText(p, QRectF(r.left(), r.top() - 1, r.width(), r.height()), text, font, textColor,
                     Qt::AlignHCenter);
        },
        devicePixelRatio);
}
