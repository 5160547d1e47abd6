#pragma once
// The sound-recognition module: it listens to the microphone, has the sound
// classifier label what it hears, and when a watched sound is heard with
// enough confidence it flashes the sound's name in the strip, logs it, and,
// as the settings say, posts a notification, plays the theme's alert sound
// and runs the user's command. It has no timer: it redraws when a
// classification, a detection, the end of a flash, a failed capture start or
// a settings notice calls for it. No registry, catalog or settings panel
// lists it; created and started, it works like any other module.

#include "audio/AudioModule.h"
#include "audio/soundrec/SoundAnalysis.h"
#include "audio/soundrec/SoundRecognitionViewModel.h"
#include "audio/soundrec/SoundRecognizer.h"
#include "framework/Subprocess.h"

#include <QHash>
#include <QTime>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SoundRecognitionPopover;
class SoundRecognitionSettings;

class SoundRecognitionModule : public AudioModule {
    Q_OBJECT
public:
    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        SoundRecognitionSettings* settings = nullptr; // SoundRecognitionSettings::shared()
        std::shared_ptr<PulseContext> pulse{};        // the shared sound-server connection
        std::function<double()> now{};                // seconds on a monotonic clock
        std::function<QTime()> timeOfDay{};           // the local wall-clock time, for the log
        SoundAnalyzerFactory classifier{};            // our own feature classifier
        std::function<void(const QString& title, const QString& body)> notify{}; // Notifier::post
        std::function<void()> playSound{};            // the theme's alert sound
        // Runs the final command text off the main thread (/bin/sh -c, time-out below).
        std::function<void(const QString& command)> runCommand{};
        double commandTimeout = 15;
    };

    static constexpr double flashSeconds = 4.0;
    static constexpr double flashClearSeconds = 4.1;
    static constexpr double repeatSeconds = 5.0;
    static constexpr double noAudioSeconds = 3.5; // after the access answer
    static constexpr int maxRunningCommands = 16;
    // The alert sound of the desktop's theme that stands in for "Submarine".
    static inline const char* const alertSound = "message-new-instant";

    SoundRecognitionModule();
    explicit SoundRecognitionModule(Dependencies deps);
    ~SoundRecognitionModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;
    void detailPopoverWillShow() override;

    // The recognizer's callback, on the main thread: one classification.
    void handle(const QString& id, double conf);
    // A watched sound was detected: flash, log, notify, sound, command.
    void fireTriggers(const QString& id, const QString& friendly, double conf);
    // Ends the flash (what the flash timer does when it fires).
    void clearFlash();

    // The microphone sentence of the popover, as shown on this platform.
    static QString microphoneSentence();
    // "ZorVat recognized this sound (87% sure)."
    static QString notificationBody(double conf);
    // The label as one single-quoted shell word.
    static QString shellQuoted(const QString& text);
    // The command as it runs: trimmed, "{sound}" replaced by the quoted label;
    // nothing when only white space is left.
    static std::optional<QString> commandFor(const QString& command, const QString& friendly);

    SoundRecognitionSettings& settings() const { return *settings_; }
    SoundRecognitionViewModel& model() const { return *model_; }
    SoundRecognizer& recognizer() { return recognizer_; }
    QString liveLabel() const { return liveLabel_; }
    double liveConfidence() const { return liveConf_; }
    std::optional<QString> flashLabel() const { return flashLabel_; }
    double flashUntil() const { return flashUntil_; }
    QTimer* flashTimer() const { return flashTimer_; }
    bool gotAudio() const { return gotAudio_->load(); }
    SoundRecognitionPopover* popoverView() const { return view_; }
    // Images drawn since the module was made (tests).
    int redraws() const { return redraws_; }

    void tick() override {}

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    void startCapture() override;
    void micPermissionChanged() override;
    void redraw() override;
    void onStop() override;

private:
    void scheduleFlashClear();

    SoundRecognitionSettings* settings_;
    SoundRecognitionViewModel* model_;
    SoundRecognizer recognizer_;
    std::function<QTime()> timeOfDay_;
    std::function<void(const QString&, const QString&)> notify_;
    std::function<void()> playSound_;
    std::function<void(const QString&)> runCommand_;
    // The commands started since the module last stopped.
    std::shared_ptr<Subprocess::Running> commands_ = std::make_shared<Subprocess::Running>();
    // Set on the capture thread by every buffer of the current capture.
    std::shared_ptr<std::atomic<bool>> gotAudio_ = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t captureGeneration_ = 0;
    QString liveLabel_ = QStringLiteral("\u2014");
    double liveConf_ = 0;
    QHash<QString, double> lastFired_;
    std::optional<QString> flashLabel_;
    double flashUntil_ = -1e300;
    QTimer* flashTimer_ = nullptr;
    SoundRecognitionPopover* view_ = nullptr;
    int redraws_ = 0;
};
