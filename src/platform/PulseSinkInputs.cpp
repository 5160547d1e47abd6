/*
 * Keeps a map of the server's sink inputs, keyed by index, that readers on any thread copy under
 * mutex_. The map is filled and changed by libpulse callbacks on the loop thread. start() creates
 * a private context on the shared loop, and once it is ready, state() subscribes first and then
 * lists every sink input. Later events remove an entry or look up one stream again through info().
 * A failed connection, dropLocked() or the destructor clears the map and listed_, and the next
 * start() builds a fresh context.
 */
#include "platform/PulseSinkInputs.h"

#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <climits>

// libpulse calls these on the loop thread with the loop lock held.
struct PulseSinkInputs::Callbacks {
    static QString property(const pa_proplist* props, const char* key)
    {
        const char* v = props ? pa_proplist_gets(props, key) : nullptr;
        return v ? QString::fromUtf8(v) : QString();
    }

    static void info(pa_context*, const pa_sink_input_info* i, int eol, void* userdata)
    {
        // A nonzero eol marks the end of a listing or a failed lookup, which carries no info to
        // record.
        if (eol != 0 || !i)
            return;
        auto* self = static_cast<PulseSinkInputs*>(userdata);
        const char* pidText = i->proplist ? pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
        const std::optional<std::int64_t> pid = parsePid(pidText);
        std::lock_guard<std::mutex> g(self->mutex_);
        // An entry that already exists is erased here, so a stream whose process id can no longer
        // be parsed does not linger with stale data.
        if (!pid) {
            self->streams_.erase(i->index);
            return;
        }
        // Assigning by index overwrites the earlier entry, so a change event replaces the corked
        // flag and the names.
        self->streams_[i->index] = Stream{
            .pid = *pid,
            .name = property(i->proplist, PA_PROP_APPLICATION_NAME),
            .iconName = property(i->proplist, PA_PROP_APPLICATION_ICON_NAME),
            .binary = property(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
            .corked = i->corked != 0,
        };
    }

    static void listed(pa_context* c, const pa_sink_input_info* i, int eol, void* userdata)
    {
        info(c, i, eol, userdata);
        // listed_ is set only on the final eol call, so following() stays false until the whole
        // first listing is stored.
        if (eol == 0)
            return;
        auto* self = static_cast<PulseSinkInputs*>(userdata);
        std::lock_guard<std::mutex> g(self->mutex_);
        self->listed_ = true;
    }

    static void event(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        auto* self = static_cast<PulseSinkInputs*>(userdata);
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            std::lock_guard<std::mutex> g(self->mutex_);
            self->streams_.erase(index);
            return;
        }
        // New or changed (corked, uncorked, properties): read it again.
        if (pa_operation* op = pa_context_get_sink_input_info(c, index, &Callbacks::info, self))
            pa_operation_unref(op);
    }

    static void state(pa_context* c, void* userdata)
    {
        auto* self = static_cast<PulseSinkInputs*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Subscribed before listing, so no stream that starts in between is missed.
            pa_context_set_subscribe_callback(c, &Callbacks::event, self);
            if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_sink_input_info_list(c, &Callbacks::listed, self))
                pa_operation_unref(op);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // Without a server nothing is known to play.
            std::lock_guard<std::mutex> g(self->mutex_);
            // Until start() connects again, following() is false and streams() is empty.
            self->listed_ = false;
            self->streams_.clear();
            break;
        }
        default:
            break;
        }
    }
};

// A null loop falls back to the process-wide shared connection.
PulseSinkInputs::PulseSinkInputs(std::shared_ptr<PulseContext> loop, std::string server)
    : loop_(loop ? std::move(loop) : PulseContext::shared())
    , server_(std::move(server))
{
}

PulseSinkInputs::~PulseSinkInputs()
{
    // Without a mainloop, start() never created a context, so there is nothing to drop.
    if (!loop_->mainloop())
        return;
    PulseContext::Lock l(*loop_);
    dropLocked();
}

std::optional<std::int64_t> PulseSinkInputs::parsePid(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    std::int64_t v = 0;
    // For example, "4821" gives 4821, while "12a", "-5" and "" give nullopt. Checking after each
    // digit keeps v at most INT_MAX before the next multiply, so v cannot overflow.
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX)
            return std::nullopt;
    }
    if (v == 0)
        return std::nullopt;
    return v;
}

void PulseSinkInputs::start()
{
    if (!loop_->mainloop())
        return;
    // The shared connection owns the loop thread; connecting it starts the thread.
    if (loop_->state() == PulseContext::State::idle)
        loop_->connectAsync([](bool) {});
    PulseContext::Lock l(*loop_);
    // A context that is still connecting or ready is kept. A failed or terminated one is dropped
    // and replaced.
    if (context_) {
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            return;
        dropLocked();
    }
    connectLocked();
}

bool PulseSinkInputs::following() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return listed_;
}

void PulseSinkInputs::connectLocked()
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "ZorVat");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.zorvat.ZorVat");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_->mainloop()), "ZorVat", props);
    pa_proplist_free(props);
    if (!context_)
        return;
    pa_context_set_state_callback(context_, &Callbacks::state, this);
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from spawning a server. A connect refused at once
    // drops the context, so the next start() tries again.
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        dropLocked();
}

void PulseSinkInputs::dropLocked()
{
    if (!context_)
        return;
    // With the callbacks cleared and the context disconnected, no reply in
    // flight reaches this object any more.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    // mutex_ is taken while the loop lock is held, the same order the callbacks use.
    std::lock_guard<std::mutex> g(mutex_);
    listed_ = false;
    streams_.clear();
}

std::vector<PulseSinkInputs::Stream> PulseSinkInputs::streams() const
{
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Stream> out;
    out.reserve(streams_.size());
    // The map is ordered by sink-input index, so the copies come out in ascending index order.
    for (const auto& [index, s] : streams_)
        out.push_back(s);
    return out;
}
