/*
 * Connects microphone capture to the sound recognizer and turns each classification into on-screen
 * and outside reactions. Buffers arrive on the capture thread and go straight to the recognizer,
 * while format changes are queued to the main thread, where the recognizer is restarted. handle()
 * updates the live label, then filters by watch list, threshold and a per-sound repeat window
 * before fireTriggers() flashes, logs, notifies, plays a sound and runs the user's shell command.
 * A capture generation counter and a per-capture flag let a delayed check report missing audio
 * only for the newest capture. image() picks between an idle symbol, the flash label and the live
 * label.
 */
#include "audio/soundrec/SoundRecognitionModule.h"

#include "audio/soundrec/SoundRecognitionPopover.h"
#include "audio/soundrec/SoundRecognitionSettings.h"
#include "framework/MenuBarImage.h"
#include "framework/Notifier.h"
#include "framework/Subprocess.h"
#include "platform/StatusBar.h"
#include "platform/Symbols.h"
#include "platform/SystemSound.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Matches the value liveLabel_ starts with, so image() can keep the untouched initial state out of
// live mode.
const QString& nothingHeard()
{
    static const QString dash = QStringLiteral("\u2014");
    return dash;
}

// Runs the command in the background; beyond maxRunningCommands at once a
// detection's command is skipped, so a flood of detections cannot pile up
// processes and threads.
void runInBackground(const QString& command, double timeout, std::shared_ptr<Subprocess::Running> commands)
{
    // One counter for the whole process. fetch_add returns the count before adding, so with a cap
    // of 16 the seventeenth concurrent call sees 16, undoes its increment and skips the command.
    static std::atomic<int> running{0};
    if (running.fetch_add(1) >= SoundRecognitionModule::maxRunningCommands) {
        running.fetch_sub(1);
        return;
    }
    // The thread is detached and only drops the counter once runSilently returns, so the slot
    // stays taken until the command ends, times out or is ended through the Running set.
    std::thread([command, timeout, commands = std::move(commands)] {
        Subprocess::runSilently(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, timeout, commands);
        running.fetch_sub(1);
    }).detach();
}

// The symbol in color, side points square, upright in the unflipped
// coordinates of a MenuBarImage painter.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const QIcon icon = Symbols::icon(name);
    if (icon.isNull())
        return;
    // The pixmap is rendered at the painting device's pixel ratio so it is sharp on high-density
    // screens; without a device it falls back to 1.0.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage tinted = icon.pixmap(rect.size().toSize(), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&tinted);
        // SourceIn keeps the icon's alpha and replaces every colour with the fill, tinting the
        // symbol. The inner scope ends this painter before the image is drawn below.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(QPoint(0, 0), tinted.size()), color);
    }
    painter.save();
    // Translating by top+bottom and then flipping y maps rect onto itself upside down: with top 4
    // and bottom 18, y=4 lands at 18. This undoes the flipped coordinates of the strip painter.
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, tinted);
    painter.restore();
}

} // namespace

SoundRecognitionModule::SoundRecognitionModule() : SoundRecognitionModule(Dependencies{}) {}

// Every empty dependency field falls back to the real settings, clock, notifier or system sound.
SoundRecognitionModule::SoundRecognitionModule(Dependencies deps)
    : AudioModule({.id = QStringLiteral("soundrec"),
                   .toolTip = QStringLiteral("Sound recognition"),
                   .settingsEntry = QStringLiteral("Sound Recognition Settings\u2026"),
                   .settingsNotification = QString::fromLatin1(SoundRecognitionSettings::notificationName),
                   .timer = TimerKind::None},
                  {std::move(deps.pulse), std::move(deps.now)})
    , settings_(deps.settings ? deps.settings : &SoundRecognitionSettings::shared())
    , model_(new SoundRecognitionViewModel(this))
    , recognizer_(std::move(deps.classifier))
    , timeOfDay_(deps.timeOfDay ? std::move(deps.timeOfDay) : std::function<QTime()>(&QTime::currentTime))
    , notify_(deps.notify ? std::move(deps.notify) : std::function<void(const QString&, const QString&)>(&Notifier::post))
    , playSound_(deps.playSound ? std::move(deps.playSound)
                                : std::function<void()>([] { SystemSound::play(QString::fromLatin1(alertSound)); }))
{
    setViewModel(model_);
    if (deps.runCommand)
        runCommand_ = std::move(deps.runCommand);
    else
        runCommand_ = [this, timeout = deps.commandTimeout](const QString& command) {
            runInBackground(command, timeout, commands_);
        };
    // The recognizer lives as long as the module and calls back on the main thread only.
    recognizer_.onClassification = [this](const QString& id, double conf) { handle(id, conf); };
    // Single shot at 4100 ms; each detection restarts it. clearFlash drops the label whatever
    // flashUntil_ says.
    flashTimer_ = new QTimer(this);
    flashTimer_->setSingleShot(true);
    flashTimer_->setInterval(int(flashClearSeconds * 1000));
    connect(flashTimer_, &QTimer::timeout, this, &SoundRecognitionModule::clearFlash);
    Notifier::requestAuthorization();
}

SoundRecognitionModule::~SoundRecognitionModule()
{
    // The capture hands buffers to recognizer_, which goes before the frame stops it.
    stop();
    capture_.stop();
}

QString SoundRecognitionModule::microphoneSentence()
{
    static const QString text = accessSentence("ZorVat needs microphone access to recognize sounds.", microphonePlace);
    return text;
}

QString SoundRecognitionModule::notificationBody(double conf)
{
    // NaN and infinities show as 0. Otherwise the value is clamped and truncated, so 0.876 becomes
    // 87.
    const double percent = std::isfinite(conf) ? std::clamp(conf * 100.0, 0.0, 100.0) : 0.0;
    return QStringLiteral("ZorVat recognized this sound (%1% sure).").arg(static_cast<long long>(percent));
}

QString SoundRecognitionModule::shellQuoted(const QString& text)
{
    QString quoted = text;
    // Each ' becomes '\'', which closes the quote, adds an escaped quote and reopens it: it's
    // turns into 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

std::optional<QString> SoundRecognitionModule::commandFor(const QString& command, const QString& friendly)
{
    QString text = command.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Trimming happens before substitution, so spaces inside the quoted label survive, and every
    // {sound} is replaced.
    text.replace(QStringLiteral("{sound}"), shellQuoted(friendly));
    return text;
}

std::optional<double> SoundRecognitionModule::intervalOverride() const
{
    return settings_->intervalOverride();
}

QWidget* SoundRecognitionModule::makePopoverView()
{
    // With QPointer, the popover's settings button does nothing once the module is gone.
    QPointer<SoundRecognitionModule> self(this);
    view_ = new SoundRecognitionPopover(*model_, *settings_, [self] {
        if (self)
            self->openSettingsFromPopover();
    });
    return view_;
}

void SoundRecognitionModule::startCapture()
{
    beginCapture();
    // The recognizer stays stopped until onFormat restarts it with the new capture's format.
    recognizer_.stop();
    // A fresh flag per capture: the no-audio check asks about this one only.
    gotAudio_ = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t generation = ++captureGeneration_;
    QPointer<SoundRecognitionModule> self(this);
    AudioCapture::Handlers handlers{
        .onBuffer =
            [got = gotAudio_, recognizer = &recognizer_](const AudioPCMBuffer& buffer) {
                got->store(true);
                recognizer->analyze(buffer);
            },
        .onFormat =
            [self](const AudioFormat& format) {
                // The format arrives off the main thread, and the recognizer is restarted on the
                // main thread through a queued call.
                QMetaObject::invokeMethod(
                    self,
                    [self, format] {
                        if (self)
                            self->recognizer_.start(format);
                    },
                    Qt::QueuedConnection);
            },
    };
    capture_.start(Source::microphone, std::move(handlers), [self, generation](bool began) {
        if (!self)
            return;
        // A failed start makes the module hard-unavailable. The no-audio timer is still scheduled,
        // but it returns early because of hardUnavailable_.
        if (!began) {
            self->setHardUnavailable(microphoneSentence());
            self->redraw();
        }
        // The check fires 3500 ms after the access answer and sets the microphone sentence only if
        // no buffer arrived and no other reason is showing.
        QTimer::singleShot(std::chrono::milliseconds(int(noAudioSeconds * 1000)), self, [self, generation] {
            // Only about the capture that answered: a newer one has its own check.
            if (!self || generation != self->captureGeneration_ || self->hardUnavailable_ || self->gotAudio_->load()
                || self->model_->unavailableReason())
                return;
            self->model_->setUnavailableReason(microphoneSentence());
        });
    });
    model_->setNeedsMicPermission(!micAuthorized());
}

void SoundRecognitionModule::micPermissionChanged()
{
    startCapture();
    redraw();
}

void SoundRecognitionModule::onStop()
{
    // What the time-out would end later ends now: nothing of ours outlives the
    // module, or the application at quit. A command queued but not yet started
    // meets the ended set and does not run.
    commands_->endAll();
    commands_ = std::make_shared<Subprocess::Running>();
    flashTimer_->stop();
    AudioModule::onStop();
    recognizer_.stop();
}

void SoundRecognitionModule::detailPopoverWillShow()
{
    model_->setNeedsMicPermission(!micAuthorized());
}

void SoundRecognitionModule::handle(const QString& id, double conf)
{
    const QString friendly = SoundLabel::friendly(id);
    liveLabel_ = friendly;
    liveConf_ = conf;
    // The view model is only fed while the popover is open. A classification proves audio is
    // flowing, so any unavailable reason is cleared.
    if (popoverShown()) {
        model_->setNowLabel(friendly);
        model_->setNowConfidence(conf);
        if (model_->unavailableReason())
            model_->setUnavailableReason(std::nullopt);
    }
    // While a flash is showing, the strip keeps the flash, so live updates skip the redraw.
    if (settings_->showLive() && !flashLabel_)
        redraw();
    if (!settings_->watch().contains(id))
        return;
    if (!(conf >= settings_->threshold())) // a confidence that is not a number never fires
        return;
    const double t = now();
    const auto last = lastFired_.constFind(id);
    // Suppression is per sound id and counts from the last firing. If a sound fired at t=10, it is
    // skipped at 14 and fires again at 15.2; skipped hits do not move the time.
    if (last != lastFired_.constEnd() && t - *last < repeatSeconds)
        return;
    lastFired_.insert(id, t);
    fireTriggers(id, friendly, conf);
}

void SoundRecognitionModule::fireTriggers(const QString&, const QString& friendly, double conf)
{
    flashLabel_ = friendly;
    flashUntil_ = now() + flashSeconds;
    scheduleFlashClear();
    redraw();

    // The log uses wall-clock time, while the flash and repeat windows use the monotonic now().
    model_->addEvent({QLocale::system().toString(timeOfDay_(), QStringLiteral("h:mm:ss AP")), friendly});

    if (settings_->notify())
        notify_(QStringLiteral("Heard: ") + friendly, notificationBody(conf));
    if (settings_->playSound())
        playSound_();
    // No command runs when the trimmed command text is empty.
    if (const std::optional<QString> command = commandFor(settings_->command(), friendly))
        runCommand_(*command);
}

void SoundRecognitionModule::scheduleFlashClear()
{
    flashTimer_->start(); // restarting drops the earlier deadline
}

void SoundRecognitionModule::clearFlash()
{
    flashTimer_->stop();
    flashLabel_.reset();
    redraw();
}

void SoundRecognitionModule::redraw()
{
    ++redraws_;
    render();
}

std::optional<StatusImage> SoundRecognitionModule::menubarImage(Appearance appearance)
{
    return image(appearance, 0);
}

StatusImage SoundRecognitionModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    enum class Mode { idle, flash, live };
    Mode mode = Mode::idle;
    // Hard unavailability forces the idle symbol, even during a flash.
    if (!hardUnavailable_) {
        if (flashLabel_ && now() < flashUntil_)
            mode = Mode::flash;
        else if (settings_->showLive() && liveConf_ >= 0.5 && liveLabel_ != nothingHeard())
            mode = Mode::live;
    }
    if (mode == Mode::idle) {
        const QString symbol = hardUnavailable_ ? QStringLiteral("ear.badge.checkmark") : QStringLiteral("ear");
        // If the chosen symbol is missing from the icon theme, the waveform symbol is used
        // instead.
        return symbolImage(Symbols::icon(symbol).isNull() ? QStringLiteral("waveform") : symbol, devicePixelRatio);
    }

    const bool flash = mode == Mode::flash;
    const QString text = flash ? *flashLabel_ : liveLabel_;
    const double H = StatusBar::thickness();
    // The font size scales with the strip thickness but never drops below 9: a thickness of 24
    // gives 13.64, a thickness of 14 gives 9.
    const QFont font = imageFont(std::max((H - 2) * 0.62, 9.0), flash ? QFont::DemiBold : QFont::Normal, false);
    const double w = std::ceil(textWidth(font, text));
    // The extra 18 pixels hold the 14-px symbol plus a 4-px gap, which is why the text starts at
    // r.left() + 18.
    return MenuBarImage::makeLabeled(
        w + 18, settings_->label(), settings_->effAppearance(), appearance,
        [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor& textColor, const QColor&) {
            // A flash draws in the foreground colour, and the live label in the plain text colour.
            const QColor c = flash ? fg : textColor;
            drawSymbol(p, QStringLiteral("ear"), QRectF(r.left(), r.center().y() - 7, 14, 14), c);
            drawText(p, QRectF(r.left() + 18, r.top() - 1, w + 2, r.height()), text, font, c, Qt::AlignLeft);
        },
        devicePixelRatio);
}
