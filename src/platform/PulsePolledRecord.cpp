/*
 * Records from PulseAudio on a private `pa_mainloop` that only `pump` iterates, so every callback
 * below runs inside `pump`, on the owner's thread. `start` checks the format, builds the loop and
 * context, and connects. Once the context is ready, `contextState` subscribes to server events and
 * `connectStream` creates the stream. `readable` drains each delivery into `gather`, which cuts
 * the samples into blocks of `fragmentFrames` for `onData`. `pump` then hands on the partial rest
 * and settles `started`. When following the default monitor, `streamState` and `serverChanged`
 * both lead to `followDefaultSink`.
 */
#include "platform/PulsePolledRecord.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

PulsePolledRecord::~PulsePolledRecord()
{
    stop();
}

bool PulsePolledRecord::start(const Options& options, PulseRecordStream::DataCallback onData)
{
    return start(options, std::move(onData), {});
}

bool PulsePolledRecord::start(const Options& options, PulseRecordStream::DataCallback onData,
                              std::function<void(bool)> started, std::chrono::milliseconds timeout)
{
    stop();
    // Written as `!(rate > 0)` so a NaN rate is refused too.
    if (!(options.sampleRate > 0) || options.sampleRate > PA_RATE_MAX || options.channels < 1
        || options.channels > int(PA_CHANNELS_MAX))
        return false;
    options_ = options;
    onData_ = std::move(onData);
    failed_ = false;
    // For example, 2048 frames in stereo gives 4096 samples; a fragment of zero or less counts as
    // one frame.
    blockSamples_ = std::size_t(std::max(1, options.fragmentFrames)) * std::size_t(options.channels);
    // Reserved once, so filling a block up to `blockSamples_` does not reallocate.
    block_.reserve(blockSamples_);
    loop_ = pa_mainloop_new();
    // If either allocation fails, `stop` frees whatever was made.
    context_ = loop_ ? pa_context_new(pa_mainloop_get_api(loop_), "ZorVat") : nullptr;
    if (!context_) {
        stop();
        return false;
    }
    pa_context_set_state_callback(context_, &PulsePolledRecord::contextState, this);
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    // `PA_CONTEXT_NOAUTOSPAWN` never launches a server; the state check catches a connection that
    // failed at once.
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_context_get_state(context_) == PA_CONTEXT_FAILED) {
        stop();
        return false;
    }
    // Stored only on success, so a start that returns false never answers `started`.
    started_ = std::move(started);
    deadline_ = std::chrono::steady_clock::now() + timeout;
    return true;
}

bool PulsePolledRecord::recording() const
{
    // `failed_` also covers a context that failed after the stream was made.
    return !failed_ && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

void PulsePolledRecord::pump()
{
    // Each pass polls without waiting and dispatches what is ready; a few
    // passes cover a reply that makes the next request.
    for (int i = 0; loop_ && i < 64; ++i)
        if (pa_mainloop_iterate(loop_, 0, nullptr) <= 0)
            break;
    // After the loop, whatever is left short of a full block is handed on as well.
    handOn();
    if (!started_)
        return;
    const bool ok = recording();
    // Keeps waiting while the stream is neither recording nor failed and the deadline has not
    // passed.
    if (!ok && !failed_ && std::chrono::steady_clock::now() < deadline_)
        return; // still starting
    // Last, as it may end this object.
    auto started = std::move(started_);
    // `started_` is empty before the call, so a nested `pump` or `start` from within the callback
    // cannot answer it again.
    started_ = nullptr;
    started(ok);
}

void PulsePolledRecord::gather(const float* data, std::size_t bytes)
{
    // A trailing part of a float, if any, is dropped.
    std::size_t samples = bytes / sizeof(float);
    while (samples > 0) {
        // For example, with 4096 samples per block, 4000 held and 1000 arriving: 96 fill the
        // block, it goes out, and the other 904 start the next.
        const std::size_t take = std::min(samples, blockSamples_ - block_.size());
        block_.insert(block_.end(), data, data + take);
        data += take;
        samples -= take;
        if (block_.size() == blockSamples_)
            handOn();
    }
}

void PulsePolledRecord::handOn()
{
    if (!block_.empty() && onData_)
        onData_(block_.data(), block_.size() * sizeof(float), options_.channels);
    // Cleared even without `onData`, so the block never grows past `blockSamples_`.
    block_.clear();
}

void PulsePolledRecord::stop()
{
    if (stream_) {
        // Both callbacks are cleared first, so disconnecting cannot reach back into this object.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        // Disconnecting cancels every request still out, without its callback.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        if (pa_context_get_state(context_) != PA_CONTEXT_UNCONNECTED)
            pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        // The loop is freed last, after the context and stream that use it.
        pa_mainloop_free(loop_);
        loop_ = nullptr;
    }
    onData_ = nullptr;
    started_ = nullptr;
    block_.clear();
}

std::string PulsePolledRecord::deviceName() const
{
    // Empty until the stream records, matching the rule of `recording()`.
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return {};
    const char* name = pa_stream_get_device_name(stream_);
    return name ? name : "";
}

void PulsePolledRecord::contextState(pa_context* c, void* userdata)
{
    auto* self = static_cast<PulsePolledRecord*>(userdata);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        // Server events are what report a change of default sink.
        pa_context_set_subscribe_callback(c, &PulsePolledRecord::serverChanged, self);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        // The stream can only be created once the context is ready.
        self->connectStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // `failed_` makes the next `pump` answer `started` with false without waiting for the
        // deadline.
        self->failed_ = true;
        break;
    default:
        break;
    }
}

void PulsePolledRecord::connectStream()
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    // A fractional rate is truncated, e.g. 44100.5 becomes 44100.
    spec.rate = static_cast<uint32_t>(options_.sampleRate);
    spec.channels = static_cast<uint8_t>(options_.channels);
    pa_channel_map map;
    // The default layout for this channel count.
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_, options_.streamName.c_str(), &spec, &map);
    if (!stream_) {
        failed_ = true;
        return;
    }
    pa_stream_set_state_callback(stream_, &PulsePolledRecord::streamState, this);
    pa_stream_set_read_callback(stream_, &PulsePolledRecord::readable, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    // Asks the server to gather about one block per delivery, e.g. 2048 × 2 × 4 = 16384 bytes.
    attr.fragsize = static_cast<uint32_t>(std::max(1, options_.fragmentFrames) * options_.channels * sizeof(float));
    const char* device = options_.device.empty() ? nullptr : options_.device.c_str();
    // Failure is only flagged here; `pump` reports it.
    if (pa_stream_connect_record(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        failed_ = true;
}

void PulsePolledRecord::streamState(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulsePolledRecord*>(userdata);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        // `follows()` holds only when the device is `@DEFAULT_MONITOR@`, so any other source is
        // never moved.
        if (self->follows())
            self->followDefaultSink(); // the default may have changed while connecting
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->failed_ = true;
        break;
    default:
        break;
    }
}

void PulsePolledRecord::readable(pa_stream* s, std::size_t, void* userdata)
{
    auto* self = static_cast<PulsePolledRecord*>(userdata);
    // `gather` uses `options_.channels` itself, so the channel count `drain` passes is ignored.
    PulseRecordStream::drain(
        s, [self](const float* data, std::size_t bytes, int) { self->gather(data, bytes); }, self->options_.channels);
}

void PulsePolledRecord::serverChanged(pa_context*, pa_subscription_event_type type, unsigned, void* userdata)
{
    auto* self = static_cast<PulsePolledRecord*>(userdata);
    // Only the facility bits are compared; the event-type bits vary.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER && self->follows())
        self->followDefaultSink();
}

// Asks for the default sink, then moves the stream to its monitor when it
// records another one. The answers come in later pumps.
void PulsePolledRecord::followDefaultSink()
{
    // Captureless lambdas, so each converts to the C callback type; `userdata` carries `this`
    // through both lookups.
    auto onServer = [](pa_context* c, const pa_server_info* info, void* userdata) {
        if (!info || !info->default_sink_name)
            return;
        auto onSink = [](pa_context* c, const pa_sink_info* sink, int eol, void* userdata) {
            auto* self = static_cast<PulsePolledRecord*>(userdata);
            // A non-zero `eol` marks the end of the list or an error; the stream may also have
            // stopped recording since the request.
            if (eol != 0 || !sink || !sink->monitor_source_name || !self->stream_
                || pa_stream_get_state(self->stream_) != PA_STREAM_READY)
                return;
            const char* current = pa_stream_get_device_name(self->stream_);
            // Already on that monitor: no move.
            if (current && std::strcmp(current, sink->monitor_source_name) == 0)
                return;
            // Moved by the stream's index; the result is not awaited.
            if (pa_operation* op = pa_context_move_source_output_by_name(
                    c, pa_stream_get_index(self->stream_), sink->monitor_source_name, nullptr, nullptr))
                pa_operation_unref(op);
        };
        if (pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name, onSink, userdata))
            pa_operation_unref(op);
    };
    // The reference is dropped at once; the answers still arrive in later pumps.
    if (pa_operation* op = pa_context_get_server_info(context_, onServer, this))
        pa_operation_unref(op);
}
