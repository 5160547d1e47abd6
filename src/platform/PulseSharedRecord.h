#pragma once
// One record stream per source and connection, shared by every consumer of
// the process that listens to that source: the default sink's monitor (the
// system output, following the default sink) or the default source (the
// microphone). The stream opens with the first consumer and closes with the
// last; a stream that failed (the server went away) is opened anew by the
// next consumer that joins, and the others are fed again from then on.
//
// Each consumer reads at its own pace. A pushed consumer is handed every
// delivery on the sound server's thread; a pulled one finds them in a ring of
// its own, taken in by pump() on its own thread, so a consumer with a timer
// of its own is never woken per delivery. The server gathers as many frames
// per delivery as the freshest consumer asks for, never fewer.
//
// Pulled consumers of one fragment size read the same blocks whenever they
// joined: a block is a fragment that starts at a multiple of that size in the
// frames the record has delivered (counted on across a reopened stream, which
// every ring continues alike), and pumps in one turn of the event loop hand
// on the blocks complete up to one position, however the server's deliveries
// fall between them. So a module and its combined segment analyse
// byte-identical blocks on every tick.

#include "platform/PulseRecordStream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PulseContext;

class PulseSharedRecord {
public:
    struct Format {
        double sampleRate = 48000;
        int channels = 2;
    };

    struct Consumer {
        int fragmentFrames = 1024; // how fresh it needs the samples, in frames per delivery
        bool pulled = false;       // deliveries wait in its ring for pump()
        PulseRecordStream::DataCallback onData{};
        // Once, when the stream records (true) or failed to start (false): at
        // once on the joining thread when the stream already records, else on
        // the server's thread, where it must not wait for the main thread.
        // Never after leave().
        std::function<void(bool)> started{};
    };

    // The shared record of device ("@DEFAULT_MONITOR@", followed to the new
    // default sink's monitor, or "@DEFAULT_SOURCE@") on ctx; made when none lives.
    static std::shared_ptr<PulseSharedRecord> of(const std::shared_ptr<PulseContext>& ctx, const std::string& device);

    ~PulseSharedRecord();
    PulseSharedRecord(const PulseSharedRecord&) = delete;
    PulseSharedRecord& operator=(const PulseSharedRecord&) = delete;

    // Adds a consumer, opening the stream in `wanted` when none records (or
    // the last one failed) and no other consumer holds it to its format.
    // Returns the consumer's id and sets *inEffect to the format its samples
    // have; 0 when the stream cannot be opened at all (nothing left behind).
    // Never waits on the server. Main thread, like leave().
    int join(Consumer consumer, Format wanted, Format* inEffect);
    // The format a join() with `wanted` would record in now: the stream's
    // while it holds other consumers, else wanted.
    Format formatFor(Format wanted) const;
    // Removes a consumer: none of its callbacks runs after it returns (one
    // running on the server's thread is waited for). The last one closes the
    // stream.
    void leave(int id);
    // A pulled consumer: hands on what its ring holds in whole fragments of
    // its own, on the calling (main) thread, up to the position fixed by the
    // first pump of this turn of the event loop (the rest waits for the next
    // pump); never blocks on the server. A consumer pumped again under the
    // same position (a caller that does not return to the event loop) fixes
    // a new one.
    void pump(int id);

    // The source recorded, empty until the stream records.
    std::string deviceName() const;
    // The frames per delivery asked of the server now (0: no stream), and
    // those it agreed to (0 until it records).
    int fragmentFrames() const;
    int grantedFragmentFrames() const;
    int consumerCount() const;
    // Frames a pulled consumer's ring holds at most (rounded up to whole
    // fragments): beyond, the oldest fragments go.
    static constexpr double ringSeconds = 2.0;

private:
    struct Entry;
    PulseSharedRecord(std::shared_ptr<PulseContext> ctx, std::string device);
    bool open(Format format);
    void deliver(const float* data, std::size_t bytes, int channels);
    void opened(bool ok);
    int smallestFragment() const; // under mutex_
    std::uint64_t pumpLimit(Entry& entry);

    std::shared_ptr<PulseContext> ctx_;
    std::string device_;
    std::unique_ptr<PulseRecordStream> stream_; // main thread only
    Format format_;
    int fragment_ = 0;
    int nextId_ = 1;

    // Guards what the server's thread reads: the entries, held while it hands
    // a delivery on; the rings have a lock of their own, so a pump never
    // waits for a pushed consumer's work.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    bool recording_ = false; // under mutex_: the current stream has started
    // Frames every stream of the record has delivered: written under mutex_.
    std::atomic<std::uint64_t> delivered_{0};
    std::mutex ringMutex_;

    // The position pumps hand on blocks up to, the turn it was fixed in, and
    // which limit it is (main thread).
    static constexpr std::uint64_t noTurn = ~std::uint64_t(0);
    std::uint64_t limit_ = 0;
    std::uint64_t limitTurn_ = noTurn;
    std::uint64_t limitSerial_ = 1;
};
