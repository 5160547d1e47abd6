#pragma once
// Captures the default input (the sound server's default source) in
// 2048-frame fragments (or the owner's fragmentFrames) and hands every buffer
// to its owner, as a buffer object and/or as one array of samples per channel.
// Every tap of the process on the same connection shares one record stream
// of the source (see PulseSharedRecord).

#include "audio/AudioFormat.h"
#include "audio/AudioPCMBuffer.h"

#include <cstddef>
#include <functional>
#include <memory>

class MicAccess;
class PulseContext;
class PulseSharedRecord;

class MicTap {
public:
    // ctx: the sound-server connection (null: the shared one); access: who
    // answers the access request (null: MicAccess::current()).
    explicit MicTap(std::shared_ptr<PulseContext> ctx = nullptr, MicAccess* access = nullptr);
    ~MicTap();
    MicTap(const MicTap&) = delete;
    MicTap& operator=(const MicTap&) = delete;

    // Set before start(). onChannels and onBuffer run on the capture thread
    // (inside pump() when pulled); onSampleRate and onFormat once, on the
    // main thread, before any buffer. The channels are reused for the next
    // buffer: copy what must outlive the call.
    std::function<void(const AudioChannels&)> onChannels;
    std::function<void(const AudioPCMBuffer&)> onBuffer;
    std::function<void(const AudioFormat&)> onFormat;
    std::function<void(double)> onSampleRate;

    // Set before start(). Frames per delivery (the shared stream delivers as
    // often as its freshest tap asks).
    int fragmentFrames = bufferFrames;
    // Set before start(). Deliveries wait in the tap's own ring for pump(),
    // and onChannels/onBuffer run inside pump(), in blocks of fragmentFrames:
    // for an owner that ticks anyway.
    bool pulled = false;
    // With pulled: hands on what the server delivered since the last call.
    // Main thread; nothing otherwise.
    void pump();

    // Asks for access every time, then on the main thread completes with
    // true when access was granted and capture began, false otherwise (also
    // when this tap was stopped or destroyed meanwhile). Never waits on the
    // sound server: the answer comes later. Call once per object.
    void start(std::function<void(bool)> completion);
    // Stops capturing, or a capture still starting; nothing otherwise.
    void stop();
    bool running() const { return running_; }

    // Hands one interleaved float buffer on as the capture thread does.
    void deliver(const float* data, std::size_t byteSize, const AudioFormat& format);

    static constexpr int bufferFrames = 2048;

private:
    void begin(std::function<void(bool)> completion);
    void started(bool ok);
    void closeStreams();

    std::shared_ptr<PulseContext> ctx_;
    MicAccess* access_;
    std::shared_ptr<PulseSharedRecord> record_; // while joined
    int consumer_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool running_ = false;
    std::function<void(bool)> pendingCompletion_; // while the stream starts
    AudioChannels channels_; // each buffer's, kept so that none allocates
};
