#pragma once
// Asks for, or leads the user to, microphone access, and tells the audio
// modules when the answer may have changed ("micPermissionChanged").
// Access itself comes from MicAccess (the sound server, or a test's fake).

#include "platform/MicAccess.h"

#include <functional>

inline constexpr char micPermissionChanged[] = "micPermissionChanged";

class MicPermission {
public:
    using Status = MicAccess::Status;

    // Read fresh on every call. Never blocks: while it reads not determined
    // only because nothing has connected to the sound server yet, the first
    // call starts connecting and micPermissionChanged is posted (on the main
    // thread) once the answer is known.
    static Status authorizationStatus();

    // Not determined: asks, then on the main thread posts micPermissionChanged
    // and completes with the answer. Authorized: posts at once and completes
    // with true. Denied or restricted: opens the settings and completes with
    // false, posting nothing. Call on the main thread.
    static void request(std::function<void(bool)> completion = {});

    // The sound server's volume control on its input tab, where installed.
    static void openSystemSettings();
};
