#include "audio/MicTap.h"

#include "audio/AudioTap.h"
#include "platform/MicAccess.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"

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

void MicTap::start(std::function<void(bool)> completion)
{
    std::weak_ptr<int> alive = alive_;
    MicAccess& access = access_ ? *access_ : MicAccess::current();
    access.requestAccess([this, alive, completion = std::move(completion)](bool granted) mutable {
        auto finish = [this, alive, completion = std::move(completion), granted] {
            // Only touch this tap once we know on the main thread that it still exists.
            const bool ok = !alive.expired() && granted && begin();
            if (completion)
                completion(ok);
        };
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(finish), Qt::QueuedConnection);
        else
            finish();
    });
}

bool MicTap::begin()
{
    if (!ctx_->connect())
        return false;
    const auto source = ctx_->sourceInfo("@DEFAULT_SOURCE@");
    if (!source || source->channels <= 0 || !(source->sampleRate > 0))
        return false;
    AudioFormat format;
    format.sampleRate = source->sampleRate;
    format.channelCount = source->channels;
    if (onSampleRate)
        onSampleRate(format.sampleRate);
    if (onFormat)
        onFormat(format);

    PulseRecordStream::Options options;
    options.device = "@DEFAULT_SOURCE@";
    options.sampleRate = format.sampleRate;
    options.channels = format.channelCount;
    options.fragmentFrames = bufferFrames;
    options.streamName = "ZorVat Microphone";
    auto stream = std::make_unique<PulseRecordStream>(ctx_);
    const bool ok = stream->start(options, [this, format](const float* data, std::size_t bytes, int) {
        deliver(data, bytes, format);
    });
    if (!ok)
        return false;
    stream_ = std::move(stream);
    running_ = true;
    return true;
}

void MicTap::deliver(const float* data, std::size_t byteSize, const AudioFormat& format)
{
    if (!data || format.channelCount <= 0)
        return;
    const std::size_t frames = byteSize / sizeof(float) / static_cast<std::size_t>(format.channelCount);
    if (onBuffer) {
        AudioPCMBuffer buffer;
        buffer.format = format;
        buffer.frameLength = static_cast<int>(frames);
        if (auto split = AudioTap::deinterleave(data, byteSize, format.channelCount))
            buffer.channelData = std::move(*split);
        onBuffer(buffer);
        if (frames == 0 || !onChannels)
            return;
        onChannels(std::move(buffer.channelData));
        return;
    }
    if (frames == 0 || !onChannels)
        return;
    if (auto split = AudioTap::deinterleave(data, byteSize, format.channelCount))
        onChannels(std::move(*split));
}

void MicTap::stop()
{
    if (!running_)
        return;
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    running_ = false;
}
