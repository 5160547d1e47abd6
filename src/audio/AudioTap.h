#pragma once
// Captures what the machine plays: the record stream on the default sink's
// monitor, stereo 32-bit float at the sink's rate, that follows the default
// sink when the user switches outputs. Every tap of the process on the same
// connection shares that one stream (see PulseSharedRecord). Every buffer
// reaches onChannels de-interleaved, on the sound server's thread, or, for a
// polled tap, inside pump() on the owner's thread.

#include "audio/AudioFormat.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class PulseContext;
class PulseSharedRecord;

class AudioTap {
public:
    // ctx: the sound-server connection to use; null means the shared one.
    explicit AudioTap(std::shared_ptr<PulseContext> ctx = nullptr);
    ~AudioTap();
    AudioTap(const AudioTap&) = delete;
    AudioTap& operator=(const AudioTap&) = delete;

    // Set before start() and left alone while capturing. Called on the
    // capture thread, never the main thread (unless polled); it must only
    // hand samples on. The channels are the tap's own, reused for the next
    // delivery: copy what must outlive the call.
    std::function<void(const AudioChannels&)> onChannels;
    // How many frames the server gathers per delivery; set before start().
    // 1024 (about 21 ms at 48 kHz) is fresh enough for 24 frames a second;
    // owners that draw less often ask for more. The shared stream delivers
    // as often as its freshest tap asks.
    int fragmentFrames = 1024;
    // Set before start(): the samples wait in the tap's own ring until
    // pump() takes them in, in blocks of fragmentFrames, so an owner that
    // wakes anyway (a fixed-rate tick) reads them in its own turn.
    bool polled = false;

    // Stops any earlier capture, then starts recording without waiting on
    // the sound server, and returns the rate the samples will have: the
    // shared stream's when other taps already record, else the default
    // sink's when already known, else 48000. Nothing (and nothing
    // left behind) only when the capture fails at once; a server that
    // refuses or never answers later simply delivers no samples.
    std::optional<double> start();
    // Safe at any time and more than once; no callback runs after it returns.
    void stop();
    bool isRunning() const { return isRunning_; }
    // A polled tap: takes in what arrived, calling onChannels; never blocks.
    void pump();

    // The source being recorded, empty when stopped.
    std::string sourceName() const;

    // Splits interleaved float samples into `into`, reusing its storage.
    // channelCount 0 counts as 1; a trailing partial frame is dropped; false
    // (and `into` untouched) for a null pointer.
    static bool deinterleave(const void* data, std::size_t byteSize, int channelCount, AudioChannels& into);

private:
    std::shared_ptr<PulseContext> ctx_;
    std::shared_ptr<PulseSharedRecord> record_; // while capturing
    int consumer_ = 0;
    AudioChannels channels_; // each delivery's, kept so that none allocates
    bool isRunning_ = false;
};
