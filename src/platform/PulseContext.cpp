/*
 * Wraps one libpulse context and its threaded main loop: callers on any thread connect, query
 * devices and add observers, while libpulse answers on the loop's own thread. Shared fields are
 * guarded by the loop lock, taken through Lock, and blocking callers sleep on waitCv_ outside that
 * lock until a callback changes state and calls notify(). An attempt goes from connect() or
 * connectAsync() through startConnectLocked() to stateCallback(), which settles state_, runs the
 * pending done callbacks and, once ready, subscribes to server events so the default sink's rate
 * is relearned. A deadline timer abandons attempts the server never answers.
 */
#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <type_traits>
#include <utility>

PulseContext::PulseContext(std::string server, std::chrono::milliseconds connectDeadline)
    : server_(std::move(server))
    , connectDeadline_(connectDeadline)
{
    // May be null; connect() and connectAsync() then fail at once.
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_)
        pa_threaded_mainloop_set_name(mainloop_, "zv-pulse");
}

PulseContext::~PulseContext()
{
    if (!mainloop_)
        return;
    // Callbacks are cleared and the context disconnected under the lock; the loop is stopped only
    // after unlocking, and the context and loop are released once its thread has stopped.
    if (loopStarted_) {
        pa_threaded_mainloop_lock(mainloop_);
        freeConnectTimerLocked();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
    }
    if (context_)
        pa_context_unref(context_);
    pa_threaded_mainloop_free(mainloop_);
}

std::shared_ptr<PulseContext> PulseContext::shared()
{
    // Made on the first call; a function-local static is initialised thread-safely and lives until
    // exit.
    static std::shared_ptr<PulseContext> instance = std::make_shared<PulseContext>();
    return instance;
}

bool PulseContext::inLoopThread() const
{
    return mainloop_ && pa_threaded_mainloop_in_thread(mainloop_);
}

// Callbacks on the loop thread already hold the lock, so locking is skipped there; with no loop
// there is nothing to lock.
PulseContext::Lock::Lock(const PulseContext& c)
    : c_(c)
    , locked_(c.mainloop_ && !c.inLoopThread())
{
    if (locked_)
        pa_threaded_mainloop_lock(c_.mainloop_);
}

PulseContext::Lock::~Lock()
{
    if (locked_)
        pa_threaded_mainloop_unlock(c_.mainloop_);
}

void PulseContext::notify()
{
    { std::lock_guard<std::mutex> g(waitMutex_); }
    // Taking and dropping waitMutex_ first means a waiter that has just checked its predicate is
    // already asleep, so the wake-up cannot slip between its check and its wait.
    waitCv_.notify_all();
}

bool PulseContext::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(waitMutex_);
    // Returns the predicate's last value, so false means the timeout passed with pred still unmet.
    return waitCv_.wait_for(g, timeout, pred);
}

namespace {
// Packs the C callback and its argument into the single userdata pointer time_new accepts.
struct TimerCall {
    void (*fire)(void*);
    void* data;
};
} // namespace

pa_time_event* PulseContext::newTimerLocked(std::chrono::milliseconds after, void (*fire)(void*), void* data)
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(after.count()) * PA_USEC_PER_MSEC);
    auto* call = new TimerCall{fire, data};
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
            const auto* c = static_cast<TimerCall*>(ud);
            c->fire(c->data);
        },
        call);
    if (!timer) {
        delete call;
        return nullptr;
    }
    // With this hook, time_free also deletes the TimerCall, so freeTimerLocked releases both.
    api->time_set_destroy(timer, [](pa_mainloop_api*, pa_time_event*, void* ud) { delete static_cast<TimerCall*>(ud); });
    return timer;
}

void PulseContext::freeTimerLocked(pa_time_event*& timer)
{
    if (!timer)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    api->time_free(timer);
    // Nulling the caller's pointer makes a second free, such as from the timer's own callback and
    // later the destructor, do nothing.
    timer = nullptr;
}

void PulseContext::freeConnectTimerLocked()
{
    freeTimerLocked(connectTimer_);
}

void PulseContext::abandonConnectLocked()
{
    freeConnectTimerLocked();
    if (context_) {
        // The state callback is dropped first so the disconnect's terminated state does not reach
        // stateCallback and rewrite refused_.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    state_ = State::failed;
    std::vector<std::function<void(bool)>> done;
    // Swapped out so each pending done runs once and pendingDone_ is empty before any of them
    // runs.
    done.swap(pendingDone_);
    for (auto& fn : done)
        fn(false);
    notify();
}

std::optional<double> PulseContext::knownDefaultSinkRate() const
{
    // 0 means not learned yet; the atomic lets any thread read what the loop thread wrote.
    const double rate = defaultSinkRate_.load();
    if (rate > 0)
        return rate;
    return std::nullopt;
}

void PulseContext::learnDefaultSinkLocked()
{
    // Two steps: the server info names the default sink, then that sink's info gives its rate;
    // only the callbacks matter, so each operation is unref'd at once.
    auto onServer = [](pa_context* c, const pa_server_info* i, void* ud) {
        if (!i || !i->default_sink_name)
            return;
        auto onSink = [](pa_context*, const pa_sink_info* sink, int eol, void* ud) {
            // Runs with eol 0 for the sink and once more with eol set at the end, which is
            // ignored.
            if (eol == 0 && sink)
                static_cast<PulseContext*>(ud)->defaultSinkRate_ = sink->sample_spec.rate;
        };
        // Operations still running when the context goes are cancelled
        // without their callbacks, so ud cannot dangle.
        if (pa_operation* op = pa_context_get_sink_info_by_name(c, i->default_sink_name, onSink, ud))
            pa_operation_unref(op);
    };
    if (pa_operation* op = pa_context_get_server_info(context_, onServer, this))
        pa_operation_unref(op);
}

void PulseContext::stateCallback(pa_context* c, void* userdata)
{
    auto* self = static_cast<PulseContext*>(userdata);
    if (c != self->context_)
        return;
    std::vector<std::function<void(bool)>> done;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        self->freeConnectTimerLocked();
        self->refused_ = false;
        self->state_ = State::ready;
        // Subscribing to server events makes a default-sink change reach subscribeCallback, which
        // relearns the rate and calls the observers.
        pa_context_set_subscribe_callback(
            c,
            [](pa_context* ctx, pa_subscription_event_type_t type, uint32_t idx, void* ud) {
                subscribeCallback(ctx, static_cast<int>(type), idx, ud);
            },
            self);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        self->learnDefaultSinkLocked();
        done.swap(self->pendingDone_);
        for (auto& fn : done)
            fn(true);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        self->freeConnectTimerLocked();
        const int err = pa_context_errno(c);
        // Only access and authentication errors count as refused; any other failure clears
        // refused_.
        self->refused_ = err == PA_ERR_ACCESS || err == PA_ERR_AUTHKEY;
        self->state_ = State::failed;
        done.swap(self->pendingDone_);
        for (auto& fn : done)
            fn(false);
        break;
    }
    // Intermediate states change nothing, but waiters are still woken and re-check.
    default:
        break;
    }
    self->notify();
}

void PulseContext::subscribeCallback(pa_context*, int type, unsigned, void* userdata)
{
    auto* self = static_cast<PulseContext*>(userdata);
    // Only the facility part of type is compared, so every server event gets through, whatever its
    // kind.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
        return;
    self->learnDefaultSinkLocked();
    const auto observers = self->observers_; // an observer may remove itself
    for (const auto& o : observers)
        o.fn();
}

void PulseContext::startConnectLocked()
{
    // An earlier context is silenced, disconnected and released before being replaced, so none of
    // its callbacks reach this object.
    freeConnectTimerLocked();
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "ZorVat");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.zorvat.ZorVat");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "ZorVat", props);
    pa_proplist_free(props);
    refused_ = false;
    if (!context_) {
        state_ = State::failed;
        return;
    }
    state_ = State::connecting;
    pa_context_set_state_callback(context_, &PulseContext::stateCallback, this);
    // NOAUTOSPAWN keeps libpulse from starting a server; a failure here ends the attempt without a
    // timer.
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int err = pa_context_errno(context_);
        refused_ = err == PA_ERR_ACCESS || err == PA_ERR_AUTHKEY;
        state_ = State::failed;
        return;
    }
    // Only an attempt still connecting gets the deadline; when it fires, an unanswered attempt is
    // abandoned, otherwise the timer just frees itself.
    if (state_ == State::connecting)
        connectTimer_ = newTimerLocked(connectDeadline_, [](void* self) {
            auto* pc = static_cast<PulseContext*>(self);
            if (pc->state_ == State::connecting)
                pc->abandonConnectLocked();
            else
                pc->freeConnectTimerLocked();
        }, this);
}

bool PulseContext::connect(std::chrono::milliseconds timeout)
{
    if (!mainloop_)
        return false;
    // Waiting here would block the thread that must answer, so only the current state is reported.
    if (inLoopThread())
        return state_ == State::ready;
    std::lock_guard<std::mutex> serial(connectMutex_);
    if (!loopStarted_) {
        if (pa_threaded_mainloop_start(mainloop_) < 0)
            return false;
        loopStarted_ = true;
    }
    std::vector<std::function<void(bool)>> done;
    {
        Lock l(*this);
        if (state_ == State::ready)
            return true;
        if (state_ != State::connecting)
            startConnectLocked();
        // A failure in startConnectLocked strands queued async callers, so their callbacks are
        // taken here and get false after the lock is dropped.
        if (state_ == State::failed)
            done.swap(pendingDone_);
    }
    for (auto& fn : done)
        fn(false);
    if (state_ == State::failed)
        return false;
    // With the defaults, 3000 ms timeout and 5000 ms deadline, an unanswered attempt is given up
    // below at about 3 s, before its timer fires.
    waitFor([this] { return state_ != State::connecting; }, timeout);
    Lock l(*this);
    // No answer in time: give up on this attempt so nothing half-open lingers.
    if (state_ == State::connecting)
        abandonConnectLocked();
    return state_ == State::ready;
}

void PulseContext::connectAsync(std::function<void(bool)> done)
{
    if (!mainloop_) {
        done(false);
        return;
    }
    {
        std::lock_guard<std::mutex> serial(connectMutex_);
        if (!loopStarted_) {
            if (pa_threaded_mainloop_start(mainloop_) < 0) {
                done(false);
                return;
            }
            loopStarted_ = true;
        }
        Lock l(*this);
        if (state_ == State::ready) {
            done(true);
            return;
        }
        if (state_ != State::connecting)
            startConnectLocked();
        if (state_ != State::failed) {
            pendingDone_.push_back(std::move(done));
            return;
        }
    }
    done(false);
}

namespace {
struct InfoQuery {
    PulseContext* owner = nullptr;
    // Written on the loop thread and read by the waiter, hence atomic; the struct lives on
    // runQuery's stack.
    std::atomic<bool> done{false};
    std::optional<PulseContext::DeviceInfo> info;
};

void finishQuery(InfoQuery* q)
{
    q->done = true;
    q->owner->notify();
}

// Sinks and sources answer alike; only a sink has a monitor.
template <class Info>
void deviceInfoCallback(pa_context*, const Info* i, int eol, void* ud)
{
    auto* q = static_cast<InfoQuery*>(ud);
    // Called with eol 0 per matching device and once more with eol nonzero at the end or on error,
    // which finishes the query; an unknown name finishes with info empty.
    if (eol == 0 && i) {
        PulseContext::DeviceInfo d;
        d.name = i->name ? i->name : "";
        d.sampleRate = i->sample_spec.rate;
        d.channels = i->sample_spec.channels;
        if constexpr (std::is_same_v<Info, pa_sink_info>)
            d.monitorSourceName = i->monitor_source_name ? i->monitor_source_name : "";
        q->info = d;
        return;
    }
    finishQuery(q);
}

void serverInfoCallback(pa_context*, const pa_server_info* i, void* ud)
{
    auto* q = static_cast<InfoQuery*>(ud);
    if (i && i->default_sink_name) {
        PulseContext::DeviceInfo d;
        d.name = i->default_sink_name;
        q->info = d;
    }
    finishQuery(q);
}

// Starts a query with issue(context, query) under the loop lock and waits
// (bounded) for its answer; a query not answered in time is cancelled.
template <class Issue>
std::optional<PulseContext::DeviceInfo> runQuery(PulseContext& pc, std::chrono::milliseconds timeout, Issue&& issue)
{
    if (pc.inLoopThread())
        return std::nullopt; // would wait on ourselves
    InfoQuery q;
    q.owner = &pc;
    pa_operation* op = nullptr;
    {
        PulseContext::Lock l(pc);
        if (pc.state() != PulseContext::State::ready || !pc.context())
            return std::nullopt;
        op = issue(pc.context(), &q);
        if (!op)
            return std::nullopt;
    }
    // The wait also ends when the connection leaves ready, since no answer will come then.
    pc.waitFor([&] { return q.done.load() || pc.state() != PulseContext::State::ready; }, timeout);
    PulseContext::Lock l(pc);
    if (!q.done)
        pa_operation_cancel(op); // no callback may touch q after we return
    pa_operation_unref(op);
    // An unfinished query yields nothing, even if a device's info had already arrived.
    return q.done ? q.info : std::nullopt;
}
} // namespace

std::optional<PulseContext::DeviceInfo> PulseContext::deviceInfo(bool sink, const std::string& name,
                                                                  std::chrono::milliseconds timeout)
{
    return runQuery(*this, timeout, [&](pa_context* c, InfoQuery* q) {
        return sink ? pa_context_get_sink_info_by_name(c, name.c_str(), deviceInfoCallback<pa_sink_info>, q)
                    : pa_context_get_source_info_by_name(c, name.c_str(), deviceInfoCallback<pa_source_info>, q);
    });
}

std::optional<PulseContext::DeviceInfo> PulseContext::sinkInfo(const std::string& name, std::chrono::milliseconds timeout)
{
    return deviceInfo(true, name, timeout);
}

std::optional<PulseContext::DeviceInfo> PulseContext::sourceInfo(const std::string& name, std::chrono::milliseconds timeout)
{
    return deviceInfo(false, name, timeout);
}

std::optional<std::string> PulseContext::defaultSinkName(std::chrono::milliseconds timeout)
{
    const auto info = runQuery(*this, timeout, [](pa_context* c, InfoQuery* q) {
        return pa_context_get_server_info(c, serverInfoCallback, q);
    });
    if (!info)
        return std::nullopt;
    return info->name;
}

void PulseContext::sourceInfoAsync(const std::string& name, std::function<void(std::optional<DeviceInfo>)> done)
{
    // Lives until the operation is done or cancelled (the context went), so
    // done runs exactly once either way.
    struct Query {
        std::function<void(std::optional<DeviceInfo>)> done;
        std::optional<DeviceInfo> info;
        bool answered = false;
    };
    // The shared Query carries done across the connection wait; once connected, a heap Query owned
    // by the operation's callbacks takes it over.
    auto query = std::make_shared<Query>();
    query->done = std::move(done);
    connectAsync([this, name, query](bool accepted) {
        if (!accepted) {
            query->done(std::nullopt);
            return;
        }
        Lock l(*this);
        auto* q = new Query{std::move(query->done), std::nullopt, false};
        auto onInfo = [](pa_context*, const pa_source_info* i, int eol, void* ud) {
            auto* q = static_cast<Query*>(ud);
            if (eol == 0 && i) {
                DeviceInfo d;
                d.name = i->name ? i->name : "";
                d.sampleRate = i->sample_spec.rate;
                d.channels = i->sample_spec.channels;
                q->info = d;
                return;
            }
            // answered tells the state callback that done already ran, so it is not called twice.
            q->answered = true;
            q->done(q->info);
        };
        pa_operation* op = context_ ? pa_context_get_source_info_by_name(context_, name.c_str(), onInfo, q) : nullptr;
        // No operation means no callback will free q, so it is freed here and done gets nothing.
        if (!op) {
            auto finish = std::move(q->done);
            delete q;
            finish(std::nullopt);
            return;
        }
        pa_operation_set_state_callback(
            op,
            [](pa_operation* o, void* ud) {
                // Done or cancelled: an unanswered done gets nothing, q is freed and the callback
                // detached so it cannot run for q again.
                const pa_operation_state_t st = pa_operation_get_state(o);
                if (st == PA_OPERATION_RUNNING)
                    return;
                auto* q = static_cast<Query*>(ud);
                if (!q->answered)
                    q->done(std::nullopt);
                delete q;
                pa_operation_set_state_callback(o, nullptr, nullptr);
            },
            q);
        pa_operation_unref(op);
    });
}

int PulseContext::addServerObserver(std::function<void()> fn)
{
    Lock l(*this);
    const int id = nextObserver_++;
    observers_.push_back({id, std::move(fn)});
    return id;
}

void PulseContext::removeServerObserver(int id)
{
    Lock l(*this);
    // An unknown id is ignored; from an observer on the loop thread, Lock does not lock again.
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if (it->id == id) {
            observers_.erase(it);
            return;
        }
    }
}
