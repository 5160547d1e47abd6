#include "platform/PulseRecordStream.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseContext> ctx)
    : ctx_(std::move(ctx))
{
}

PulseRecordStream::~PulseRecordStream()
{
    stop();
}

void PulseRecordStream::stateCallback(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        self->state_ = 1;
        if (self->options_.followDefaultSinkMonitor)
            self->retargetLocked(); // the default may have changed while connecting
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

void PulseRecordStream::readCallback(pa_stream* s, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        // A null pointer with a size is a hole in the recording: nothing to hand on.
        if (data && self->onData_)
            self->onData_(static_cast<const float*>(data), bytes, self->channels_);
        pa_stream_drop(s);
    }
}

void PulseRecordStream::trackLocked(pa_operation* op)
{
    ops_.erase(std::remove_if(ops_.begin(), ops_.end(),
                              [](pa_operation* o) {
                                  if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
                                      return false;
                                  pa_operation_unref(o);
                                  return true;
                              }),
               ops_.end());
    if (op)
        ops_.push_back(op);
}

// Looks up the default sink and, when the stream records another sink's
// monitor, moves it. Runs on the pulse thread or under the loop lock.
void PulseRecordStream::retargetLocked()
{
    if (!stream_ || state_ != 1)
        return;
    pa_context* c = pa_stream_get_context(stream_);
    auto onServer = [](pa_context* c, const pa_server_info* info, void* ud) {
        auto* self = static_cast<PulseRecordStream*>(ud);
        if (!info || !info->default_sink_name || !self->stream_)
            return;
        auto onSink = [](pa_context* c, const pa_sink_info* sink, int eol, void* ud) {
            auto* self = static_cast<PulseRecordStream*>(ud);
            if (eol != 0 || !sink || !sink->monitor_source_name || !self->stream_)
                return;
            if (pa_stream_get_state(self->stream_) != PA_STREAM_READY)
                return;
            const char* current = pa_stream_get_device_name(self->stream_);
            if (current && std::string(current) == sink->monitor_source_name)
                return;
            self->trackLocked(pa_context_move_source_output_by_name(
                c, pa_stream_get_index(self->stream_), sink->monitor_source_name, nullptr, nullptr));
        };
        self->trackLocked(pa_context_get_sink_info_by_name(c, info->default_sink_name, onSink, self));
    };
    trackLocked(pa_context_get_server_info(c, onServer, this));
}

bool PulseRecordStream::start(const Options& options, DataCallback onData, std::chrono::milliseconds timeout)
{
    stop();
    if (!ctx_ || options.channels < 1 || options.channels > static_cast<int>(PA_CHANNELS_MAX) || !(options.sampleRate > 0)
        || options.sampleRate > PA_RATE_MAX)
        return false;
    if (!ctx_->connect(timeout))
        return false;
    {
        PulseContext::Lock l(*ctx_);
        if (ctx_->state() != PulseContext::State::ready)
            return false;
        options_ = options;
        onData_ = std::move(onData);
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
        pa_stream_set_state_callback(stream_, &PulseRecordStream::stateCallback, this);
        pa_stream_set_read_callback(stream_, &PulseRecordStream::readCallback, this);

        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(std::max(1, options.fragmentFrames) * options.channels * sizeof(float));
        const char* dev = options.device.empty() ? nullptr : options.device.c_str();
        if (pa_stream_connect_record(stream_, dev, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            state_ = 2;
        }
    }
    if (state_ == 0)
        ctx_->waitFor([this] { return state_ != 0; }, timeout);
    if (state_ != 1) {
        stop();
        return false;
    }
    if (options_.followDefaultSinkMonitor) {
        observer_ = ctx_->addServerObserver([this] { retargetLocked(); });
    }
    return true;
}

void PulseRecordStream::stop()
{
    if (!ctx_)
        return;
    if (observer_) {
        ctx_->removeServerObserver(observer_);
        observer_ = 0;
    }
    PulseContext::Lock l(*ctx_);
    for (pa_operation* op : ops_) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    ops_.clear();
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    state_ = 0;
    onData_ = nullptr;
}

bool PulseRecordStream::isRunning() const
{
    return stream_ && state_ == 1;
}

std::string PulseRecordStream::deviceName() const
{
    if (!ctx_)
        return {};
    PulseContext::Lock l(*ctx_);
    if (!stream_ || state_ != 1)
        return {};
    const char* name = pa_stream_get_device_name(stream_);
    return name ? name : "";
}
