#pragma once
// A float32 playback stream to a PulseAudio sink that is filled on the pulse
// thread by a render callback, with a short buffer so changes are heard soon.

#include "platform/PulseStreamBase.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class PulseContext;
struct pa_stream;

class PulsePlaybackStream : public PulseStreamBase {
public:
    // Fill frames × channels interleaved samples at out.
    using RenderCallback = std::function<void(float* out, std::size_t frames, int channels)>;

    struct Options {
        std::string device;        // empty: the default sink (and follow it)
        double sampleRate = 48000;
        int channels = 1;
        double latencySeconds = 0.04;
        std::string streamName = "ZorVat playback";
    };

    explicit PulsePlaybackStream(std::shared_ptr<PulseContext> ctx);
    ~PulsePlaybackStream();

    // Connects and waits (bounded) until the stream plays. False, with
    // nothing left behind, when the server or the stream fails.
    bool start(const Options& options, RenderCallback render,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Starts connecting and returns at once. started(ok) runs once, on the
    // pulse thread, when the stream plays or has failed (not within
    // timeout); never after stop(). False, with nothing left behind and
    // started not called, when it failed at once.
    bool startAsync(const Options& options, RenderCallback render, std::function<void(bool)> started = {},
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Disconnects; the render callback is not called after it returns.
    void stop();

    // Runs once, on the pulse thread, when a stream that played fails (the
    // sound server went away or restarted); never after stop(). Set it before
    // starting.
    std::function<void()> onLost;

private:
    bool prepare(const Options& options, RenderCallback render);
    std::function<bool(pa_stream*)> connector();
    static void writeCallback(pa_stream* s, std::size_t nbytes, void* self);

    RenderCallback render_;
    Options options_;
    int channels_ = 1;
};
