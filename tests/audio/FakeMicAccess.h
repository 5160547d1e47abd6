#pragma once
// Microphone access driven by the test: a fixed status, answers held until
// the test gives them, and a record of what was asked.

#include "platform/MicAccess.h"

#include <functional>
#include <vector>

class FakeMicAccess : public MicAccess {
public:
    Status status = Status::notDetermined;
    int requests = 0;
    int settingsOpened = 0;
    std::vector<std::function<void(bool)>> pending;

    Status authorizationStatus() override { return status; }
    void requestAccess(std::function<void(bool)> answer) override
    {
        ++requests;
        pending.push_back(std::move(answer));
    }
    void openSettings() override { ++settingsOpened; }

    // Gives the held answers, as the system would on its own thread.
    void answer(bool granted)
    {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& fn : waiting)
            fn(granted);
    }
};

// Installs a fake as the current access for the lifetime of the object.
class ScopedMicAccess {
public:
    explicit ScopedMicAccess(MicAccess* access) { MicAccess::setCurrent(access); }
    ~ScopedMicAccess() { MicAccess::setCurrent(nullptr); }
};
