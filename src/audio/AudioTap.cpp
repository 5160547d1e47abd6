#include "audio/AudioTap.h"

#include "platform/PulseContext.h"
#include "platform/PulseSharedRecord.h"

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
    // Never waits on the sound server: the rate is the shared stream's, else
    // the default sink's when the connection has learned it, else 48000 Hz,
    // and the server converts whatever the sink plays to the rate asked for.
    // A server that refuses or does not answer leaves the capture silent,
    // which the owner reports as its no-audio case.
    auto record = PulseSharedRecord::of(ctx_, "@DEFAULT_MONITOR@");
    PulseSharedRecord::Format format{.sampleRate = ctx_->knownDefaultSinkRate().value_or(48000.0), .channels = 2};
    format = record->formatFor(format);

    // Room for a whole fragment: the first full delivery, however late, grows nothing.
    channels_.resize(std::size_t(format.channels));
    for (auto& channel : channels_)
        channel.reserve(std::size_t(std::max(fragmentFrames, 0)));
    auto deliver = [this](const float* data, std::size_t bytes, int channels) {
        if (!onChannels)
            return;
        if (deinterleave(data, bytes, channels, channels_))
            onChannels(channels_);
    };
    const int id = record->join({.fragmentFrames = fragmentFrames, .pulled = polled, .onData = std::move(deliver)},
                                format, &format);
    if (id == 0)
        return std::nullopt;
    record_ = std::move(record);
    consumer_ = id;
    isRunning_ = true;
    return format.sampleRate;
}

void AudioTap::stop()
{
    if (record_) {
        record_->leave(consumer_);
        record_.reset();
        consumer_ = 0;
    }
    isRunning_ = false;
}

void AudioTap::pump()
{
    if (record_)
        record_->pump(consumer_);
}

std::string AudioTap::sourceName() const
{
    return record_ ? record_->deviceName() : std::string();
}
