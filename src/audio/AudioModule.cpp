/*
 * Shared base for status-strip modules that draw from an audio capture. It tracks availability in
 * the audio view model, and with each reading decides from the delivery count and elapsed times
 * whether to show a reason or restart. beginCapture() resets the timing and takes over any pending
 * retry kind before a source is started through startSource(). updateCaptureState() retries a hard
 * failure after retrySeconds unless access is refused, and restarts when deliveries stop or never
 * began. It shows the no-audio reason after noAudioSeconds without sound. The drawing helpers
 * build template images as tall as the strip.
 */
#include "audio/AudioModule.h"

#include "audio/AudioViewModel.h"
#include "audio/MicPermission.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/Symbols.h"

#include "framework/MenuBarImage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

AudioModule::AudioModule(Shell shell, Services services, QObject* parent)
    : StatusItemModule(std::move(shell), parent)
    , capture_(std::move(services.pulse))
    , now_(services.now ? std::move(services.now) : std::function<double()>(steadySeconds))
{
    captureStartedAt_ = now_();
}

AudioModule::~AudioModule()
{
    // The capture's callbacks feed the subclass's analysers, which go first.
    capture_.stop();
}

QString AudioModule::accessSentence(const char* need, const char* place)
{
    return QString::fromUtf8(need) + QStringLiteral(" Grant it in ") + QString::fromUtf8(place)
           + QStringLiteral(", then re-enable this module.");
}

QString AudioModule::outputSentence()
{
    static const QString text = accessSentence("ZorVat needs permission to capture audio.", soundServerPlace);
    return text;
}

void AudioModule::start()
{
    // The guard keeps a second start from adding a second observer and capture.
    if (started())
        return;
    QPointer<AudioModule> self(this);
    // The QPointer drops the queued call if the module is gone by then, and started() drops it
    // after a stop.
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(::micPermissionChanged), [self] {
        // Posted on whatever thread asked; the work happens on the main thread.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self && self->started())
                    self->micPermissionChanged();
            },
            Qt::QueuedConnection);
    });
    startCapture();
    StatusItemModule::start();
}

void AudioModule::onStop()
{
    capture_.stop();
}

void AudioModule::onSettingsChanged()
{
    forceRender_ = true;
    redraw();
}

void AudioModule::detailPopoverWillShow()
{
    // While the flag is set, popoverShown() is already true, so the tick run here updates state
    // that is only refreshed for a shown popover.
    aboutToShow_ = true;
    tick();
    aboutToShow_ = false;
}

bool AudioModule::popoverShown() const
{
    return aboutToShow_ || popover_->isShown();
}

void AudioModule::beginCapture()
{
    capture_.stop();
    captureStartedAt_ = now();
    lastDeliveries_ = 0;
    lastDeliveryAt_ = captureStartedAt_;
    // A retry keeps the shown unavailable state, so a quiet restart does not briefly clear the
    // reason. Only a fresh start clears it below.
    quiet_ = std::exchange(retrying_, Retry::none);
    if (quiet_ != Retry::none)
        return;
    hardUnavailable_ = false;
    audioModel_->setHardUnavailable(false);
    audioModel_->setUnavailableReason(std::nullopt);
}

bool AudioModule::startSource(Source source, AudioCapture::Handlers handlers, const QString& micFailed,
                              const QString& outputFailed, std::function<bool()> acceptAnswer)
{
    QPointer<AudioModule> self(this);
    // A began answer ends a hard-failure retry. A refusal is shown only when there is no
    // acceptAnswer or it returns true.
    auto answered = [self, micFailed, accept = std::move(acceptAnswer)](bool began) {
        if (!self)
            return;
        if (began) {
            if (self->quiet_ == Retry::fromHard)
                self->recovered();
        } else if (!accept || accept()) {
            self->setHardUnavailable(micFailed);
        }
    };
    switch (capture_.start(source, std::move(handlers), std::move(answered))) {
    case AudioCapture::Start::running:
        // The system output answers at once, so recovery from a hard failure is handled here
        // rather than in the answer.
        if (quiet_ == Retry::fromHard)
            recovered();
        return true;
    case AudioCapture::Start::waiting:
        return true;
    case AudioCapture::Start::failed:
        break;
    }
    setHardUnavailable(outputFailed);
    return false;
}

void AudioModule::setHardUnavailable(const QString& reason)
{
    hardUnavailable_ = true;
    audioModel_->setHardUnavailable(true);
    audioModel_->setUnavailableReason(reason);
}

void AudioModule::recovered()
{
    quiet_ = Retry::none;
    hardUnavailable_ = false;
    audioModel_->setHardUnavailable(false);
    audioModel_->setUnavailableReason(std::nullopt);
    forceRender_ = true;
}

void AudioModule::updateCaptureState(bool heard, const QString& noAudioReason)
{
    const double t = now();
    if (hardUnavailable_) {
        const auto status = MicPermission::authorizationStatus();
        const bool refused = status == MicPermission::Status::denied || status == MicPermission::Status::restricted;
        // While unavailable, a retry is due once retrySeconds have passed since captureStartedAt_,
        // but never while access is denied or restricted.
        if (!refused && t - captureStartedAt_ >= retrySeconds) {
            retrying_ = Retry::fromHard;
            startCapture();
        }
        return;
    }

    const std::uint64_t deliveries = capture_.deliveries();
    // Any movement of the counter counts as life, even a silent delivery.
    if (deliveries != lastDeliveries_) {
        lastDeliveries_ = deliveries;
        lastDeliveryAt_ = t;
    } else if (deliveries > 0 && t - lastDeliveryAt_ > noAudioSeconds) {
        // It delivered, then stopped: the sound server went away. A new start
        // shows whether it is back; a failure is drawn at once.
        startCapture();
        forceRender_ = true;
        redraw();
        return;
    }

    if (heard) {
        if (audioModel_->unavailableReason())
            audioModel_->setUnavailableReason(std::nullopt);
    } else if (t - captureStartedAt_ > noAudioSeconds) {
        if (!audioModel_->unavailableReason())
            audioModel_->setUnavailableReason(noAudioReason);
        if (deliveries == 0) {
            // Nothing at all: perhaps no server answered the start. Again, quietly.
            retrying_ = Retry::fromSilence;
            startCapture();
        }
    }
}

void AudioModule::refreshNeedsMicPermission(bool usesMicrophone)
{
    // Permission is queried only while the popover is shown or about to be shown.
    if (popoverShown())
        audioModel_->setNeedsMicPermission(usesMicrophone && !micAuthorized());
}

bool AudioModule::micAuthorized()
{
    return MicPermission::authorizationStatus() == MicPermission::Status::authorized;
}

StatusImage AudioModule::symbolImage(const QString& symbol, qreal devicePixelRatio)
{
    qreal ratio = devicePixelRatio;
    // A ratio of zero, a negative ratio or NaN falls back to the application's ratio, or to 1
    // without a GUI application.
    if (!(ratio > 0)) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        ratio = app ? app->devicePixelRatio() : 1.0;
    }
    const double height = StatusBar::thickness();
    // The image is 24 logical pixels wide and as tall as the strip, with at least one device
    // pixel.
    QImage image(int(std::ceil(24 * ratio)), std::max(1, int(std::ceil(height * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QIcon icon = Symbols::icon(symbol);
    if (!icon.isNull()) {
        // Only the symbol's opacity counts: the strip tints a template.
        const QRectF target(4, (height - 14) / 2.0, 16, 14);
        QImage mask = icon.pixmap(QSize(16, 14), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&mask);
            // SourceIn keeps each pixel's alpha and paints it black.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(QPoint(0, 0), mask.size()), Qt::black);
        }
        const QSizeF drawn = mask.deviceIndependentSize();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap can come back smaller than requested, so it is centred within the target box.
        painter.drawImage(QRectF(target.x() + (target.width() - drawn.width()) / 2.0,
                                 target.y() + (target.height() - drawn.height()) / 2.0, drawn.width(), drawn.height()),
                          mask);
    }
    return StatusImage{image, true};
}

QFont AudioModule::imageFont(double points, QFont::Weight weight, bool monoDigits)
{
    QFont f = monoDigits ? QFont(QStringLiteral("DejaVu Sans")) : QGuiApplication::font();
    // Pixel sizes are converted to points at 96 DPI: 12 becomes 9 pt.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

double AudioModule::textWidth(const QFont& font, const QString& text)
{
    return MenuBarImage::textWidth(font, text);
}

void AudioModule::drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                           const QColor& color, Qt::Alignment alignment)
{
    const double lineHeight = MenuBarImage::lineHeight(font);
    const double top = rect.top() + rect.height(); // y grows upwards
    // The line box is one lineHeight tall, ends at rect.top() + rect.height(), and the text is
    // centred vertically within it.
    MenuBarImage::drawKeptText(painter, QRectF(rect.left(), top - lineHeight, rect.width(), lineHeight), text, font, color,
                           alignment | Qt::AlignVCenter);
}
