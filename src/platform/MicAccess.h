#pragma once
// Who may record: the question behind the microphone permission. On a Linux
// desktop there is no per-application permission; the sound server either
// accepts this client or refuses it. Tests install a fake.

#include <atomic>
#include <functional>
#include <memory>

class PulseContext;

class MicAccess {
public:
    enum class Status { notDetermined, authorized, denied, restricted };

    virtual ~MicAccess() = default;
    // Read fresh on every call; never blocks.
    virtual Status authorizationStatus() = 0;
    // Asks for access; answer(granted) runs once, on any thread.
    virtual void requestAccess(std::function<void(bool)> answer) = 0;
    // Opens the system's place for microphone settings, where there is one.
    virtual void openSettings() = 0;
    // While the status reads not determined only because nothing has asked
    // yet, and finding out asks the user nothing: starts finding out without
    // blocking, and runs settled() once (on any thread) when the answer is
    // in. Elsewhere nothing.
    virtual void findStatus(std::function<void()> settled) { (void)settled; }

    // The access in use: the sound server's, unless a test installed another.
    static MicAccess& current();
    // Installs access for tests; nullptr goes back to the sound server's.
    static void setCurrent(MicAccess* access);
};

// Access as the sound server grants it: authorized while the client is
// accepted, denied when the server refused it, not determined before the
// first answer or while no server answers.
class PulseMicAccess : public MicAccess {
public:
    explicit PulseMicAccess(std::shared_ptr<PulseContext> ctx);
    Status authorizationStatus() override;
    void requestAccess(std::function<void(bool)> answer) override;
    // pavucontrol on its input-devices tab, when installed; else nothing.
    void openSettings() override;
    // Connects once when the status is first asked before any capture did.
    void findStatus(std::function<void()> settled) override;

private:
    std::shared_ptr<PulseContext> ctx_;
    std::atomic<bool> finding_{false};
};
