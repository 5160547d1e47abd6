#pragma once
// What the record and playback streams share: a float32 stream on the shared
// PulseAudio connection, its connect-and-wait, and its teardown. Each stream
// kind adds its own data callback, buffer sizes and connect call.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class PulseContext;
struct pa_stream;

class PulseStreamBase {
public:
    PulseStreamBase(const PulseStreamBase&) = delete;
    PulseStreamBase& operator=(const PulseStreamBase&) = delete;

    bool isRunning() const;

protected:
    enum StreamState : int { connecting, ready, failed };

    explicit PulseStreamBase(std::shared_ptr<PulseContext> ctx);
    ~PulseStreamBase();

    // Both stream kinds take at most the server's channel and rate limits.
    static bool validFormat(double sampleRate, int channels);

    // Connects the context, creates the stream and calls connectLocked (under
    // the loop lock) to set it up and connect it, then waits (bounded) for the
    // stream to be ready. connectLocked returns false when connecting failed.
    // False when the stream is not ready; the caller then tears it down.
    bool openStream(const std::string& name, double sampleRate, int channels, std::chrono::milliseconds timeout,
                    const std::function<bool(pa_stream*)>& connectLocked);
    // Drops the stream with its callbacks; call under the loop lock.
    void closeStreamLocked();

    std::shared_ptr<PulseContext> ctx_;
    pa_stream* stream_ = nullptr;
    std::atomic<int> state_{connecting};
    // Runs on the pulse thread once the stream is ready.
    std::function<void()> onReadyLocked_;

private:
    static void stateCallback(pa_stream* s, void* self);
};
