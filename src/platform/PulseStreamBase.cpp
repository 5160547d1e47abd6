#include "platform/PulseStreamBase.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <utility>

// One open in progress. Callbacks that outlive it (a connection answer, the
// deadline) find it cancelled and do nothing.
struct PulseStreamBase::Opening {
    std::string name;
    double sampleRate = 0;
    int channels = 0;
    std::function<bool(pa_stream*)> connectLocked;
    std::function<void(bool)> opened;
    pa_time_event* deadline = nullptr;
    bool cancelled = false;
    bool starting = true;      // openStreamAsync has not returned yet
    bool failedAtOnce = false; // failed while starting: reported by the return value
};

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
        self->finishOpeningLocked(true);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        const bool wasReady = self->state_ == ready;
        self->state_ = failed;
        self->finishOpeningLocked(false);
        if (wasReady && self->onLostLocked_)
            self->onLostLocked_();
        break;
    }
    default:
        break;
    }
    self->ctx_->notify();
}

void PulseStreamBase::endWhenCreated(pa_stream* s, void*)
{
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        pa_stream_disconnect(s); // answered by a state change to terminated
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
        break;
    default:
        break;
    }
}

void PulseStreamBase::finishOpeningLocked(bool ok)
{
    const std::shared_ptr<Opening> opening = std::move(opening_);
    if (!opening)
        return;
    ctx_->freeTimerLocked(opening->deadline);
    if (!ok)
        state_ = failed;
    if (opening->starting && !ok) {
        opening->failedAtOnce = true;
        return;
    }
    if (opening->opened)
        opening->opened(ok);
}

void PulseStreamBase::createLocked(const std::shared_ptr<Opening>& opening)
{
    if (ctx_->state() != PulseContext::State::ready || !ctx_->context()) {
        finishOpeningLocked(false);
        return;
    }
    pa_sample_spec sampleSpec;
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = static_cast<uint32_t>(opening->sampleRate);
    sampleSpec.channels = static_cast<uint8_t>(opening->channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(ctx_->context(), opening->name.c_str(), &sampleSpec, &map);
    if (!stream_) {
        finishOpeningLocked(false);
        return;
    }
    pa_stream_set_state_callback(stream_, &PulseStreamBase::stateCallback, this);
    if (!opening->connectLocked(stream_))
        finishOpeningLocked(false);
}

bool PulseStreamBase::openStreamAsync(const std::string& name, double sampleRate, int channels,
                                      std::chrono::milliseconds timeout,
                                      std::function<bool(pa_stream*)> connectLocked,
                                      std::function<void(bool)> opened)
{
    if (!ctx_ || !ctx_->mainloop())
        return false;
    auto opening = std::make_shared<Opening>();
    opening->name = name;
    opening->sampleRate = sampleRate;
    opening->channels = channels;
    opening->connectLocked = std::move(connectLocked);
    opening->opened = std::move(opened);
    {
        PulseContext::Lock l(*ctx_);
        closeStreamLocked();
        state_ = connecting;
        opening_ = opening;
        opening->deadline = ctx_->newTimerLocked(timeout, [](void* self) {
            auto* base = static_cast<PulseStreamBase*>(self);
            if (base->opening_)
                base->ctx_->freeTimerLocked(base->opening_->deadline); // it fired
            base->finishOpeningLocked(false);
            base->ctx_->notify();
        }, this);
    }
    // The connection is asked for outside the loop lock: connectAsync takes
    // its own lock before the loop's.
    // The context keeps this callback until it answers: a plain pointer, so
    // the context never holds itself (it is alive whenever it calls back).
    std::weak_ptr<Opening> weak = opening;
    ctx_->connectAsync([this, ctx = ctx_.get(), weak](bool accepted) {
        PulseContext::Lock l(*ctx);
        // Gone or superseded: this stream may not exist any more.
        const std::shared_ptr<Opening> current = weak.lock();
        if (!current || current->cancelled)
            return;
        if (!accepted) {
            finishOpeningLocked(false);
            return;
        }
        createLocked(current);
    });
    PulseContext::Lock l(*ctx_);
    opening->starting = false;
    if (opening->failedAtOnce) {
        closeStreamLocked();
        state_ = failed;
        return false;
    }
    return true;
}

bool PulseStreamBase::openStream(const std::string& name, double sampleRate, int channels,
                                 std::chrono::milliseconds timeout, std::function<bool(pa_stream*)> connectLocked)
{
    auto outcome = std::make_shared<std::atomic<int>>(-1);
    if (!openStreamAsync(name, sampleRate, channels, timeout, std::move(connectLocked), [this, outcome](bool ok) {
            *outcome = ok ? 1 : 0;
            ctx_->notify();
        }))
        return false;
    // The open's own deadline ends the wait; the margin only covers a loop
    // that stopped answering altogether.
    ctx_->waitFor([&] { return outcome->load() != -1; }, timeout + std::chrono::milliseconds(500));
    return outcome->load() == 1;
}

void PulseStreamBase::closeStreamLocked()
{
    if (opening_) {
        opening_->cancelled = true;
        ctx_->freeTimerLocked(opening_->deadline);
        opening_.reset();
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_CREATING) {
            // The server has not answered the creation yet and refuses a
            // disconnect until it has: dropped now, the stream would come up
            // afterwards and stay for as long as the connection. It ends itself.
            pa_stream_set_state_callback(stream_, &PulseStreamBase::endWhenCreated, nullptr);
        } else {
            if (state != PA_STREAM_UNCONNECTED)
                pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        stream_ = nullptr;
    }
    state_ = connecting;
}

bool PulseStreamBase::isRunning() const
{
    return stream_ && state_ == ready;
}
