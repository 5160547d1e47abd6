#pragma once
// One PulseAudio client connection with its own threaded main loop, shared by
// every capture and playback stream of the process. Stream callbacks run on
// the loop's thread with the loop lock held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_time_event;

class PulseContext {
public:
    enum class State { idle, connecting, ready, failed };

    // A device's native format as the server reports it.
    struct DeviceInfo {
        std::string name;
        double sampleRate = 0;
        int channels = 0;
        std::string monitorSourceName; // sinks only
    };

    // server: a libpulse server string; empty means libpulse's usual lookup.
    // A connection attempt the server has not answered within connectDeadline
    // is given up as failed (a server that accepts and then says nothing).
    explicit PulseContext(std::string server = {},
                          std::chrono::milliseconds connectDeadline = std::chrono::milliseconds(5000));
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // The process's connection to the user's sound server.
    static std::shared_ptr<PulseContext> shared();

    // Connects (again, after a failure) and waits at most timeout for the
    // answer. Never autospawns a server. True when the client is accepted.
    bool connect(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    // Connects without blocking; done(accepted) runs once, on the pulse
    // thread or at once on the calling thread when the answer is known.
    void connectAsync(std::function<void(bool)> done);

    // The default sink's rate as last heard from the server, without asking:
    // learned once connected and again whenever the server changes (a new
    // default sink, among others); nothing until then.
    std::optional<double> knownDefaultSinkRate() const;

    // Connects if needed and asks for a source's format without blocking;
    // done runs once, on the pulse thread (or at once on the calling thread
    // when there is no connection), with nothing when unknown or failed.
    void sourceInfoAsync(const std::string& name, std::function<void(std::optional<DeviceInfo>)> done);

    State state() const { return state_.load(); }
    // The server string it was made with (empty: libpulse's usual lookup).
    const std::string& server() const { return server_; }
    // True when the last connection attempt ended because the server refused
    // this client (access or authentication), as opposed to no server at all.
    bool refused() const { return refused_.load(); }

    // Blocking, bounded queries; nothing when unknown, failed or timed out.
    std::optional<DeviceInfo> sinkInfo(const std::string& name,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    std::optional<DeviceInfo> sourceInfo(const std::string& name,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    std::optional<std::string> defaultSinkName(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // Server-change observers (default sink or source changed, among others).
    // Called on the pulse thread with the loop lock held.
    int addServerObserver(std::function<void()> fn);
    void removeServerObserver(int id);

    // For the stream classes of this layer.
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    bool inLoopThread() const;

    // Locks the loop unless already on its thread (callbacks hold the lock).
    class Lock {
    public:
        explicit Lock(const PulseContext& c);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const PulseContext& c_;
        bool locked_;
    };

    // A one-shot timer on the loop, made and freed with the loop lock held;
    // fire(data) runs on the pulse thread with the lock held. Free it with
    // freeTimerLocked, also once it has fired (which nulls the pointer).
    pa_time_event* newTimerLocked(std::chrono::milliseconds after, void (*fire)(void* data), void* data);
    void freeTimerLocked(pa_time_event*& timer);

    // Wakes every waitFor(); callbacks call it after changing watched state.
    void notify();
    // Waits, without the loop lock, until pred() holds or timeout passes.
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

private:
    static void stateCallback(pa_context* c, void* self);
    static void subscribeCallback(pa_context* c, int type, unsigned idx, void* self);
    void startConnectLocked();
    // Gives up the attempt in progress: failed, and every waiting done(false).
    void abandonConnectLocked();
    void learnDefaultSinkLocked();
    void freeConnectTimerLocked();
    std::optional<DeviceInfo> deviceInfo(bool sink, const std::string& name, std::chrono::milliseconds timeout);

    std::string server_;
    std::chrono::milliseconds connectDeadline_;
    pa_time_event* connectTimer_ = nullptr; // guarded by the loop lock
    std::atomic<double> defaultSinkRate_{0};
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool loopStarted_ = false;
    std::atomic<State> state_{State::idle};
    std::atomic<bool> refused_{false};
    std::vector<std::function<void(bool)>> pendingDone_; // guarded by the loop lock
    struct Observer {
        int id;
        std::function<void()> fn;
    };
    std::vector<Observer> observers_; // guarded by the loop lock
    int nextObserver_ = 1;

    std::mutex connectMutex_;
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
};
