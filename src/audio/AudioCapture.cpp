/*
 * Runs at most one capture at a time, either an AudioTap on the system output or a MicTap on the
 * microphone, and wires the owner's handlers into it. Each start first stops the previous capture,
 * which advances generation_, and installs a fresh delivery counter, so callbacks left over from a
 * replaced capture count into a counter nobody reads. Deliveries are counted by a wrapper after
 * the handler returns. The microphone's access answer passes through the alive_ and generation_
 * checks before it reaches the owner.
 */
#include "audio/AudioCapture.h"

#include "audio/AudioTap.h"
#include "audio/MicTap.h"

#include <cmath>
#include <utility>

namespace {

bool usableRate(double hz)
{
    return std::isfinite(hz) && hz > 0;
}

} // namespace

AudioCapture::AudioCapture(std::shared_ptr<PulseContext> ctx, MicAccess* access)
    : ctx_(std::move(ctx))
    , access_(access)
    , deliveries_(std::make_shared<std::atomic<std::uint64_t>>(0))
{
}

AudioCapture::~AudioCapture()
{
    stop();
}

AudioCapture::Start AudioCapture::start(Source source, Handlers handlers, std::function<void(bool)> micAnswered)
{
    stop();
    source_ = source;
    active_ = true;
    // A fresh counter: a late delivery of the old capture cannot count for this one.
    deliveries_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto counted = [counter = deliveries_](auto fn) {
        // Counted once handed on: an owner that sees the count move finds the samples in its analyser.
        return [counter, fn = std::move(fn)](auto&& data) {
            // An empty handler is skipped, but the delivery still counts.
            if (fn)
                fn(std::forward<decltype(data)>(data));
            counter->fetch_add(1, std::memory_order_release);
        };
    };

    if (source == Source::systemOutput) {
        auto tap = std::make_unique<AudioTap>(ctx_);
        tap->onChannels = counted(std::move(handlers.onChannels));
        tap->fragmentFrames = outputFragmentFrames_;
        tap->polled = outputPolled_;
        const std::optional<double> rate = tap->start();
        // On failure the local tap is destroyed and tap_ stays empty, while active_ stays true.
        if (!rate)
            return Start::failed;
        if (handlers.onSampleRate && usableRate(*rate))
            handlers.onSampleRate(*rate);
        tap_ = std::move(tap);
        return Start::running;
    }

    auto mic = std::make_unique<MicTap>(ctx_, access_);
    if (micFragmentFrames_ > 0)
        mic->fragmentFrames = micFragmentFrames_;
    mic->pulled = micPulled_;
    // Every buffer reaches onBuffer, so that one counts when it is wanted.
    if (handlers.onBuffer) {
        mic->onBuffer = counted(std::move(handlers.onBuffer));
        mic->onChannels = std::move(handlers.onChannels);
    } else {
        mic->onChannels = counted(std::move(handlers.onChannels));
    }
    mic->onFormat = std::move(handlers.onFormat);
    if (handlers.onSampleRate)
        mic->onSampleRate = [fn = std::move(handlers.onSampleRate)](double hz) {
            if (usableRate(hz))
                fn(hz);
        };
    mic_ = std::move(mic);
    // The weak pointer expires when this object is destroyed, so the answer never reads
    // generation_ of a destroyed capture.
    std::weak_ptr<int> alive = alive_;
    mic_->start([this, alive, generation = generation_, answered = std::move(micAnswered)](bool began) {
        if (alive.expired() || generation != generation_)
            return; // the capture that asked was stopped or replaced
        if (answered)
            answered(began);
    });
    return Start::waiting;
}

void AudioCapture::pump()
{
    if (tap_)
        tap_->pump();
    if (mic_)
        mic_->pump();
}

void AudioCapture::stop()
{
    // Advancing the generation here is what makes an answer still on its way for the stopped
    // capture be dropped.
    ++generation_;
    active_ = false;
    if (tap_) {
        tap_->stop();
        tap_.reset();
    }
    if (mic_) {
        mic_->stop();
        mic_.reset();
    }
}
