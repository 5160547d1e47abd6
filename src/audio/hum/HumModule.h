#pragma once
// The hum finder, 8 times a second: the strongest tone that stands out of
// the microphone's spectrum between 30 Hz and 8 kHz, smoothed, shown as a
// whole number of hertz; the popover names its note and likely source and
// plays a matching tone or pink masking noise. The capture, its state and
// the retries come from AudioModule.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioModule.h"
#include "audio/hum/HumSettings.h"
#include "audio/hum/ToneGenerator.h"

#include <functional>
#include <memory>
#include <optional>

class HumPopover;
class HumViewModel;
class PulseContext;

class HumModule : public AudioModule {
    Q_OBJECT
public:
    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        HumSettings* settings = nullptr;       // HumSettings::shared()
        std::shared_ptr<PulseContext> pulse{}; // the shared sound-server connection
        std::function<double()> now{};         // seconds on a monotonic clock
    };

    static constexpr double fps = 8;
    static constexpr double minHz = 30;
    static constexpr double maxHz = 8000;
    static constexpr std::int64_t fftSize = 16384;

    HumModule();
    explicit HumModule(Dependencies deps);
    ~HumModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;

    // The one sentence of the unavailable and no-audio states, as shown on this platform.
    static QString microphoneSentence();
    // The tone's and noise's level: half the anti level, within 0…0.6; silence
    // for a level that is not a number.
    static double level(double antiLevel);
    // The tone's frequency for a shown hum: 60 Hz before any, within 20 Hz…20 kHz.
    static double toneFrequency(double hz);

    // The popover's two buttons: start or stop the tone or the masking noise;
    // starting one stops the other.
    void toggleTone();
    void toggleMask();

    HumSettings& settings() const { return *settings_; }
    HumViewModel& model() const { return *model_; }
    AudioAnalyzer& analyzer() { return analyzer_; }
    ToneGenerator& generator() { return generator_; }
    double smoothHz() const { return smoothHz_; }
    bool hasHum() const { return hasHum_; }
    double displayHz() const { return displayHz_; }
    // Images drawn since the module was made (tests).
    int redraws() const { return redraws_; }
    HumPopover* popoverView() const { return view_; }

    void tick() override;

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    void startCapture() override;
    void micPermissionChanged() override;
    void redraw() override;
    void onSettingsChanged() override;
    void onStop() override;

private:
    QString signature() const;

    HumSettings* settings_;
    HumViewModel* model_;
    AudioAnalyzer analyzer_;
    ToneGenerator generator_;
    double smoothHz_ = 0;
    bool hasHum_ = false;
    double displayHz_ = 0;
    QString lastSig_;
    int redraws_ = 0;
    HumPopover* view_ = nullptr;
};
