#pragma once
// One capture of an audio module, on the source it chooses: the system output
// (AudioTap) or the microphone (MicTap). Started and stopped on the main
// thread; a new start replaces the running capture.
//
// How a module uses it (see AudioModule for the rest of the frame):
//
//   capture_.start(AudioCapture::Source::microphone,
//                  {.onChannels = [this](const AudioChannels& c) { meter_.append(c); }, // capture thread
//                   .onSampleRate = [this](double hz) { meter_.setSampleRate(hz); }}, // main thread, > 0 only
//                  [this](bool began) { if (!began) setHardUnavailable(sentence); });
//
// The microphone's answer reaches the module only while the capture that
// asked is still the current one: an answer for a capture that was stopped or
// replaced meanwhile (a quick mode switch and back) is dropped, so it cannot
// mark the new capture unavailable. stop() (and destruction) returns only once
// no capture callback can run any more, so the callbacks may use the module's
// analysers as long as the capture is stopped before they go.

#include "audio/AudioFormat.h"
#include "audio/AudioPCMBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class AudioTap;
class MicAccess;
class MicTap;
class PulseContext;

class AudioCapture {
public:
    enum class Source { systemOutput, microphone };
    enum class Start {
        running, // the system output is being captured
        waiting, // the microphone waits for its access answer
        failed,  // the system output cannot be captured; nothing is left running
    };

    struct Handlers {
        std::function<void(const AudioChannels&)> onChannels{}; // capture thread: every delivery, reused after it
        std::function<void(const AudioPCMBuffer&)> onBuffer{};  // capture thread: microphone buffers as they come
        std::function<void(const AudioFormat&)> onFormat{};     // main thread: the microphone's format, once
        std::function<void(double)> onSampleRate{};             // main thread: the rate, once; only finite rates > 0
    };

    // ctx: the sound-server connection (null: the shared one); access: who
    // answers the microphone's access request (null: MicAccess::current()).
    explicit AudioCapture(std::shared_ptr<PulseContext> ctx = nullptr, MicAccess* access = nullptr);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Stops the current capture, then starts on source. The system output
    // answers at once (its rate already reported); the microphone answers
    // later through micAnswered(began), on the main thread, and only while
    // this capture is still the current one.
    Start start(Source source, Handlers handlers, std::function<void(bool began)> micAnswered = {});
    // Stops capturing; an answer still on its way is dropped. Safe at any time.
    void stop();
    // Frames per delivery of the system output from the next start on (see AudioTap).
    void setOutputFragmentFrames(int frames) { outputFragmentFrames_ = frames; }
    // From the next start on, the system output is taken in only by pump(),
    // on the caller's thread, instead of on the sound server's (see AudioTap).
    void setOutputPolled(bool polled) { outputPolled_ = polled; }
    // Frames per delivery of the microphone from the next start on (see MicTap).
    void setMicFragmentFrames(int frames) { micFragmentFrames_ = frames; }
    // From the next start on, the microphone is taken in only by pump(), on
    // the caller's thread (see MicTap::pulled).
    void setMicPulled(bool pulled) { micPulled_ = pulled; }
    // Takes in what a polled system-output or pulled microphone capture
    // received, running the handlers; nothing otherwise.
    void pump();

    // A capture was started and not stopped since (it may be waiting or have failed).
    bool active() const { return active_; }
    Source source() const { return source_; }
    // Deliveries since the last start (any delivery counts, silent or not),
    // each counted once its handler returned.
    std::uint64_t deliveries() const { return deliveries_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<PulseContext> ctx_;
    MicAccess* access_;
    std::unique_ptr<AudioTap> tap_;
    std::unique_ptr<MicTap> mic_;
    Source source_ = Source::systemOutput;
    int outputFragmentFrames_ = 1024;
    bool outputPolled_ = false;
    int micFragmentFrames_ = 0; // 0: MicTap's own
    bool micPulled_ = false;
    bool active_ = false;
    // Which start an answer belongs to; every start and stop moves it on.
    std::uint64_t generation_ = 0;
    // Shared with the capture callbacks, which may outlive a replaced tap's start call.
    std::shared_ptr<std::atomic<std::uint64_t>> deliveries_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
