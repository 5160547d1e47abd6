/*
 * Captures the default source in three asynchronous steps, each hopping back to the main thread
 * through onMain: ask MicAccess for access, look up the source's format, then join the process's
 * shared PulseSharedRecord for that source. Weak copies of the alive_ token travel in every
 * callback. stop() replaces the token, so an answer still in flight finds its copy expired and
 * never touches the tap. The start completion waits in pendingCompletion_ until the stream reports
 * whether it started, and stop() answers it with false. Incoming data goes through deliver(),
 * which de-interleaves into the reused channels_.
 */
#include "audio/MicTap.h"

#include "audio/AudioTap.h"
#include "platform/MicAccess.h"
#include "platform/PulseContext.h"
#include "platform/PulseSharedRecord.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

MicTap::MicTap(std::shared_ptr<PulseContext> ctx, MicAccess* access)
    : ctx_(ctx ? std::move(ctx) : PulseContext::shared())
    , access_(access)
{
}

MicTap::~MicTap()
{
    stop();
}

namespace {

// Runs fn on the main thread, later; at once when there is no application.
void onMain(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    else
        fn();
}

} // namespace

void MicTap::start(std::function<void(bool)> completion)
{
    // Copies the current token. A stop() before the answer arrives replaces alive_ and leaves this
    // copy expired.
    std::weak_ptr<int> alive = alive_;
    MicAccess& access = access_ ? *access_ : MicAccess::current();
    // The request goes out on every start, even when access was granted before. Its answer may
    // come on another thread, so nothing reads this tap until onMain has brought the answer to the
    // main thread.
    access.requestAccess([this, alive, completion = std::move(completion)](bool granted) mutable {
        onMain([this, alive, completion = std::move(completion), granted]() mutable {
            // Only touch this tap once we know on the main thread that it still exists.
            if (alive.expired() || !granted) {
                if (completion)
                    completion(false);
                return;
            }
            begin(std::move(completion));
        });
    });
}

void MicTap::begin(std::function<void(bool)> completion)
{
    // Nothing here waits on the sound server: the source's format and the
    // stream's start each answer later, on the main thread.
    std::weak_ptr<int> alive = alive_;
    ctx_->sourceInfoAsync("@DEFAULT_SOURCE@", [this, alive, completion = std::move(completion)](
                                                  std::optional<PulseContext::DeviceInfo> source) mutable {
        onMain([this, alive, completion = std::move(completion), source]() mutable {
            // A missing source, a channel count of zero or less, or a rate that is not positive
            // fails the start without joining any stream. The negated comparison also catches a
            // NaN rate.
            if (alive.expired() || !source || source->channels <= 0 || !(source->sampleRate > 0)) {
                if (completion)
                    completion(false);
                return;
            }
            // The shared stream's format when other taps already record.
            auto record = PulseSharedRecord::of(ctx_, "@DEFAULT_SOURCE@");
            const PulseSharedRecord::Format shared =
                record->formatFor({.sampleRate = source->sampleRate, .channels = source->channels});
            AudioFormat format;
            format.sampleRate = shared.sampleRate;
            format.channelCount = shared.channels;
            if (onSampleRate)
                onSampleRate(format.sampleRate);
            if (onFormat)
                onFormat(format);

            // The stream's own channel argument is ignored: data is de-interleaved with the format
            // captured here, so the channel count stays the one onFormat reported.
            auto onData = [this, format](const float* data, std::size_t bytes, int) { deliver(data, bytes, format); };
            // The stream's start answer also hops to the main thread. If the tap was stopped
            // meanwhile, the answer is dropped and started() is not called.
            auto onStarted = [this, alive](bool ok) {
                onMain([this, alive, ok] {
                    if (!alive.expired())
                        started(ok);
                });
            };
            // A zero id means joining failed. Only a nonzero id is kept, so closeStreams() never
            // leaves consumer 0.
            const int id = record->join({.fragmentFrames = fragmentFrames,
                                         .pulled = pulled,
                                         .onData = std::move(onData),
                                         .started = std::move(onStarted)},
                                        shared, nullptr);
            const bool starting = id != 0;
            if (starting) {
                record_ = std::move(record);
                consumer_ = id;
            }
            if (!starting) {
                if (completion)
                    completion(false);
                return;
            }
            // An empty completion is replaced with a no-op, so a set pendingCompletion_ always
            // marks a start in progress; started() and stop() both test for that.
            pendingCompletion_ = std::move(completion);
            if (!pendingCompletion_)
                pendingCompletion_ = [](bool) {};
        });
    });
}

void MicTap::started(bool ok)
{
    if (!pendingCompletion_)
        return; // stopped meanwhile
    auto completion = std::move(pendingCompletion_);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly before
    // the completion runs.
    pendingCompletion_ = nullptr;
    if (ok)
        running_ = true;
    else
        closeStreams();
    completion(ok);
}

void MicTap::pump()
{
    if (record_)
        record_->pump(consumer_);
}

void MicTap::closeStreams()
{
    if (record_) {
        record_->leave(consumer_);
        record_.reset();
        consumer_ = 0;
    }
}

void MicTap::deliver(const float* data, std::size_t byteSize, const AudioFormat& format)
{
    if (!data || format.channelCount <= 0)
        return;
    // Only whole frames count. With stereo, 8196 bytes are 2049 floats, giving 1024 frames;
    // integer division drops the trailing half frame.
    const std::size_t frames = byteSize / sizeof(float) / static_cast<std::size_t>(format.channelCount);
    if (onBuffer) {
        AudioPCMBuffer buffer;
        buffer.format = format;
        buffer.frameLength = static_cast<int>(frames);
        // The buffer borrows the kept channels for the call and gives them back.
        AudioTap::deinterleave(data, byteSize, format.channelCount, channels_);
        // Swapping moves the de-interleaved vectors into the buffer without copying them. The swap
        // back after the callbacks returns them to channels_, so the next delivery reuses their
        // storage.
        buffer.channelData.swap(channels_);
        onBuffer(buffer);
        // onBuffer runs even for an empty delivery, but onChannels runs only when there is at
        // least one frame.
        if (frames > 0 && onChannels)
            onChannels(buffer.channelData);
        buffer.channelData.swap(channels_);
        return;
    }
    if (frames == 0 || !onChannels)
        return;
    AudioTap::deinterleave(data, byteSize, format.channelCount, channels_);
    onChannels(channels_);
}

void MicTap::stop()
{
    // Also a capture still starting: whatever answer is on its way finds
    // the old token expired, and the completion gets false, later.
    alive_ = std::make_shared<int>(0);
    closeStreams();
    running_ = false;
    if (pendingCompletion_) {
        // When an application exists, the pending completion gets false on a later main-thread
        // turn, not from inside stop().
        onMain([completion = std::move(pendingCompletion_)] { completion(false); });
        pendingCompletion_ = nullptr;
    }
}
