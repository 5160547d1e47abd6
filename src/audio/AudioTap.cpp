#include "audio/AudioTap.h"

#include "platform/PulseContext.h"
#include "platform/PulsePolledRecord.h"
#include "platform/PulseRecordStream.h"

#include <algorithm>
#include <utility>

AudioTap::AudioTap(std::shared_ptr<PulseContext> ctx)
    : ctx_(ctx ? std::move(ctx) : PulseContext::shared())
{
}

AudioTap::~AudioTap()
{
    stop();
}

bool AudioTap::deinterleave(const void* data, std::size_t byteSize, int channelCount, AudioChannels& into)
{
    if (!data)
        return false;
    const std::size_t channels = channelCount > 0 ? static_cast<std::size_t>(channelCount) : 1;
    const std::size_t frames = (byteSize / sizeof(float)) / channels;
    const auto* samples = static_cast<const float*>(data);
    into.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        auto& dst = into[c];
        dst.resize(frames);
        const float* src = samples + c;
        for (std::size_t f = 0; f < frames; ++f)
            dst[f] = src[f * channels];
    }
    return true;
}

std::optional<double> AudioTap::start()
{
    stop();
    // Never waits on the sound server: the rate is the default sink's when
    // the connection has learned it, else 48000 Hz, and the server converts
    // whatever the sink plays to the rate asked for. A server that refuses or
    // does not answer leaves the capture silent, which the owner reports as
    // its no-audio case.
    PulseRecordStream::Options options;
    options.device = "@DEFAULT_MONITOR@";
    options.sampleRate = ctx_->knownDefaultSinkRate().value_or(48000.0);
    options.channels = 2;
    options.fragmentFrames = fragmentFrames;
    options.followDefaultSinkMonitor = true;
    options.streamName = "ZorVat Spectrum";

    // Room for a whole fragment: the first full delivery, however late, grows nothing.
    channels_.resize(std::size_t(options.channels));
    for (auto& channel : channels_)
        channel.reserve(std::size_t(std::max(options.fragmentFrames, 0)));
    auto deliver = [this](const float* data, std::size_t bytes, int channels) {
        if (!onChannels)
            return;
        if (deinterleave(data, bytes, channels, channels_))
            onChannels(channels_);
    };
    if (polled) {
        auto record = std::make_unique<PulsePolledRecord>();
        if (!record->start(PulsePolledRecord::Options::from(options, ctx_->server()), deliver))
            return std::nullopt;
        polled_ = std::move(record);
    } else {
        auto stream = std::make_unique<PulseRecordStream>(ctx_);
        if (!stream->startAsync(options, deliver))
            return std::nullopt;
        stream_ = std::move(stream);
    }
    isRunning_ = true;
    return options.sampleRate;
}

void AudioTap::stop()
{
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    if (polled_) {
        polled_->stop();
        polled_.reset();
    }
    isRunning_ = false;
}

void AudioTap::pump()
{
    if (polled_)
        polled_->pump();
}

std::string AudioTap::sourceName() const
{
    if (polled_)
        return polled_->deviceName();
    return stream_ ? stream_->deviceName() : std::string();
}
