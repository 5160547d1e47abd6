#include "platform/PulseStreamBase.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <utility>

PulseStreamBase::PulseStreamBase(std::shared_ptr<PulseContext> ctx)
    : ctx_(std::move(ctx))
{
}

PulseStreamBase::~PulseStreamBase() = default;

bool PulseStreamBase::validFormat(double sampleRate, int channels)
{
    return channels >= 1 && channels <= static_cast<int>(PA_CHANNELS_MAX) && sampleRate > 0
           && sampleRate <= PA_RATE_MAX;
}

void PulseStreamBase::stateCallback(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulseStreamBase*>(userdata);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        self->state_ = ready;
        if (self->onReadyLocked_)
            self->onReadyLocked_();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->state_ = failed;
        break;
    default:
        break;
    }
    self->ctx_->notify();
}

bool PulseStreamBase::openStream(const std::string& name, double sampleRate, int channels,
                                 std::chrono::milliseconds timeout,
                                 const std::function<bool(pa_stream*)>& connectLocked)
{
    if (!ctx_->connect(timeout))
        return false;
    {
        PulseContext::Lock l(*ctx_);
        if (ctx_->state() != PulseContext::State::ready)
            return false;
        state_ = connecting;

        pa_sample_spec sampleSpec;
        sampleSpec.format = PA_SAMPLE_FLOAT32LE;
        sampleSpec.rate = static_cast<uint32_t>(sampleRate);
        sampleSpec.channels = static_cast<uint8_t>(channels);
        pa_channel_map map;
        pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(ctx_->context(), name.c_str(), &sampleSpec, &map);
        if (!stream_)
            return false;
        pa_stream_set_state_callback(stream_, &PulseStreamBase::stateCallback, this);
        if (!connectLocked(stream_))
            state_ = failed;
    }
    if (state_ == connecting)
        ctx_->waitFor([this] { return state_ != connecting; }, timeout);
    return state_ == ready;
}

void PulseStreamBase::closeStreamLocked()
{
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    state_ = connecting;
}

bool PulseStreamBase::isRunning() const
{
    return stream_ && state_ == ready;
}
