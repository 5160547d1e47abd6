#pragma once
// The frame of the audio modules (levels, musician, hum, sound recognition,
// spectrum) on top of the common shell: one capture on the source the module
// chooses, the capture's state told to the popover through an AudioViewModel
// (hard-unavailable with a sentence, the no-audio sentence after 3 s, the
// microphone-permission flag), the "micPermissionChanged" observation, the
// forced-redraw flag, and the symbol image shown while capture cannot run.
//
// How a module uses it:
//
//   class LevelsModule : public AudioModule {
//       LevelsModule(Dependencies d)
//           : AudioModule({.id = "levels", …, .timer = TimerKind::FixedRate, .ratePerSecond = 12},
//                         {d.pulse, d.now}) { setViewModel(model_ = new LevelsViewModel(this)); }
//       void startCapture() override {
//           beginCapture();                       // old capture stopped, state cleared, clock started
//           meter_.reset();
//           if (startSource(Source::microphone, {.onChannels = …, .onSampleRate = …},
//                           micSentence, outputSentence) …
//       }
//       void micPermissionChanged() override { … startCapture(); forceRender_ = true; redraw(); }
//       void tick() override {
//           updateCaptureState(meter_.hasReceivedAudio(), noAudioSentence);
//           refreshNeedsMicPermission(usesMicrophone);
//           if (hardUnavailable_) return;
//           …
//       }
//   };
//
// start() observes "micPermissionChanged", starts the capture, then the
// shell's start (status item, popover, timer, first redraw); stop() also
// stops the capture.
//
// Beyond the other platform: a sound server can go away and come back (a
// restart, an upgrade), which the permission sentences there did not have to
// cover. So while capture cannot run for a reason other than refused access,
// the frame tries again every retrySeconds, and while a capture delivers
// nothing it starts it again every 3 s, each time without changing what is
// shown until audio flows; and a capture that delivered and then went quiet
// for more than 3 s (its server died) is started again and redrawn at once.

#include "audio/AudioCapture.h"
#include "framework/StatusItemModule.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>

class AudioViewModel;
class PulseContext;

class AudioModule : public StatusItemModule {
    Q_OBJECT
public:
    using Source = AudioCapture::Source;

    // What the capture reaches outside the module. Empty fields take this machine's.
    struct Services {
        std::shared_ptr<PulseContext> pulse{}; // the shared sound-server connection
        std::function<double()> now{};         // seconds on a monotonic clock
    };

    static constexpr double noAudioSeconds = 3.0;
    static constexpr double retrySeconds = 2.0;

    void start() override;
    // Runs one tick that publishes to the view model as if the popover were
    // shown, just before it shows, so it opens on fresh values.
    void detailPopoverWillShow() override;

    bool hardUnavailable() const { return hardUnavailable_; }
    const AudioCapture& capture() const { return capture_; }
    double captureStartedAt() const { return captureStartedAt_; }

    // The image shown while capture cannot run: the symbol drawn as a
    // template into x 4, y (H - 14) / 2, 16 × 14 of a 24-point-wide image.
    static StatusImage symbolImage(const QString& symbol, qreal devicePixelRatio = 0);

    // Status-image text: the system font (digits of equal width when
    // monoDigits) at `points` points, as measured and drawn into images.
    static QFont imageFont(double points, QFont::Weight weight, bool monoDigits);
    static double textWidth(const QFont& font, const QString& text);
    // Draws text as the other platform draws a string into a rectangle: its
    // line at the top of rect (unflipped coordinates of a MenuBarImage
    // painter), aligned horizontally by alignment.
    static void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                         const QColor& color, Qt::Alignment alignment);

    // "ZorVat needs permission to capture audio. …": the system output cannot be captured.
    static QString outputSentence();
    // need, then "Grant it in <place>, then re-enable this module.", the
    // shape of every module's access sentence.
    static QString accessSentence(const char* need, const char* place);
    // The places a Linux user grants access in, for the modules' sentences.
    static inline const char* const soundServerPlace = "the sound server (pavucontrol)";
    static inline const char* const microphonePlace = "the sound server (pavucontrol) \u2192 Input Devices";

protected:
    // The subclass makes its view model in its constructor and hands it over
    // with setViewModel() before anything else runs.
    AudioModule(Shell shell, Services services, QObject* parent = nullptr);
    void setViewModel(AudioViewModel* model) { audioModel_ = model; }
    ~AudioModule() override;

    // Stops the old capture and starts the module's own, through beginCapture()
    // and startSource(). Runs at start, on a source change and on retries.
    virtual void startCapture() = 0;
    // "micPermissionChanged", on the main thread while the module runs.
    virtual void micPermissionChanged() = 0;
    // The module's render: a new image only when what it shows changed, or
    // when forceRender_ is set (which it clears).
    virtual void redraw() = 0;
    // A settings notice: force a redraw. Modules re-apply their own settings first.
    void onSettingsChanged() override;
    // The popover is shown, or about to show.
    bool popoverShown() const;
    // Stops the capture. A module that overrides it calls this too.
    void onStop() override;

    // The first steps of every capture start: stop the old capture, clear the
    // unavailable state (a retry keeps it shown), note the start time.
    void beginCapture();
    // Starts source. The system output that cannot start sets outputFailed;
    // a microphone that did not begin sets micFailed, when it answers and
    // while acceptAnswer() (if given) still agrees. False when capture cannot run now.
    bool startSource(Source source, AudioCapture::Handlers handlers, const QString& micFailed,
                     const QString& outputFailed, std::function<bool()> acceptAnswer = {});
    void setHardUnavailable(const QString& reason);
    // The first step of every tick: the no-audio sentence while nothing has
    // arrived for more than 3 s since the start (cleared once audio comes),
    // and the Linux retries above.
    void updateCaptureState(bool heard, const QString& noAudioReason);
    // While the popover is shown: needsMicPermission = usesMicrophone and access is not granted.
    void refreshNeedsMicPermission(bool usesMicrophone);

    static bool micAuthorized();
    double now() const { return now_(); }

    AudioCapture capture_;
    bool hardUnavailable_ = false;
    double captureStartedAt_ = 0;
    // The next render() must redraw.
    bool forceRender_ = true;

private:
    void recovered();

    AudioViewModel* audioModel_ = nullptr;
    std::function<double()> now_;
    enum class Retry { none, fromHard, fromSilence };
    Retry retrying_ = Retry::none; // what the next start retries
    Retry quiet_ = Retry::none;    // what the current start retries: what is shown stays meanwhile
    bool aboutToShow_ = false;
    std::uint64_t lastDeliveries_ = 0;
    double lastDeliveryAt_ = 0;
};
