#pragma once
// The levels module: an optional number and a thin vertical level pill in the
// status strip, 12 times a second, and a popover with the detailed readings.
// In loudness mode it measures the system output (momentary LUFS), in room
// level mode the microphone (an uncalibrated dB figure shifted by the user's
// offset). The capture, its state and the retries come from AudioModule.

#include "audio/AudioModule.h"
#include "audio/levels/LevelsSettings.h"
#include "audio/levels/LoudnessMeter.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class LevelsPopover;
class LevelsViewModel;
class PulseContext;

class LevelsModule : public AudioModule {
    Q_OBJECT
public:
    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        LevelsSettings* settings = nullptr;  // LevelsSettings::shared()
        std::shared_ptr<PulseContext> pulse{}; // the shared sound-server connection
        std::function<double()> now{};         // seconds on a monotonic clock
    };

    static constexpr double fps = 12;

    LevelsModule();
    explicit LevelsModule(Dependencies deps);
    ~LevelsModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;

    // The room level's sentence, as shown on this platform.
    static QString microphoneSentence();

    LevelsSettings& settings() const { return *settings_; }
    LevelsViewModel& model() const { return *model_; }
    LoudnessMeter& meter() { return meter_; }
    LevelsMode activeMode() const { return activeMode_; }
    double value() const { return value_; }
    double fraction() const { return fraction_; }
    // Images drawn since the module was made (tests).
    int redraws() const { return redraws_; }
    LevelsPopover* popoverView() const { return view_; }

    void tick() override;

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    void startCapture() override;
    void micPermissionChanged() override;
    void redraw() override;
    void onSettingsChanged() override;

private:
    LevelsSettings* settings_;
    LevelsViewModel* model_;
    LoudnessMeter meter_;
    LevelsMode activeMode_ = LevelsMode::lufs;
    double value_ = 0;
    double fraction_ = 0;
    double lastValue_ = std::numeric_limits<double>::quiet_NaN();
    int redraws_ = 0;
    LevelsPopover* view_ = nullptr;
};
