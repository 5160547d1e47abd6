/*
 * Feeds a float32 PulseAudio playback stream from a render callback. `prepare` stops any earlier
 * stream and stores the options and callback. `connector` returns a closure that `openStream` or
 * `openStreamAsync` is given; it installs `writeCallback` and connects with a target buffer of
 * `latencySeconds`. From then on `writeCallback` fills each request from the server by calling
 * `render_`. `stop` closes the stream under the context lock and drops the callback.
 */
#include "platform/PulsePlaybackStream.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <utility>

PulsePlaybackStream::PulsePlaybackStream(std::shared_ptr<PulseContext> ctx)
    : PulseStreamBase(std::move(ctx))
{
    // `onLost` is read when the stream is lost, not here, so a handler set after construction
    // still runs.
    onLostLocked_ = [this] {
        if (onLost)
            onLost();
    };
}

PulsePlaybackStream::~PulsePlaybackStream()
{
    stop();
}

void PulsePlaybackStream::writeCallback(pa_stream* s, std::size_t nbytes, void* userdata)
{
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    // Bytes per interleaved frame: for stereo, 4 × 2 = 8.
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->channels_);
    while (nbytes >= frameBytes) {
        void* buf = nullptr;
        // `n` is in and out: the server may hand back a buffer of a different size than asked for.
        std::size_t n = nbytes;
        if (pa_stream_begin_write(s, &buf, &n) < 0 || !buf)
            return;
        // Only whole frames are rendered: 4100 bytes asked for in stereo gives 512 frames (4096
        // bytes), and the 4 left over end the loop.
        const std::size_t frames = std::min(n, nbytes) / frameBytes;
        if (frames == 0) {
            // Releases the buffer taken by `pa_stream_begin_write` when not even one frame fits.
            pa_stream_cancel_write(s);
            return;
        }
        self->render_(static_cast<float*>(buf), frames, self->channels_);
        // The buffer came from `pa_stream_begin_write`, so no free callback is passed;
        // `PA_SEEK_RELATIVE` appends after what was written before.
        if (pa_stream_write(s, buf, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        nbytes -= frames * frameBytes;
    }
}

bool PulsePlaybackStream::prepare(const Options& options, RenderCallback render)
{
    stop();
    if (!ctx_ || !render || !validFormat(options.sampleRate, options.channels))
        return false;
    render_ = std::move(render);
    options_ = options;
    channels_ = options.channels;
    return true;
}

std::function<bool(pa_stream*)> PulsePlaybackStream::connector()
{
    return [this](pa_stream* stream) {
        pa_stream_set_write_callback(stream, &PulsePlaybackStream::writeCallback, this);
        // A latency of zero or less falls back to 40 ms.
        const double seconds = options_.latencySeconds > 0 ? options_.latencySeconds : 0.04;
        const auto bytes = [&](double s) {
            // For example, 0.04 s at 48000 Hz in stereo is 1920 frames × 2 × 4 = 15360 bytes, so
            // `minreq` is 3840.
            return static_cast<uint32_t>(std::lround(s * options_.sampleRate) * options_.channels * sizeof(float));
        };
        pa_buffer_attr attr;
        // -1 leaves this field to the server.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytes(seconds);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = bytes(seconds / 4);
        attr.fragsize = static_cast<uint32_t>(-1);
        const char* dev = options_.device.empty() ? nullptr : options_.device.c_str();
        // `PA_STREAM_ADJUST_LATENCY` asks the server to keep the total latency near `tlength`, not
        // just the client buffer.
        return pa_stream_connect_playback(stream, dev, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;
    };
}

bool PulsePlaybackStream::start(const Options& options, RenderCallback render, std::chrono::milliseconds timeout)
{
    if (!prepare(options, std::move(render)))
        return false;
    // On failure `stop` undoes what `prepare` set up, so nothing is left behind.
    if (!openStream(options.streamName, options.sampleRate, options.channels, timeout, connector())) {
        stop();
        return false;
    }
    return true;
}

bool PulsePlaybackStream::startAsync(const Options& options, RenderCallback render, std::function<void(bool)> started,
                                     std::chrono::milliseconds timeout)
{
    if (!prepare(options, std::move(render)))
        return false;
    if (!openStreamAsync(options.streamName, options.sampleRate, options.channels, timeout, connector(),
                         std::move(started))) {
        stop();
        return false;
    }
    return true;
}

void PulsePlaybackStream::stop()
{
    if (!ctx_)
        return;
    PulseContext::Lock l(*ctx_);
    closeStreamLocked();
    // The callback is dropped only after the stream is closed under the lock, so a write already
    // running never finds it empty.
    render_ = nullptr;
}
