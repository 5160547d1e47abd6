#pragma once
// A float32 record stream on one PulseAudio source. Data arrives on the pulse
// thread, interleaved, in whatever chunks the server hands out.

#include "platform/PulseStreamBase.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PulseContext;
struct pa_stream;
struct pa_operation;

class PulseRecordStream : public PulseStreamBase {
public:
    // data points at bytes of interleaved 32-bit floats; valid only during the call.
    using DataCallback = std::function<void(const float* data, std::size_t bytes, int channels)>;

    struct Options {
        std::string device;     // a source name, or "@DEFAULT_SOURCE@" / "@DEFAULT_MONITOR@"
        double sampleRate = 48000;
        int channels = 2;
        int fragmentFrames = 1024; // how much the server gathers before handing it on
        bool followDefaultSinkMonitor = false; // re-target when the default sink changes
        std::string streamName = "ZorVat capture";
    };

    explicit PulseRecordStream(std::shared_ptr<PulseContext> ctx);
    ~PulseRecordStream();

    // Connects and waits (bounded) until the stream records. False, with
    // nothing left behind, when the server or the stream fails.
    bool start(const Options& options, DataCallback onData,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Starts connecting and returns at once. started(ok) runs once, on the
    // pulse thread, when the stream records or has failed (not within
    // timeout); never after stop(). False, with nothing left behind and
    // started not called, when it failed at once.
    bool startAsync(const Options& options, DataCallback onData, std::function<void(bool)> started = {},
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Disconnects; no callback runs after it returns. Safe at any time.
    void stop();

    // From now on the server gathers `frames` per delivery (a stream still
    // connecting takes it once it records).
    void setFragmentFrames(int frames);
    // The frames per delivery the server agreed to, 0 until the stream records.
    int grantedFragmentFrames() const;

    // The source currently recorded (after a re-target, the new one).
    std::string deviceName() const;

    // Hands every block the stream holds to onData and drops it.
    static void drain(pa_stream* s, const DataCallback& onData, int channels);

private:
    static void readCallback(pa_stream* s, std::size_t nbytes, void* self);
    bool prepare(const Options& options, DataCallback onData);
    std::function<bool(pa_stream*)> connector();
    void retargetLocked();
    void trackLocked(pa_operation* op);
    void applyFragmentLocked();

    DataCallback onData_;
    Options options_;
    int channels_ = 0;
    int connectedFragment_ = 0; // the fragment the server was last asked for
    int observer_ = 0;
    std::vector<pa_operation*> ops_;
};
