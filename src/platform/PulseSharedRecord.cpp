#include "platform/PulseSharedRecord.h"

#include "platform/PulseContext.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

struct PulseSharedRecord::Entry {
    int id = 0;
    Consumer consumer;
    // A pulled consumer's ring of interleaved samples, grown on the server's
    // thread up to maxSamples (whole fragments), then dropping the oldest
    // fragments. It holds the stream's frames up to `end`; before the first,
    // `end` is where its first block starts.
    std::vector<float> ring;
    std::size_t head = 0; // the oldest sample held
    std::size_t held = 0;
    std::size_t maxSamples = 0;
    std::uint64_t end = 0;
    std::atomic<bool> pending{false}; // the ring holds a whole fragment: else pump() need not lock
    std::vector<float> block;          // one fragment, what pump() hands on
    int channels = 2;
    std::uint64_t limitSerial = 0; // main thread: the pump limit it last took blocks under
    // Held while its started callback runs; left is set under it too, so an
    // answer on the server's thread either ends before leave() returns or
    // never begins.
    std::mutex answering;
    std::atomic<bool> left{false};

    void take(const float* data, std::uint64_t from, std::size_t frames);
    void write(const float* data, std::size_t samples);
    std::size_t read(float* into, std::size_t samples);
};

void PulseSharedRecord::Entry::take(const float* data, std::uint64_t from, std::size_t frames)
{
    // The frames before `end` belong to a block that started before this
    // consumer joined: left out, so its blocks start where everyone's do.
    const std::uint64_t to = from + frames;
    if (to <= end)
        return;
    const std::size_t skip = end > from ? std::size_t(end - from) : 0;
    write(data + skip * std::size_t(channels), (frames - skip) * std::size_t(channels));
    end = to;
}

void PulseSharedRecord::Entry::write(const float* data, std::size_t samples)
{
    if (held + samples > maxSamples) {
        // Whole fragments go, so what stays still starts where a block does;
        // the newest samples are kept (maxSamples is at least one fragment).
        const std::size_t over = held + samples - maxSamples;
        const std::size_t drop = (over + block.size() - 1) / block.size() * block.size();
        if (drop <= held) {
            head = (head + drop) % ring.size();
            held -= drop;
        } else {
            data += drop - held;
            samples -= drop - held;
            head = 0;
            held = 0;
        }
    }
    if (held + samples > ring.size()) {
        // Grown in order: the oldest sample first.
        std::vector<float> grown(std::min(maxSamples, std::max(ring.size() * 2, held + samples)));
        const std::size_t got = read(grown.data(), held);
        ring.swap(grown);
        head = 0;
        held = got;
    }
    std::size_t at = (head + held) % ring.size();
    while (samples > 0) {
        const std::size_t n = std::min(samples, ring.size() - at);
        std::memcpy(ring.data() + at, data, n * sizeof(float));
        data += n;
        samples -= n;
        held += n;
        at = (at + n) % ring.size();
    }
    pending.store(held >= block.size(), std::memory_order_release);
}

std::size_t PulseSharedRecord::Entry::read(float* into, std::size_t samples)
{
    samples = std::min(samples, held);
    std::size_t done = 0;
    while (done < samples) {
        const std::size_t n = std::min(samples - done, ring.size() - head);
        std::memcpy(into + done, ring.data() + head, n * sizeof(float));
        done += n;
        head = (head + n) % ring.size();
    }
    held -= samples;
    if (held == 0)
        head = 0;
    return samples;
}

std::shared_ptr<PulseSharedRecord> PulseSharedRecord::of(const std::shared_ptr<PulseContext>& ctx,
                                                         const std::string& device)
{
    struct Known {
        const PulseContext* ctx;
        std::string device;
        std::weak_ptr<PulseSharedRecord> record;
    };
    static std::mutex mutex;
    static std::vector<Known> known;
    const std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(known, [](const Known& k) { return k.record.expired(); });
    for (const Known& k : known)
        if (k.ctx == ctx.get() && k.device == device)
            if (auto record = k.record.lock())
                return record;
    std::shared_ptr<PulseSharedRecord> record(new PulseSharedRecord(ctx, device));
    known.push_back({ctx.get(), device, record});
    return record;
}

PulseSharedRecord::PulseSharedRecord(std::shared_ptr<PulseContext> ctx, std::string device)
    : ctx_(std::move(ctx))
    , device_(std::move(device))
{
}

PulseSharedRecord::~PulseSharedRecord()
{
    if (stream_)
        stream_->stop();
}

int PulseSharedRecord::smallestFragment() const
{
    int smallest = std::numeric_limits<int>::max();
    for (const auto& e : entries_)
        smallest = std::min(smallest, std::max(1, e->consumer.fragmentFrames));
    return entries_.empty() ? 0 : smallest;
}

PulseSharedRecord::Format PulseSharedRecord::formatFor(Format wanted) const
{
    return entries_.empty() ? wanted : format_;
}

int PulseSharedRecord::join(Consumer consumer, Format wanted, Format* inEffect)
{
    // A stream that failed is opened anew, in the format its other consumers
    // were told when there are any.
    const bool reopen = !stream_ || stream_->hasFailed();
    if (entries_.empty())
        format_ = wanted;

    auto entry = std::make_shared<Entry>();
    entry->id = nextId_++;
    entry->consumer = std::move(consumer);
    entry->channels = std::max(1, format_.channels);
    const auto fragment = std::uint64_t(std::max(1, entry->consumer.fragmentFrames));
    if (entry->consumer.pulled) {
        const auto channels = std::size_t(entry->channels);
        const auto frames = std::max(std::uint64_t(format_.sampleRate * ringSeconds), fragment);
        entry->maxSamples = std::size_t((frames + fragment - 1) / fragment * fragment) * channels;
        // Room for a few fragments from the start; the server's thread grows it if the reader falls behind.
        entry->ring.resize(std::min(entry->maxSamples, 4 * std::size_t(fragment) * channels));
        entry->block.resize(std::size_t(fragment) * channels);
    }
    std::function<void(bool)> startedNow;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Its first block starts at the next multiple of its fragment.
        const std::uint64_t at = delivered_.load(std::memory_order_relaxed);
        entry->end = (at + fragment - 1) / fragment * fragment;
        entries_.push_back(entry);
        if (!reopen && recording_)
            startedNow = std::move(entry->consumer.started);
    }
    const int smallest = [&] {
        const std::lock_guard<std::mutex> lock(mutex_);
        return smallestFragment();
    }();
    if (reopen) {
        if (!open(format_)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::erase(entries_, entry);
            return 0;
        }
    } else if (smallest != fragment_) {
        stream_->setFragmentFrames(smallest);
        fragment_ = smallest;
    }
    if (inEffect)
        *inEffect = format_;
    if (startedNow)
        startedNow(true);
    return entry->id;
}

bool PulseSharedRecord::open(Format format)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        recording_ = false;
        fragment_ = smallestFragment();
    }
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    PulseRecordStream::Options options;
    options.device = device_;
    options.sampleRate = format.sampleRate;
    options.channels = format.channels;
    options.fragmentFrames = fragment_;
    options.followDefaultSinkMonitor = device_ == "@DEFAULT_MONITOR@";
    options.streamName = options.followDefaultSinkMonitor ? "ZorVat system output" : "ZorVat microphone";
    auto stream = std::make_unique<PulseRecordStream>(ctx_);
    if (!stream->startAsync(
            options, [this](const float* data, std::size_t bytes, int channels) { deliver(data, bytes, channels); },
            [this](bool ok) { opened(ok); }))
        return false;
    stream_ = std::move(stream);
    return true;
}

void PulseSharedRecord::opened(bool ok)
{
    std::vector<std::pair<std::shared_ptr<Entry>, std::function<void(bool)>>> answers;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        recording_ = ok;
        for (const auto& e : entries_)
            if (e->consumer.started)
                answers.emplace_back(e, std::exchange(e->consumer.started, nullptr));
    }
    // Outside mutex_, so an answer may join or look at the record; a consumer
    // that left meanwhile (while an earlier answer ran) is not answered.
    for (auto& [entry, answer] : answers) {
        const std::lock_guard<std::mutex> lock(entry->answering);
        if (!entry->left.load(std::memory_order_relaxed))
            answer(ok);
    }
}

void PulseSharedRecord::deliver(const float* data, std::size_t bytes, int channels)
{
    // Whole frames only, so a ring never splits one.
    const std::size_t frames = bytes / sizeof(float) / std::size_t(std::max(1, channels));
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t from = delivered_.load(std::memory_order_relaxed);
    for (const auto& e : entries_) {
        if (!e->consumer.pulled) {
            if (e->consumer.onData)
                e->consumer.onData(data, bytes, channels);
        } else if (frames > 0) {
            const std::lock_guard<std::mutex> ring(ringMutex_);
            e->take(data, from, frames);
        }
    }
    delivered_.store(from + frames, std::memory_order_release);
}

void PulseSharedRecord::leave(int id)
{
    std::shared_ptr<Entry> entry;
    int fragment = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
        if (it == entries_.end())
            return;
        entry = *it;
        entries_.erase(it);
        fragment = smallestFragment();
        if (entries_.empty())
            recording_ = false;
    }
    {
        // Waits for its answer if one is running on the server's thread.
        const std::lock_guard<std::mutex> lock(entry->answering);
        entry->left.store(true, std::memory_order_relaxed);
    }
    if (!stream_)
        return;
    if (fragment == 0) {
        stream_->stop();
        stream_.reset();
        fragment_ = 0;
    } else if (fragment != fragment_) {
        stream_->setFragmentFrames(fragment);
        fragment_ = fragment;
    }
}

namespace {

// Turns of the calling thread's event loop: every time its dispatcher is
// about to wait or wakes up counts one. Without an event loop, 0 throughout.
std::uint64_t loopTurn()
{
    thread_local std::uint64_t turns = 0;
    thread_local QPointer<QAbstractEventDispatcher> counted;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher != counted) {
        counted = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { ++turns; });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] { ++turns; });
    }
    return turns;
}

} // namespace

std::uint64_t PulseSharedRecord::pumpLimit(Entry& entry)
{
    // Fixed by the first pump of a turn, whether or not it found a block:
    // a delivery that lands between two consumers' pumps waits for the
    // next turn for both. A consumer back for more in the same turn (no
    // event loop between) starts a new limit.
    const std::uint64_t turn = loopTurn();
    if (turn != limitTurn_ || entry.limitSerial == limitSerial_) {
        limit_ = delivered_.load(std::memory_order_acquire);
        limitTurn_ = turn;
        ++limitSerial_;
    }
    entry.limitSerial = limitSerial_;
    return limit_;
}

void PulseSharedRecord::pump(int id)
{
    // The entries change only on this (the main) thread: found without the lock.
    std::shared_ptr<Entry> entry;
    for (const auto& e : entries_)
        if (e->id == id)
            entry = e;
    if (!entry || !entry->consumer.pulled)
        return;
    const std::uint64_t limit = pumpLimit(*entry);
    if (!entry->pending.load(std::memory_order_acquire))
        return;
    // Whole fragments up to the limit, no more: every delivery has the size
    // the consumer asked for (the rest waits for the next pump), and a
    // reader slower than the server still returns.
    const std::size_t samples = entry->block.size();
    const auto frames = std::uint64_t(samples / std::size_t(entry->channels));
    while (!entry->left.load(std::memory_order_relaxed)) {
        {
            const std::lock_guard<std::mutex> lock(ringMutex_);
            const std::uint64_t first = entry->end - entry->held / std::size_t(entry->channels);
            if (entry->held < samples || first + frames > limit)
                break;
            entry->read(entry->block.data(), samples);
            entry->pending.store(entry->held >= samples, std::memory_order_relaxed);
        }
        if (entry->consumer.onData)
            entry->consumer.onData(entry->block.data(), samples * sizeof(float), entry->channels);
    }
}

std::string PulseSharedRecord::deviceName() const
{
    return stream_ ? stream_->deviceName() : std::string();
}

int PulseSharedRecord::fragmentFrames() const
{
    return stream_ ? fragment_ : 0;
}

int PulseSharedRecord::grantedFragmentFrames() const
{
    return stream_ ? stream_->grantedFragmentFrames() : 0;
}

int PulseSharedRecord::consumerCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return int(entries_.size());
}
