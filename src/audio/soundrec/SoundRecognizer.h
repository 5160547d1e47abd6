#pragma once
// Feeds microphone buffers to a sound classifier on a serial analysis thread
// of its own and reports the most likely sound of every result, on the main
// thread, as (identifier, confidence). It applies no threshold: its owner
// filters. The classifier comes from a factory (our own feature classifier
// unless another is given).

#include "audio/AudioFormat.h"
#include "audio/AudioPCMBuffer.h"
#include "audio/soundrec/SoundAnalysis.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class SoundRecognizer {
public:
    explicit SoundRecognizer(SoundAnalyzerFactory factory = {});
    ~SoundRecognizer();
    SoundRecognizer(const SoundRecognizer&) = delete;
    SoundRecognizer& operator=(const SoundRecognizer&) = delete;

    // Set by the owner before start(); called on the main thread.
    std::function<void(const QString& identifier, double confidence)> onClassification;

    // Main thread. Makes a classifier for the format; on success it replaces
    // the current one and frame positions count from 0 again. False (the
    // current classifier stays) when the format cannot be analysed.
    bool start(const AudioFormat& format);
    // Main thread. Drops the classifier: buffers still queued are not analysed.
    void stop();
    bool running() const;

    // Capture thread, in capture order. Dropped while there is no classifier;
    // otherwise queued for the analysis thread at the next frame position.
    // Buffers beyond maxPending waiting ones are dropped (their frames still
    // count), so a stalled analysis cannot pile up memory.
    void analyze(const AudioPCMBuffer& buffer);

    static constexpr std::size_t maxPending = 64;

private:
    struct State;
    std::shared_ptr<State> state_;
    SoundAnalyzerFactory factory_;
};

namespace SoundLabel {
// "dog_bark" → "Dog Bark": split at "_" and "-", drop empty pieces, upper-case
// each piece's first character, join with spaces.
QString friendly(const QString& identifier);
} // namespace SoundLabel
