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
    explicit PulseContext(std::string server = {});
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

    State state() const { return state_.load(); }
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

    // Wakes every waitFor(); callbacks call it after changing watched state.
    void notify();
    // Waits, without the loop lock, until pred() holds or timeout passes.
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

private:
    static void stateCallback(pa_context* c, void* self);
    static void subscribeCallback(pa_context* c, int type, unsigned idx, void* self);
    void startConnectLocked();
    std::optional<DeviceInfo> deviceInfo(bool sink, const std::string& name, std::chrono::milliseconds timeout);

    std::string server_;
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
