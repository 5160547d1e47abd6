#include "platform/PulsePlaybackStream.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <utility>

PulsePlaybackStream::PulsePlaybackStream(std::shared_ptr<PulseContext> ctx)
    : ctx_(std::move(ctx))
{
}

PulsePlaybackStream::~PulsePlaybackStream()
{
    stop();
}

void PulsePlaybackStream::stateCallback(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        self->state_ = 1;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->state_ = 2;
        break;
    default:
        break;
    }
    self->ctx_->notify();
}

void PulsePlaybackStream::writeCallback(pa_stream* s, std::size_t nbytes, void* userdata)
{
    auto* self = static_cast<PulsePlaybackStream*>(userdata);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->channels_);
    while (nbytes >= frameBytes) {
        void* buf = nullptr;
        std::size_t n = nbytes;
        if (pa_stream_begin_write(s, &buf, &n) < 0 || !buf)
            return;
        const std::size_t frames = std::min(n, nbytes) / frameBytes;
        if (frames == 0) {
            pa_stream_cancel_write(s);
            return;
        }
        self->render_(static_cast<float*>(buf), frames, self->channels_);
        if (pa_stream_write(s, buf, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        nbytes -= frames * frameBytes;
    }
}

bool PulsePlaybackStream::start(const Options& options, RenderCallback render, std::chrono::milliseconds timeout)
{
    stop();
    if (!ctx_ || !render || options.channels < 1 || options.channels > static_cast<int>(PA_CHANNELS_MAX) || !(options.sampleRate > 0)
        || options.sampleRate > PA_RATE_MAX)
        return false;
    if (!ctx_->connect(timeout))
        return false;
    {
        PulseContext::Lock l(*ctx_);
        if (ctx_->state() != PulseContext::State::ready)
            return false;
        render_ = std::move(render);
        channels_ = options.channels;
        state_ = 0;

        pa_sample_spec sampleSpec;
        sampleSpec.format = PA_SAMPLE_FLOAT32LE;
        sampleSpec.rate = static_cast<uint32_t>(options.sampleRate);
        sampleSpec.channels = static_cast<uint8_t>(options.channels);
        pa_channel_map map;
        pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(ctx_->context(), options.streamName.c_str(), &sampleSpec, &map);
        if (!stream_)
            return false;
        pa_stream_set_state_callback(stream_, &PulsePlaybackStream::stateCallback, this);
        pa_stream_set_write_callback(stream_, &PulsePlaybackStream::writeCallback, this);

        const double seconds = options.latencySeconds > 0 ? options.latencySeconds : 0.04;
        const auto bytes = [&](double s) {
            return static_cast<uint32_t>(std::lround(s * options.sampleRate) * options.channels * sizeof(float));
        };
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytes(seconds);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = bytes(seconds / 4);
        attr.fragsize = static_cast<uint32_t>(-1);
        const char* dev = options.device.empty() ? nullptr : options.device.c_str();
        if (pa_stream_connect_playback(stream_, dev, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            state_ = 2;
    }
    if (state_ == 0)
        ctx_->waitFor([this] { return state_ != 0; }, timeout);
    if (state_ != 1) {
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
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    state_ = 0;
    render_ = nullptr;
}

bool PulsePlaybackStream::isRunning() const
{
    return stream_ && state_ == 1;
}
