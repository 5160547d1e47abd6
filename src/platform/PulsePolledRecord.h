#pragma once
// A float32 record stream of the default sink's monitor on a connection of
// its own that no thread waits on: what the server sends stays in the socket
// until the owner's pump() takes it in, on the owner's thread. An owner with
// a timer of its own (the spectrum's 24 ticks a second) then pays no wake-up
// per delivery; the samples are at most one tick older when analysed. Like
// PulseRecordStream with followDefaultSinkMonitor, it moves to the new
// default sink's monitor when the user switches outputs.

#include "platform/PulseRecordStream.h"

#include <pulse/subscribe.h>

#include <string>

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
    };

    PulsePolledRecord() = default;
    ~PulsePolledRecord();
    PulsePolledRecord(const PulsePolledRecord&) = delete;
    PulsePolledRecord& operator=(const PulsePolledRecord&) = delete;

    // Starts connecting without waiting. False, with nothing left behind, when
    // the format is unusable or the server cannot be reached at all; a server
    // that refuses later simply delivers nothing.
    bool start(const Options& options, PulseRecordStream::DataCallback onData);
    // Takes in whatever arrived and runs onData for each block; never blocks.
    void pump();
    // Disconnects; onData is never called again. Safe at any time.
    void stop();

    bool failed() const { return failed_; }
    // The source being recorded, empty until the stream records.
    std::string deviceName() const;

private:
    static void contextState(pa_context* c, void* self);
    static void streamState(pa_stream* s, void* self);
    static void readable(pa_stream* s, std::size_t, void* self);
    static void serverChanged(pa_context* c, pa_subscription_event_type type, unsigned index, void* self);
    void connectStream();
    void followDefaultSink();

    Options options_;
    PulseRecordStream::DataCallback onData_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool failed_ = false;
};
