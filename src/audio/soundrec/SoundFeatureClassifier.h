#pragma once
// Our own small sound classifier: it tells silence, speech, music,
// whistling, clapping and beeps apart from a few audio features (level,
// spectral flatness and peakedness, how steadily the strongest tone holds
// its pitch, how the level is spread over time, sharp onsets), one
// classification per window of about a second, every half second.
// Recognition is approximate: rules over features, not a trained model.

#include "audio/soundrec/SoundAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Dsp {
class RealFFT;
}

class SoundFeatureClassifier : public SoundStreamAnalyzer {
public:
    // What one window is judged on.
    struct Features {
        double levelDb = -120;        // RMS of the window, dBFS
        double peakFrameDb = -120;    // loudest frame, dBFS
        double activeFraction = 0;    // frames within 30 dB of the loudest and above the floor
        double lowEnergyFraction = 0; // frames under half the mean RMS, between the first and last active frame
        double tonalFraction = 0;     // active frames whose strongest tone holds most of the power
        double concentration = 0;     // mean share of power in the strongest tone (active frames)
        double pitchSlide = 0;        // median pitch change between tonal frames, semitones per frame
        double flatness = 0;          // mean spectral flatness (active frames)
        double noisyFraction = 0;     // active frames that are noise-like
        double stability = 0;         // mean spectral similarity of neighbouring active frames
        double impulses = 0;          // sharp onsets that die away quickly, per second
        double centroidHz = 0;        // mean spectral centroid (active frames)
    };

    static constexpr double windowSeconds = 1.0;
    static constexpr double hopSeconds = 0.5;

    SoundFeatureClassifier(const AudioFormat& format, Observer observer);
    ~SoundFeatureClassifier() override;

    // A factory for SoundRecognizer: nothing for a format without channels or rate.
    static std::unique_ptr<SoundStreamAnalyzer> make(const AudioFormat& format, Observer observer);

    void analyze(const AudioPCMBuffer& buffer, std::int64_t framePosition) override;

    // The labels with their confidences for one window's features, most likely first.
    static std::vector<SoundClassification> classify(const Features& f);

    // Also told every window's features, before its result (tests and tuning).
    std::function<void(const Features&)> onFeatures;

private:
    struct Frame {
        float rms = 0;
        float flatness = 0;
        float concentration = 0;
        float semitone = 0; // of the strongest tone, from A4
        float stability = 0;
        float centroid = 0;
        bool tonal = false;
        bool hasPrevious = false; // stability compares with the frame before
    };

    void pushSamples(const float* mono, std::size_t count);
    void analyseFrame();
    void pushEnvelopeBlock(double power);
    void emitWindow();
    Features windowFeatures() const;

    double rate_;
    Observer observer_;
    std::size_t fftSize_;
    std::size_t hop_;
    std::size_t framesPerWindow_;
    std::size_t framesPerResult_;
    std::unique_ptr<Dsp::RealFFT> fft_;
    std::vector<float> window_;
    std::vector<float> pending_; // samples not yet in a frame (fewer than fftSize_ + hop_)
    std::vector<float> block_;
    std::vector<float> power_;
    std::vector<float> previousMagnitude_;
    std::vector<float> magnitude_;
    std::deque<Frame> frames_; // the newest framesPerWindow_
    std::size_t framesSinceResult_ = 0;

    // A 5-ms energy envelope for onsets: the newest levels and the onsets seen.
    std::size_t envelopeBlock_;
    std::size_t envelopeFill_ = 0;
    double envelopeSum_ = 0;
    std::deque<double> envelopeDb_;
    std::int64_t envelopeIndex_ = 0; // blocks so far
    struct Onset {
        std::int64_t block;
        double peakDb;
        bool decided;
        bool impulsive;
    };
    std::deque<Onset> onsets_;

    std::int64_t position_ = -1;      // frame position of the next expected sample; -1 before the first
    std::int64_t consumed_ = 0;       // samples turned into frames since the last restart
    std::int64_t restartPosition_ = 0;
    std::vector<float> mono_;
};
