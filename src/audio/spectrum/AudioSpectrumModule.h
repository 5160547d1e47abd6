#pragma once
// The audio spectrum module: a live spectrum of the system output (and, on
// request, the microphone as one more row) in the status strip, 24 times a
// second, in the bars, LED, analyser, needle or waterfall style. What its
// popover shows is published in an AudioSpectrumViewModel: the frame and
// peaks (or the waterfall histories) while the popover is shown, the capture
// state, the microphone row's permission and the applications playing audio.
// The output capture, its state and the retries come from AudioModule; the
// microphone row has a capture of its own.

#include "audio/AudioModule.h"
#include "audio/spectrum/AudioAppRow.h"
#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/SpectrumFrame.h"
#include "framework/StatusImageMemo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioSpectrumViewModel;
class PulseContext;

// What the module asks of one signal's analysis: an AudioAnalyzer, unless a
// test scripts its own.
class SpectrumAnalysis {
public:
    virtual ~SpectrumAnalysis() = default;
    virtual void configure(std::int64_t fftSize) = 0;
    // Capture thread.
    virtual void append(const std::vector<float>& samples) = 0;
    virtual void reset() = 0;
    virtual void setSampleRate(double hz) = 0;
    virtual bool hasReceivedAudio() const = 0;
    virtual double level(double gainDb) = 0;
    // count band values into out, reusing its storage.
    virtual void bands(int count, double gainDb, std::vector<double>& out) = 0;
};

// The applications playing audio, polled by the module at most once a second
// on the main thread; each poll's complete list arrives later, on the main
// thread, through onUpdate.
class PlayingApps {
public:
    virtual ~PlayingApps() = default;
    virtual void poll(double now) = 0;
    std::function<void(std::vector<AudioAppRow>)> onUpdate;
};

class AudioSpectrumModule : public AudioModule {
    Q_OBJECT
public:
    using Rows = SpectrumFrame::Rows;

    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        AudioSpectrumSettings* settings = nullptr;  // AudioSpectrumSettings::shared()
        std::shared_ptr<PulseContext> pulse{};      // the shared sound-server connection
        std::function<double()> now{};              // seconds on a monotonic clock
        std::function<std::unique_ptr<SpectrumAnalysis>()> makeAnalysis{}; // an AudioAnalyzer each
        // The applications playing audio; empty: the sound server's streams.
        std::function<std::unique_ptr<PlayingApps>()> makePlayingApps{};
        std::optional<bool> audioDebug{};           // ZORVAT_AUDIO_DEBUG is set
    };

    static constexpr double fps = 24;

    AudioSpectrumModule();
    explicit AudioSpectrumModule(Dependencies deps);
    ~AudioSpectrumModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;

    // The silent state's sentence, as shown on this platform.
    static QString noAudioSentence();

    // The width of the image's panels and gaps (no label): each style's panel
    // width times the rows, 6 points between rows.
    double contentWidth() const;

    void tick() override;

    AudioSpectrumSettings& settings() const { return *settings_; }
    AudioSpectrumViewModel& model() const { return *model_; }
    const Rows& bands() const { return bands_; }
    const Rows& peaks() const { return peakHold_.peaks(); }
    const std::vector<Rows>& spectro() const { return waterfall_.histories(); }
    int waterfallActive() const { return waterfall_.activeRemaining(); }
    double autoGainDb() const { return autoGainDb_; }
    const SpectrumFrame::InputRow& inputRow() const { return inputRow_; }
    bool stereoCapture() const { return stereoCapture_.load(); }
    bool micCaptureActive() const { return mic_.active(); }
    SpectrumAnalysis& analysis(int i) const { return *analyses_[size_t(i)]; } // 0, 1: output; 2: microphone
    // Renders since the module was made, and images actually drawn (tests):
    // a render whose picture would come out the same gets the last image back.
    int redraws() const { return redraws_; }
    int imagesDrawn() const { return memo_.builds(); }

protected:
    bool keepsUnchangedImage() const override { return true; }
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    void startCapture() override;
    void micPermissionChanged() override;
    void redraw() override;
    void onSettingsChanged() override;
    void onStop() override;

private:
    void feed(const AudioChannels& channels); // capture thread
    void syncInput();
    void tickWaterfall();
    void sampleAudioApps();
    double gainDb() const;
    void debugLine(int bandCount);

    AudioSpectrumSettings* settings_;
    AudioSpectrumViewModel* model_;
    std::vector<std::unique_ptr<SpectrumAnalysis>> analyses_;
    std::atomic<bool> stereoCapture_{false};
    std::vector<float> mixed_; // feed's mono mix, kept between deliveries
    AudioCapture mic_;
    bool micBegan_ = false;
    SpectrumFrame::InputRow inputRow_;
    std::function<std::unique_ptr<PlayingApps>()> makePlayingApps_;
    std::unique_ptr<PlayingApps> outputApps_;
    std::optional<double> lastAudioAppsAt_;

    Rows bands_;
    SpectrumFrame::PeakHold peakHold_;
    double autoGainDb_ = 0;
    Rows lastRendered_;
    Rows lastPeaks_;
    Rows waterfallFrame_;
    SpectrumFrame::Waterfall waterfall_;
    std::uint64_t waterfallScrolls_ = 0; // the history changes only when it scrolls
    mutable StatusImageMemo memo_;
    // The last picture drawn, its layout and the levels it shows (peaks:
    // empty for a row without them), for drawing the next in place.
    struct Kept {
        QImage image;
        std::uint64_t layoutKey = 0;
        Rows values;
        Rows peaks;
        std::uint64_t scrolls = 0;        // the waterfall's scrolls then
        std::vector<size_t> history;      // and each row's history length
    };
    mutable Kept kept_;
    bool audioDebug_;
    std::int64_t dbgFrame_ = 0;
    int redraws_ = 0;
};
