#include "platform/PulseSharedRecord.h"

#include "platform/PulseContext.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

struct PulseSharedRecord::Entry {
    int id = 0;
    Consumer consumer;
    // A pulled consumer's ring of interleaved samples, grown on the server's
    // thread up to maxSamples, then dropping the oldest.
    std::vector<float> ring;
    std::size_t head = 0; // the oldest sample held
    std::size_t held = 0;
    std::size_t maxSamples = 0;
    std::atomic<bool> pending{false}; // the ring holds a whole fragment: else pump() need not lock
    std::vector<float> block;          // one fragment, what pump() hands on
    int channels = 2;
    bool left = false; // main thread

    void write(const float* data, std::size_t samples);
    std::size_t read(float* into, std::size_t samples);
};

void PulseSharedRecord::Entry::write(const float* data, std::size_t samples)
{
    if (samples >= maxSamples) {
        data += samples - maxSamples;
        samples = maxSamples;
        held = 0;
        head = 0;
    }
    if (held + samples > ring.size() && ring.size() < maxSamples) {
        // Grown in order: the oldest sample first.
        std::vector<float> grown(std::min(maxSamples, std::max(ring.size() * 2, held + samples)));
        const std::size_t got = read(grown.data(), held);
        ring.swap(grown);
        head = 0;
        held = got;
    }
    if (held + samples > ring.size()) {
        const std::size_t drop = held + samples - ring.size();
        head = (head + drop) % ring.size();
        held -= drop;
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
    if (entry->consumer.pulled) {
        const auto channels = std::size_t(entry->channels);
        const auto fragment = std::size_t(std::max(1, entry->consumer.fragmentFrames));
        entry->maxSamples = std::max(std::size_t(format_.sampleRate * ringSeconds) * channels, fragment * channels);
        // Room for a few fragments from the start; the server's thread grows it if the reader falls behind.
        entry->ring.resize(std::min(entry->maxSamples, 4 * fragment * channels));
        entry->block.resize(fragment * channels);
    }
    std::function<void(bool)> startedNow;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        if (!reopen && recording_)
            startedNow = std::move(entry->consumer.started);
    }
    const int fragment = [&] {
        const std::lock_guard<std::mutex> lock(mutex_);
        return smallestFragment();
    }();
    if (reopen) {
        if (!open(format_)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::erase(entries_, entry);
            return 0;
        }
    } else if (fragment != fragment_) {
        stream_->setFragmentFrames(fragment);
        fragment_ = fragment;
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
    std::vector<std::function<void(bool)>> answers;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        recording_ = ok;
        for (const auto& e : entries_)
            if (e->consumer.started)
                answers.push_back(std::exchange(e->consumer.started, nullptr));
    }
    for (auto& answer : answers)
        answer(ok);
}

void PulseSharedRecord::deliver(const float* data, std::size_t bytes, int channels)
{
    const std::size_t samples = bytes / sizeof(float);
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_) {
        if (!e->consumer.pulled) {
            if (e->consumer.onData)
                e->consumer.onData(data, bytes, channels);
        } else if (samples > 0) {
            // Whole frames only, so the ring never splits one.
            const std::lock_guard<std::mutex> ring(ringMutex_);
            e->write(data, samples - samples % std::size_t(e->channels));
        }
    }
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
    entry->left = true;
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

void PulseSharedRecord::pump(int id)
{
    // The entries change only on this (the main) thread: found without the lock.
    std::shared_ptr<Entry> entry;
    for (const auto& e : entries_)
        if (e->id == id)
            entry = e;
    if (!entry || !entry->consumer.pulled || !entry->pending.load(std::memory_order_acquire))
        return;
    // Whole fragments of what is there now, no more: every delivery has the
    // size the consumer asked for (the rest waits for the next pump), and a
    // reader slower than the server still returns.
    std::size_t todo = 0;
    {
        const std::lock_guard<std::mutex> lock(ringMutex_);
        todo = entry->held - entry->held % entry->block.size();
    }
    while (todo > 0 && !entry->left) {
        std::size_t n = 0;
        {
            const std::lock_guard<std::mutex> lock(ringMutex_);
            n = entry->read(entry->block.data(), std::min(todo, entry->block.size()));
            entry->pending.store(entry->held >= entry->block.size(), std::memory_order_relaxed);
        }
        if (n == 0)
            break;
        todo -= n;
        if (entry->consumer.onData)
            entry->consumer.onData(entry->block.data(), n * sizeof(float), entry->channels);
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
