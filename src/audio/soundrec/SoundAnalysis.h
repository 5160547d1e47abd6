#pragma once
// The contract between the sound recognizer and whatever classifies sounds:
// a stream analyser made for one input format takes every captured buffer
// with its frame position and reports results, each a list of sounds with
// confidences from 0 to 1, most likely first. Our own engine
// (SoundFeatureClassifier) implements it; a trained model could replace it
// behind the same factory.

#include "audio/AudioFormat.h"
#include "audio/AudioPCMBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SoundClassification {
    std::string identifier; // "speech", "dog_bark": lower case, words joined by "_"
    double confidence = 0;  // 0 to 1
};

struct SoundClassificationResult {
    std::int64_t framePosition = 0; // first frame of the analysed window
    std::int64_t frameCount = 0;
    std::vector<SoundClassification> classifications; // most likely first; may be empty
};

class SoundStreamAnalyzer {
public:
    using Observer = std::function<void(const SoundClassificationResult&)>;

    virtual ~SoundStreamAnalyzer() = default;
    // Buffers arrive in capture order, one call at a time, on the analysis
    // thread; results go to the observer on that thread.
    virtual void analyze(const AudioPCMBuffer& buffer, std::int64_t framePosition) = 0;
};

// Makes an analyser for a format, or nothing when it cannot analyse that format.
using SoundAnalyzerFactory =
    std::function<std::unique_ptr<SoundStreamAnalyzer>(const AudioFormat&, SoundStreamAnalyzer::Observer)>;
