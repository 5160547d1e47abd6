/*
 * Runs the musician module on a fixed-rate timer: each tick pumps the capture, reports whether
 * audio has arrived, refreshes the microphone-permission flag and, unless hardUnavailable_ is set,
 * runs the tuner or the key path and redraws. The tuner path turns PitchDetector readings into a
 * smoothed frequency, holds large jumps until enough frames confirm them and resolves the result
 * to a note and cents; the key path feeds the analyser's chroma to KeyEstimator. startCapture
 * clears that state and fixes the mode that tick reads. redraw renders a new status image only
 * when the Signature of what it shows changes or a render is forced.
 */
#include "audio/musician/MusicianModule.h"

#include "audio/MusicNote.h"
#include "audio/musician/MusicianPopover.h"
#include "audio/musician/MusicianViewModel.h"
#include "framework/MenuBarImage.h"
#include "platform/StatusBar.h"
#include "settings/GlobalSettings.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// One em dash built on first use and shared by every place that shows no note or no key.
const QString& dash()
{
    static const QString text = QStringLiteral("\u2014");
    return text;
}

// Cents between two frequencies, as an absolute value.
double centsApart(double a, double b)
{
    // Symmetric in its arguments because of fabs: 440 Hz against 466.16 Hz gives about 100 cents
    // either way round.
    return std::fabs(1200.0 * std::log2(a / b));
}

} // namespace

MusicianModule::Tuning MusicianModule::Tuning::forStability(double s)
{
    // NaN takes the settings' default and anything else is clamped to 0…1. Higher stability
    // demands clearer and louder windows, more confirming frames, a smaller weight for each new
    // reading and a longer grace before clearing: s=0 gives clarity 0.55, gate 0.003, hold 1,
    // weight 0.6 and 0.3 s; s=1 gives 0.85, 0.018, 4, 0.25 and 0.6 s.
    s = std::isnan(s) ? MusicianSettings::defaultStability : std::clamp(s, 0.0, 1.0);
    return Tuning{
        .clarity = 0.55 + 0.3 * s,
        .rmsGate = float(0.003 + 0.015 * s),
        .hold = int(std::lround(1 + 3 * s)),
        .weight = 0.6 - 0.35 * s,
        .dropAfter = 0.3 + 0.3 * s,
    };
}

MusicianModule::MusicianModule() : MusicianModule(Dependencies{}) {}

MusicianModule::MusicianModule(Dependencies deps)
    : AudioModule({.id = QStringLiteral("musician"),
                   .toolTip = QStringLiteral("Tuner / key detector"),
                   .settingsEntry = QStringLiteral("Musician Settings\u2026"),
                   .settingsNotification = QString::fromLatin1(MusicianSettings::notificationName),
                   .timer = TimerKind::FixedRate,
                   .ratePerSecond = fps},
                  {std::move(deps.pulse), std::move(deps.now)})
    , settings_(deps.settings ? deps.settings : &MusicianSettings::shared())
    , model_(new MusicianViewModel(this))
    , noteText_(dash())
    , keyShort_(dash())
{
    setViewModel(model_);
    // The tuner reads about 12 new windows a second and the key detector
    // needs no fresher chroma: 85 ms per delivery (at 48 kHz). Either way the
    // samples wait for the tick, so a delivery never wakes the process on its own.
    capture_.setMicFragmentFrames(4096);
    capture_.setMicPulled(true);
    capture_.setOutputFragmentFrames(4096);
    capture_.setOutputPolled(true);
}

MusicianModule::~MusicianModule()
{
    // The capture feeds the detector and the analyser, which go before the frame stops it.
    stop();
    capture_.stop();
}

QString MusicianModule::microphoneSentence()
{
    static const QString text = accessSentence("ZorVat needs microphone access to tune.", microphonePlace);
    return text;
}

QString MusicianModule::noKeyAudioSentence()
{
    static const QString text = QStringLiteral("No audio captured yet \u2014 play something to detect its key.");
    return text;
}

QString MusicianModule::shortKeyName(const QString& name)
{
    // Empty parts are skipped, so "A  minor" with two spaces still splits into two parts and gives
    // "Am".
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return name;
    // Any second word other than "minor" yields the bare first word, so "E major" gives "E".
    return parts[1] == QLatin1String("minor") ? parts[0] + QLatin1Char('m') : parts[0];
}

std::optional<double> MusicianModule::intervalOverride() const
{
    return settings_->intervalOverride();
}

QWidget* MusicianModule::makePopoverView()
{
    // The popover's callback can outlive the module; the guarded pointer becomes null once the
    // module is destroyed, and the callback then does nothing.
    QPointer<MusicianModule> self(this);
    view_ = new MusicianPopover(*model_, *settings_, [self] {
        if (self)
            self->openSettingsFromPopover();
    });
    return view_;
}

void MusicianModule::startCapture()
{
    // Every detector, estimator and displayed value is cleared here, so nothing from an earlier
    // run or the other mode reaches the first tick.
    beginCapture();
    // tick reads activeMode_, not the settings, so a mode change in settings takes effect only
    // through another startCapture.
    activeMode_ = settings_->mode();
    detector_.reset();
    analyzer_.reset();
    keyEstimator_.reset();
    smoothHz_ = 0;
    noteMidi_.reset();
    noteText_ = dash();
    keyName_.clear();
    keyShort_ = dash();
    // With no delivery count stored, the first key tick always reads the analyser afresh instead
    // of reusing chroma from the last run.
    chromaAt_.reset();

    if (activeMode_ == MusicianMode::tuner) {
        PitchDetector* detector = &detector_;
        // The callbacks hold the detector's address and feed it mono samples and the capture's
        // rate; the final callback reports whether the tuner is still the active mode.
        startSource(Source::microphone,
                    {.onChannels = appendingMono(detector),
                     .onSampleRate = [detector](double hz) { detector->setSampleRate(hz); }},
                    microphoneSentence(), outputSentence(),
                    [this] { return activeMode_ == MusicianMode::tuner; });
        return;
    }
    AudioAnalyzer* analyzer = &analyzer_;
    startSource(Source::systemOutput,
                {.onChannels = appendingMono(analyzer),
                 .onSampleRate = [analyzer](double hz) { analyzer->sampleRate = hz; }},
                microphoneSentence(), outputSentence());
}

void MusicianModule::micPermissionChanged()
{
    // Key mode listens to system output, so microphone permission changes are ignored there.
    if (activeMode_ != MusicianMode::tuner)
        return;
    startCapture();
    model_->setNeedsMicPermission(!micAuthorized());
    // Forced because the restart may leave the Signature unchanged while the image still has to
    // show the new state.
    forceRender_ = true;
    redraw();
}

void MusicianModule::onSettingsChanged()
{
    // Only a mode change restarts the capture; every other setting goes to the base class as it
    // is.
    if (settings_->mode() != activeMode_)
        startCapture();
    AudioModule::onSettingsChanged();
}

void MusicianModule::tick()
{
    // Pumped first so that hasReceivedAudio and the readings below already include this tick's
    // deliveries.
    capture_.pump();
    const bool tuner = activeMode_ == MusicianMode::tuner;
    updateCaptureState(tuner ? detector_.hasReceivedAudio() : analyzer_.hasReceivedAudio(),
                       tuner ? microphoneSentence() : noKeyAudioSentence());
    refreshNeedsMicPermission(tuner);
    if (hardUnavailable_)
        return;
    if (tuner)
        tickTuner();
    else
        tickKey();
    redraw();
}

void MusicianModule::tickTuner()
{
    // Recomputed every tick, so a stability change applies to the next reading without a restart.
    const Tuning t = Tuning::forStability(settings_->stability());
    detector_.clarityThreshold = t.clarity;
    detector_.rmsGate = t.rmsGate;
    const std::optional<PitchDetector::Reading> reading = detector_.pitch();
    const double now = this->now();

    if (!reading) {
        // lastPitchAt_ starts far in the past, so with no pitch ever read the state clears at the
        // first empty tick; otherwise the note is held for dropAfter seconds.
        if (now - lastPitchAt_ > t.dropAfter) {
            noteMidi_.reset();
            noteText_ = dash();
            cents_ = 0;
            inTune_ = false;
            smoothHz_ = 0;
            pendingHz_ = 0;
            pendingCount_ = 0;
        }
    } else {
        const double f = reading->hz;
        lastPitchAt_ = now;
        const auto accept = [this](double hz) {
            smoothHz_ = hz;
            pendingHz_ = 0;
            pendingCount_ = 0;
        };
        // A smoothed frequency of 0 means nothing is held, so the first reading is taken as it is.
        if (smoothHz_ <= 0) {
            accept(f);
        } else if (centsApart(f, smoothHz_) <= jumpCents) {
            // Within 70 cents the reading is blended: weight 0.6, reading 442 Hz and held 440 Hz
            // give 0.6·442 + 0.4·440 = 441.2 Hz.
            accept(t.weight * f + (1 - t.weight) * smoothHz_);
        } else if (pendingHz_ > 0 && centsApart(f, pendingHz_) <= jumpCents) {
            // A candidate keeps its first frame's frequency; later frames only confirm it.
            if (++pendingCount_ >= t.hold)
                accept(f);
        } else {
            // A reading far from both the held pitch and the candidate starts a new candidate.
            // With hold 4, a jump from 440 to 660 Hz needs three further frames near 660 Hz before
            // it is accepted, and any frame near 440 Hz in between discards it.
            pendingHz_ = f;
            pendingCount_ = 1;
            if (t.hold < 2)
                accept(f);
        }
        // When smoothHz_ resolves to no note, the previous note, cents and in-tune flag stay as
        // they were.
        if (const auto note = MusicNote::resolve(smoothHz_)) {
            // The note text is rebuilt only when the MIDI number changes.
            if (note->midi != noteMidi_) {
                noteMidi_ = note->midi;
                noteText_ = QString::fromStdString(note->name);
            }
            cents_ = note->cents;
            inTune_ = std::fabs(cents_) <= settings_->inTuneCents();
        }
    }

    // The view model is fed only while the popover is shown; the status image reads the members
    // directly.
    if (popoverShown()) {
        model_->setNote(noteText_);
        model_->setCents(cents_);
        model_->setFreqHz(smoothHz_);
        model_->setInTune(inTune_);
        model_->setHasPitch(noteMidi_.has_value());
    }
}

void MusicianModule::tickKey()
{
    const std::uint64_t deliveries = capture_.deliveries();
    // Chroma is recomputed only after a new delivery, yet the estimator still runs every tick with
    // it, pulling its averages a further tenth of the way toward that chroma each time.
    if (chromaAt_ != deliveries) {
        chroma_ = analyzer_.chroma();
        chromaAt_ = deliveries;
    }
    const std::optional<KeyEstimator::Result> result = keyEstimator_.update(chroma_);
    // Without an estimate the last key name, short name and popover values stay on show.
    if (!result)
        return;
    if (result->name != keyName_) {
        keyName_ = result->name;
        keyShort_ = shortKeyName(QString::fromStdString(keyName_));
    }
    if (popoverShown()) {
        model_->setKeyName(QString::fromStdString(result->name));
        model_->setKeyConfidence(result->confidence);
    }
}

MusicianModule::Signature MusicianModule::signature() const
{
    Signature sig;
    if (activeMode_ == MusicianMode::key) {
        sig.key = true;
        sig.keyShort = keyShort_;
    } else {
        sig.midi = noteMidi_;
        // Truncated to whole cents after clamping to ±1e6, so 3.2 and 3.7 both give 3 and draw no
        // new image; each mode fills only its own fields.
        sig.cents = static_cast<long long>(std::trunc(std::clamp(cents_, -1e6, 1e6)));
        sig.inTune = inTune_;
    }
    return sig;
}

void MusicianModule::redraw()
{
    Signature sig = signature();
    // lastSig_ starts empty, so the first call always renders.
    if (!forceRender_ && lastSig_ == sig)
        return;
    forceRender_ = false;
    lastSig_ = std::move(sig);
    ++redraws_;
    render();
}

std::optional<StatusImage> MusicianModule::menubarImage(Appearance appearance)
{
    return image(appearance, 0);
}

StatusImage MusicianModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    // Without a usable capture the image is a plain symbol, whatever the mode.
    if (hardUnavailable_)
        return symbolImage(QStringLiteral("tuningfork"), devicePixelRatio);

    const double H = StatusBar::thickness();
    const QString label = settings_->label();
    const double labelHeight = label.isEmpty() ? 0 : GlobalSettings::shared().labelSize() + 1;
    // The font fills 62% of the height left after the label row, but never drops below 9.
    const QFont font = imageFont(std::max((H - labelHeight) * 0.62, 9.0), QFont::DemiBold, true);
    const bool key = activeMode_ == MusicianMode::key;
    const double noteBox = std::ceil(textWidth(font, QStringLiteral("A\u266F4"))) + 2;
    // Key mode needs only the width of "A♯m"; the tuner adds 34 to the note box for the needle.
    const double content = key ? std::ceil(textWidth(font, QStringLiteral("A\u266Fm"))) + 4 : noteBox + 34;
    const QColor green = SystemColors::color(SystemColorName::Green, appearance);

    return MenuBarImage::makeLabeled(
        content, label, settings_->effAppearance(), appearance,
        [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor& text, const QColor&) {
            if (key) {
                drawText(p, QRectF(r.left(), r.top() - 1, r.width(), r.height()), keyShort_, font, text,
                         Qt::AlignHCenter);
                return;
            }
            const bool held = noteMidi_.has_value();
            drawText(p, QRectF(r.left(), r.top() - 1, noteBox, r.height()), noteText_, font,
                     held && inTune_ ? green : text, Qt::AlignLeft);
            // The needle: a faint track, the centre mark, and a dot for the deviation.
            const double x0 = r.left() + noteBox + 2, x1 = r.right();
            const double mid = r.center().y();
            // h is half the needle's width and c its centre, where zero cents sits.
            const double h = (x1 - x0) / 2, c = x0 + h;
            QColor line = fg;
            line.setAlphaF(0.35f);
            p.setPen(QPen(line, 1));
            p.drawLine(QPointF(x0, mid), QPointF(x1, mid));
            QColor mark = fg;
            mark.setAlphaF(0.5f);
            p.fillRect(QRectF(c - 0.5, mid - 4, 1, 8), mark);
            if (held) {
                // ±50 cents reach the ends, inset by 1, and anything beyond is pinned there: +25
                // cents puts the dot halfway from the centre to the right end.
                const double n = std::clamp(cents_ / 50, -1.0, 1.0);
                p.setPen(Qt::NoPen);
                p.setBrush(inTune_ ? green : fg);
                p.drawEllipse(QPointF(c + n * (h - 1), mid), 2.5, 2.5);
            }
        },
        devicePixelRatio);
}
