#pragma once
// The musician module, 24 times a second: as a tuner it listens to the
// microphone, holds and smooths the pitch of a single note and draws the note
// with a cents needle; as a key detector it listens to the system output and
// draws the short name of the estimated key. The capture, its state and the
// retries come from AudioModule.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioModule.h"
#include "audio/musician/KeyEstimator.h"
#include "audio/musician/MusicianSettings.h"
#include "audio/musician/PitchDetector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MusicianPopover;
class MusicianViewModel;
class PulseContext;

class MusicianModule : public AudioModule {
    Q_OBJECT
public:
    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        MusicianSettings* settings = nullptr; // MusicianSettings::shared()
        std::shared_ptr<PulseContext> pulse{}; // the shared sound-server connection
        std::function<double()> now{};         // seconds on a monotonic clock
    };

    // The tuner's parameters for a stability s (clamped to 0…1).
    struct Tuning {
        double clarity;   // least NSDF maximum
        float rmsGate;    // least RMS of the window
        int hold;         // pitched frames that confirm a jump
        double weight;    // of a new reading in the smoothing
        double dropAfter; // seconds without pitch before the note is cleared
        static Tuning forStability(double s);
    };

    static constexpr double fps = 24;
    static constexpr double jumpCents = 70;

    MusicianModule();
    explicit MusicianModule(Dependencies deps);
    ~MusicianModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;

    // The sentences of the popover, as shown on this platform.
    static QString microphoneSentence();
    static QString noKeyAudioSentence();
    // "C♯ minor" → "C♯m", "E major" → "E"; any other shape stays whole.
    static QString shortKeyName(const QString& name);

    MusicianSettings& settings() const { return *settings_; }
    MusicianViewModel& model() const { return *model_; }
    PitchDetector& detector() { return detector_; }
    AudioAnalyzer& analyzer() { return analyzer_; }
    MusicianMode activeMode() const { return activeMode_; }
    double smoothHz() const { return smoothHz_; }
    double pendingHz() const { return pendingHz_; }
    int pendingCount() const { return pendingCount_; }
    QString noteText() const { return noteText_; }
    double cents() const { return cents_; }
    bool inTune() const { return inTune_; }
    QString keyShort() const { return keyShort_; }
    // Images drawn since the module was made (tests).
    int redraws() const { return redraws_; }
    MusicianPopover* popoverView() const { return view_; }

    void tick() override;

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    void startCapture() override;
    void micPermissionChanged() override;
    void redraw() override;
    void onSettingsChanged() override;

private:
    // What the status image shows; a new image only when it changes.
    struct Signature {
        bool key = false;
        std::optional<int> midi; // none: no note
        long long cents = 0;
        bool inTune = false;
        QString keyShort;
        bool operator==(const Signature&) const = default;
    };

    void tickTuner();
    void tickKey();
    Signature signature() const;

    MusicianSettings* settings_;
    MusicianViewModel* model_;
    PitchDetector detector_;
    AudioAnalyzer analyzer_;
    KeyEstimator keyEstimator_;
    MusicianMode activeMode_ = MusicianMode::tuner;
    double smoothHz_ = 0;
    double lastPitchAt_ = -1e300; // long ago
    double pendingHz_ = 0;
    int pendingCount_ = 0;
    std::optional<int> noteMidi_; // the held note; none: "—"
    QString noteText_;
    double cents_ = 0;
    bool inTune_ = false;
    std::string keyName_; // the estimate keyShort_ was made from
    // The analyser's chroma and the delivery count it was computed at: the
    // same samples give the same chroma, so a tick without a delivery reuses it.
    std::vector<double> chroma_;
    std::optional<std::uint64_t> chromaAt_;
    QString keyShort_;
    std::optional<Signature> lastSig_;
    int redraws_ = 0;
    MusicianPopover* view_ = nullptr;
};
