#pragma once
// What the record and playback streams share: a float32 stream on the shared
// PulseAudio connection, its connect (waiting or not), and its teardown. Each
// stream kind adds its own data callback, buffer sizes and connect call.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class PulseContext;
struct pa_stream;
struct pa_time_event;

class PulseStreamBase {
public:
    PulseStreamBase(const PulseStreamBase&) = delete;
    PulseStreamBase& operator=(const PulseStreamBase&) = delete;

    bool isRunning() const;
    // The stream failed to open, or failed later (the server went away).
    bool hasFailed() const { return state_ == failed; }

protected:
    enum StreamState : int { connecting, ready, failed };

    explicit PulseStreamBase(std::shared_ptr<PulseContext> ctx);
    ~PulseStreamBase();

    // Both stream kinds take at most the server's channel and rate limits.
    static bool validFormat(double sampleRate, int channels);

    // Starts opening without waiting: connects the context if needed, then on
    // the pulse thread creates the stream and calls connectLocked (under the
    // loop lock) to set it up and connect it. opened(ok) runs once, on the
    // pulse thread with the loop lock held, when the stream is ready, has
    // failed, or is not ready within timeout; never after closeStreamLocked().
    // False when it failed at once; opened is not called then.
    bool openStreamAsync(const std::string& name, double sampleRate, int channels, std::chrono::milliseconds timeout,
                         std::function<bool(pa_stream*)> connectLocked, std::function<void(bool)> opened);
    // The same, waiting (bounded) for the outcome. False when the stream is
    // not ready; the caller then tears it down.
    bool openStream(const std::string& name, double sampleRate, int channels, std::chrono::milliseconds timeout,
                    std::function<bool(pa_stream*)> connectLocked);
    // Drops the stream with its callbacks, and any open in progress; call
    // under the loop lock.
    void closeStreamLocked();

    std::shared_ptr<PulseContext> ctx_;
    pa_stream* stream_ = nullptr;
    std::atomic<int> state_{connecting};
    // Runs on the pulse thread once the stream is ready.
    std::function<void()> onReadyLocked_;
    // Runs on the pulse thread when a stream that was ready fails or ends
    // (the sound server went away); never after closeStreamLocked().
    std::function<void()> onLostLocked_;

private:
    struct Opening;
    static void stateCallback(pa_stream* s, void* self);
    // Ends a stream given up while the server was still creating it, and frees it.
    static void endWhenCreated(pa_stream* s, void*);
    void createLocked(const std::shared_ptr<Opening>& opening);
    void finishOpeningLocked(bool ok);

    std::shared_ptr<Opening> opening_; // guarded by the loop lock
};
