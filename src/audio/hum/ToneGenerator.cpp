#include "audio/hum/ToneGenerator.h"

#include "platform/PulseContext.h"
#include "platform/PulsePlaybackStream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The largest |pink value| of the filter below over an hour of the fixed
// noise sequence is 8.97; 9.5 leaves room for longer runs (and the clamp
// catches anything beyond).
constexpr double kPinkPeak = 9.5;
constexpr double kPinkScale = 1.0 / (kPinkPeak * ToneGenerator::pinkTopLevel);
}

ToneGenerator::ToneGenerator(std::shared_ptr<PulseContext> ctx)
    : ctx_(ctx ? std::move(ctx) : PulseContext::shared())
{
}

ToneGenerator::~ToneGenerator()
{
    retry_.reset();
    teardown();
}

double ToneGenerator::rateFor(double reported)
{
    return reported > 0 ? reported : 48000.0;
}

void ToneGenerator::play(Mode mode)
{
    mode_ = mode;
    if (mode == Mode::off) {
        stop();
        return;
    }
    // Sounding or starting: the render callback takes the new mode.
    if (running_ || node_)
        return;
    // Never waits on the sound server: the default sink's rate when the
    // connection knows it, else 48000 Hz, which the server converts.
    sampleRate_ = rateFor(ctx_->knownDefaultSinkRate().value_or(0));

    PulsePlaybackStream::Options options;
    options.sampleRate = sampleRate_;
    options.channels = 1;
    options.latencySeconds = 0.04; // a new frequency is heard well within a hum-finder tick
    options.streamName = "ZorVat Tone";
    node_ = std::make_unique<PulsePlaybackStream>(ctx_);
    const std::weak_ptr<int> attempt = attempt_ = std::make_shared<int>(0);
    // The server dropped the stream: the mode stays, and it plays again once the server is back.
    node_->onLost = [this, attempt] {
        settleLater(attempt, [this] {
            teardown();
            retryLater();
        });
    };
    const bool starting = node_->startAsync(
        options,
        [this](float* out, std::size_t frames, int channels) {
            if (channels == 1) {
                render(out, frames);
                return;
            }
            // Not asked for, but fill every channel alike should the stream be wider.
            for (std::size_t f = 0; f < frames; ++f) {
                float s;
                render(&s, 1);
                for (int c = 0; c < channels; ++c)
                    out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = s;
            }
        },
        [this, attempt](bool ok) {
            settleLater(attempt, [this, ok] {
                if (ok) {
                    running_ = true;
                    return;
                }
                teardown();
                retryLater();
            });
        });
    if (!starting) {
        teardown();
        retryLater();
    }
}

void ToneGenerator::settleLater(const std::weak_ptr<int>& attempt, std::function<void()> fn)
{
    auto settle = [attempt, fn = std::move(fn)] {
        if (!attempt.expired()) // else stopped, restarted or destroyed meanwhile
            fn();
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, settle, Qt::QueuedConnection);
    else
        settle();
}

void ToneGenerator::retryLater()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || mode_ == Mode::off)
        return;
    const std::weak_ptr<int> retry = retry_ = std::make_shared<int>(0);
    QTimer::singleShot(retryInterval, app, [this, retry] {
        if (retry.expired())
            return;
        retry_.reset();
        if (mode_ != Mode::off)
            play(mode_);
    });
}

void ToneGenerator::stop()
{
    mode_ = Mode::off;
    retry_.reset();
    teardown();
}

void ToneGenerator::teardown()
{
    if (!running_ && !node_)
        return;
    attempt_.reset();
    if (node_) {
        node_->stop();
        node_.reset();
    }
    running_ = false;
}

void ToneGenerator::render(float* out, std::size_t frames)
{
    const Mode mode = mode_.load();
    const double increment = kTwoPi * freq.load() / sampleRate_.load();
    for (std::size_t i = 0; i < frames; ++i) {
        double s = 0;
        const double level = amp.load(std::memory_order_relaxed);
        switch (mode) {
        case Mode::off:
            break;
        case Mode::tone:
            // A frequency that is not a number would poison the phase for good.
            if (!std::isfinite(increment))
                break;
            s = level * std::sin(phase_);
            phase_ += increment;
            if (phase_ > kTwoPi)
                phase_ -= kTwoPi;
            break;
        case Mode::pink: {
            std::uint64_t x = rng_;
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            rng_ = x;
            const double white = static_cast<double>(static_cast<std::int64_t>(x)) * 0x1p-63;
            double* b = pink_;
            b[0] = 0.99886 * b[0] + 0.0555179 * white;
            b[1] = 0.99332 * b[1] + 0.0750759 * white;
            b[2] = 0.969 * b[2] + 0.153852 * white;
            b[3] = 0.8665 * b[3] + 0.3104856 * white;
            b[4] = 0.55 * b[4] + 0.5329522 * white;
            b[5] = -0.7616 * b[5] - 0.016898 * white;
            const double pinkValue = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362 * white;
            b[6] = 0.115926 * white;
            s = pinkValue * kPinkScale * level;
            break;
        }
        }
        if (!std::isfinite(s))
            s = 0; // a level that is not a number plays silence
        out[i] = static_cast<float>(std::clamp(s, -1.0, 1.0));
    }
}
