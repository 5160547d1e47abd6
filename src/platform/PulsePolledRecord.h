#pragma once
// A float32 record stream of the default sink's monitor (or another source)
// on a connection of its own that no thread waits on: what the server sends
// stays in the socket until the owner's pump() takes it in, on the owner's
// thread. An owner with a timer of its own (the spectrum's 24 ticks a second,
// the tuner's) then pays no wake-up per delivery; the samples are at most one
// tick older when analysed. Like PulseRecordStream with
// followDefaultSinkMonitor, it moves to the new default sink's monitor when
// the user switches outputs.

#include "platform/PulseRecordStream.h"

#include <pulse/subscribe.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_stream;

class PulsePolledRecord {
public:
    struct Options {
        std::string server;        // a libpulse server string; empty: libpulse's usual lookup
        double sampleRate = 48000;
        int channels = 2;
        int fragmentFrames = 2048; // how much the server gathers before sending it
        std::string streamName = "ZorVat capture";
        // Another source (e.g. "@DEFAULT_SOURCE@") is recorded as it is, never moved.
        std::string device = "@DEFAULT_MONITOR@";

        // The stream a PulseRecordStream with these options records, on `server`.
        static Options from(const PulseRecordStream::Options& stream, std::string server)
        {
            return {.server = std::move(server),
                    .sampleRate = stream.sampleRate,
                    .channels = stream.channels,
                    .fragmentFrames = stream.fragmentFrames,
                    .streamName = stream.streamName,
                    .device = stream.device};
        }
    };

    PulsePolledRecord() = default;
    ~PulsePolledRecord();
    PulsePolledRecord(const PulsePolledRecord&) = delete;
    PulsePolledRecord& operator=(const PulsePolledRecord&) = delete;

    // Starts connecting without waiting. False, with nothing left behind, when
    // the format is unusable or the server cannot be reached at all; a server
    // that refuses later simply delivers nothing.
    bool start(const Options& options, PulseRecordStream::DataCallback onData);
    // The same, and started(ok) runs once, from a later pump(), when the
    // stream records (true), or has failed or is not recording within timeout
    // (false); never after stop(). An owner that must know pumps often until then.
    bool start(const Options& options, PulseRecordStream::DataCallback onData, std::function<void(bool)> started,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Takes in whatever arrived and runs onData with it in blocks of
    // fragmentFrames (the server's own blocks are often smaller, each a call
    // more), the rest last; never blocks. started, when due, runs after
    // everything else and may end this object.
    void pump();
    // Disconnects; onData is never called again. Safe at any time.
    void stop();

    bool failed() const { return failed_; }
    // Connected and recording.
    bool recording() const;
    // The source being recorded, empty until the stream records.
    std::string deviceName() const;

private:
    static void contextState(pa_context* c, void* self);
    static void streamState(pa_stream* s, void* self);
    static void readable(pa_stream* s, std::size_t, void* self);
    static void serverChanged(pa_context* c, pa_subscription_event_type type, unsigned index, void* self);
    void connectStream();
    void followDefaultSink();
    bool follows() const { return options_.device == "@DEFAULT_MONITOR@"; }
    void gather(const float* data, std::size_t bytes);
    void handOn();

    Options options_;
    PulseRecordStream::DataCallback onData_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool failed_ = false;
    std::function<void(bool)> started_;
    std::chrono::steady_clock::time_point deadline_{};
    std::vector<float> block_;      // interleaved samples not yet handed on, kept between pumps
    std::size_t blockSamples_ = 0; // fragmentFrames × channels
};
