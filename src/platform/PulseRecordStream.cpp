/*
 * Records float32 audio on the pulse thread of a shared `PulseContext`. `prepare` stores the
 * options and callback, and `connector` gives `openStream` or `openStreamAsync` a closure that
 * installs `readCallback` and connects with the requested fragment size. Once the stream is ready,
 * `onReadyLocked_` applies a fragment changed while connecting and, if following, re-targets to
 * the default sink's monitor. Every operation started under the lock goes through `trackLocked`,
 * so `stop` can cancel any still running before the stream closes. `drain` is static and shared
 * with `PulsePolledRecord`.
 */
#include "platform/PulseRecordStream.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseContext> ctx)
    : PulseStreamBase(std::move(ctx))
{
    onReadyLocked_ = [this] {
        // `connectedFragment_` holds what `connector` asked for; `setFragmentFrames` while
        // connecting only changes `options_`, and this is where that change catches up.
        if (options_.fragmentFrames != connectedFragment_)
            applyFragmentLocked(); // changed while connecting
        if (options_.followDefaultSinkMonitor)
            retargetLocked(); // the default may have changed while connecting
    };
}

PulseRecordStream::~PulseRecordStream()
{
    stop();
}

void PulseRecordStream::readCallback(pa_stream* s, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    drain(s, self->onData_, self->channels_);
}

void PulseRecordStream::drain(pa_stream* s, const DataCallback& onData, int channels)
{
    // Loops until the server's buffer is empty, since one notification can cover several blocks.
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means nothing to peek and nothing to drop.
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        // A null pointer with a size is a hole in the recording: nothing to hand on.
        if (data && onData)
            onData(static_cast<const float*>(data), bytes, channels);
        // Dropped even for a hole, or the read position would never advance.
        pa_stream_drop(s);
    }
}

void PulseRecordStream::trackLocked(pa_operation* op)
{
    // Each call prunes finished operations and releases its reference to them, so `ops_` holds
    // only those still running.
    ops_.erase(std::remove_if(ops_.begin(), ops_.end(),
                              [](pa_operation* o) {
                                  if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
                                      return false;
                                  pa_operation_unref(o);
                                  return true;
                              }),
               ops_.end());
    // A null operation (the request could not be sent) is not kept.
    if (op)
        ops_.push_back(op);
}

// Looks up the default sink and, when the stream records another sink's
// monitor, moves it. Runs on the pulse thread or under the loop lock.
void PulseRecordStream::retargetLocked()
{
    // Before the stream is ready there is nothing to move.
    if (!stream_ || state_ != ready)
        return;
    pa_context* c = pa_stream_get_context(stream_);
    auto onServer = [](pa_context* c, const pa_server_info* info, void* ud) {
        auto* self = static_cast<PulseRecordStream*>(ud);
        // Checked again in the answer, since the stream may have closed since the request.
        if (!info || !info->default_sink_name || !self->stream_)
            return;
        auto onSink = [](pa_context* c, const pa_sink_info* sink, int eol, void* ud) {
            auto* self = static_cast<PulseRecordStream*>(ud);
            if (eol != 0 || !sink || !sink->monitor_source_name || !self->stream_)
                return;
            if (pa_stream_get_state(self->stream_) != PA_STREAM_READY)
                return;
            const char* current = pa_stream_get_device_name(self->stream_);
            // Already on the new default's monitor: no move.
            if (current && std::string(current) == sink->monitor_source_name)
                return;
            // Tracked so that `stop` cancels a move still underway.
            self->trackLocked(pa_context_move_source_output_by_name(
                c, pa_stream_get_index(self->stream_), sink->monitor_source_name, nullptr, nullptr));
        };
        self->trackLocked(pa_context_get_sink_info_by_name(c, info->default_sink_name, onSink, self));
    };
    trackLocked(pa_context_get_server_info(c, onServer, this));
}

bool PulseRecordStream::prepare(const Options& options, DataCallback onData)
{
    stop();
    // No context, or a rate or channel count `validFormat` refuses: nothing is started.
    if (!ctx_ || !validFormat(options.sampleRate, options.channels))
        return false;
    options_ = options;
    onData_ = std::move(onData);
    channels_ = options.channels;
    return true;
}

std::function<bool(pa_stream*)> PulseRecordStream::connector()
{
    return [this](pa_stream* stream) {
        pa_stream_set_read_callback(stream, &PulseRecordStream::readCallback, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize =
            static_cast<uint32_t>(std::max(1, options_.fragmentFrames) * options_.channels * sizeof(float));
        // Remembered so `onReadyLocked_` can tell whether the fragment changed while connecting.
        connectedFragment_ = options_.fragmentFrames;
        const char* dev = options_.device.empty() ? nullptr : options_.device.c_str();
        return pa_stream_connect_record(stream, dev, &attr, PA_STREAM_ADJUST_LATENCY) >= 0;
    };
}

bool PulseRecordStream::start(const Options& options, DataCallback onData, std::chrono::milliseconds timeout)
{
    if (!prepare(options, std::move(onData)))
        return false;
    if (!openStream(options.streamName, options.sampleRate, options.channels, timeout, connector())) {
        stop();
        return false;
    }
    // The observer is added only after the stream opened, so a failed start leaves none behind.
    if (options_.followDefaultSinkMonitor)
        observer_ = ctx_->addServerObserver([this] { retargetLocked(); });
    return true;
}

bool PulseRecordStream::startAsync(const Options& options, DataCallback onData, std::function<void(bool)> started,
                                   std::chrono::milliseconds timeout)
{
    if (!prepare(options, std::move(onData)))
        return false;
    if (!openStreamAsync(options.streamName, options.sampleRate, options.channels, timeout, connector(),
                         std::move(started))) {
        stop();
        return false;
    }
    // Until the stream is ready a server change finds nothing to move.
    if (options_.followDefaultSinkMonitor)
        observer_ = ctx_->addServerObserver([this] { retargetLocked(); });
    return true;
}

void PulseRecordStream::stop()
{
    if (!ctx_)
        return;
    // Removed first, so no server change starts a new lookup while the stream closes.
    if (observer_) {
        ctx_->removeServerObserver(observer_);
        observer_ = 0;
    }
    PulseContext::Lock l(*ctx_);
    for (pa_operation* op : ops_) {
        // Cancelled so that no answer holding `this` runs after `stop` returns.
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    ops_.clear();
    closeStreamLocked();
    // Dropped only after the stream is closed under the lock.
    onData_ = nullptr;
}

void PulseRecordStream::setFragmentFrames(int frames)
{
    if (!ctx_)
        return;
    PulseContext::Lock l(*ctx_);
    // Stored even when not ready; `onReadyLocked_` applies it once the stream records.
    options_.fragmentFrames = frames;
    if (stream_ && state_ == ready)
        applyFragmentLocked();
}

int PulseRecordStream::grantedFragmentFrames() const
{
    if (!ctx_)
        return 0;
    PulseContext::Lock l(*ctx_);
    if (!stream_ || state_ != ready || channels_ <= 0)
        return 0;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
    // Converts bytes back to frames: 8192 bytes in stereo is 8192 / 8 = 1024.
    return attr ? int(attr->fragsize / (std::size_t(channels_) * sizeof(float))) : 0;
}

void PulseRecordStream::applyFragmentLocked()
{
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(std::max(1, options_.fragmentFrames) * options_.channels * sizeof(float));
    connectedFragment_ = options_.fragmentFrames;
    // The server may grant a different `fragsize`; `grantedFragmentFrames` reads what it agreed
    // to.
    trackLocked(pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr));
}

std::string PulseRecordStream::deviceName() const
{
    if (!ctx_)
        return {};
    PulseContext::Lock l(*ctx_);
    // Empty until ready, as the device name is unknown before then.
    if (!stream_ || state_ != ready)
        return {};
    const char* name = pa_stream_get_device_name(stream_);
    return name ? name : "";
}
