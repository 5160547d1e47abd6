#pragma once
// Plays a sine test tone or pink masking noise to the default output for the
// hum finder. Samples are synthesised on the sound server's thread from a
// mode, frequency and level that the main thread sets.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class PulseContext;
class PulsePlaybackStream;

class ToneGenerator {
public:
    enum class Mode { off, tone, pink };

    // ctx: the sound-server connection (null: the shared one).
    explicit ToneGenerator(std::shared_ptr<PulseContext> ctx = nullptr);
    ~ToneGenerator();
    ToneGenerator(const ToneGenerator&) = delete;
    ToneGenerator& operator=(const ToneGenerator&) = delete;

    // Written by the owner on the main thread; picked up by the next render
    // call (freq) or the next sample (amp).
    std::atomic<double> freq{220.0};
    std::atomic<double> amp{0.18};

    // Switches what sounds, starting playback when needed; switching between
    // tone and noise never restarts the stream. Never waits on the sound
    // server: running() turns true once the stream plays (on the main
    // thread, later). A stream that fails to start, or that the sound server
    // drops (a restart), leaves it idle with the mode kept, and it tries again
    // every retryInterval until it plays or is stopped.
    void play(Mode mode);
    // Silences and releases the stream.
    void stop();

    Mode mode() const { return mode_.load(); }
    bool running() const { return running_; }
    double sampleRate() const { return sampleRate_.load(); }
    double phase() const { return phase_; }

    // One render call of the output thread: frames mono samples.
    void render(float* out, std::size_t frames);

    // The rate used for an output that reports rate: 48000 unless above 0.
    static double rateFor(double reported);

    // Pink noise is scaled so that its peak stays within ±1 at this level,
    // the highest the hum finder sets; louder levels are clamped.
    static constexpr double pinkTopLevel = 0.6;

    static constexpr std::chrono::milliseconds retryInterval{1000};

private:
    void teardown();
    // Runs fn on the main thread unless the start `attempt` is over by then.
    void settleLater(const std::weak_ptr<int>& attempt, std::function<void()> fn);
    void retryLater();

    std::shared_ptr<PulseContext> ctx_;
    std::unique_ptr<PulsePlaybackStream> node_;
    std::shared_ptr<int> attempt_; // the start in progress; answers to older ones are ignored
    std::shared_ptr<int> retry_;   // the retry waiting to start; dropped by stop()
    bool running_ = false;
    std::atomic<double> sampleRate_{48000.0};
    std::atomic<Mode> mode_{Mode::off};
    // Touched only by render().
    double phase_ = 0;
    std::uint64_t rng_ = 0x9e3779b97f4a7c15ull;
    double pink_[7] = {};
};
