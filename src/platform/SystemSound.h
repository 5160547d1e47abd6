#pragma once
// Plays a named event sound of the desktop's sound theme (the freedesktop
// sound naming: "message-new-instant" falls back to "message-new", then
// "message") through the sound server, where a theme and the server are
// there; otherwise nothing plays.

#include <QString>

namespace SystemSound {

// Returns at once: the sound is looked up and started on a worker thread.
// Failures (no such sound, no sound server) are not reported.
void play(const QString& eventId);

// The same, blocking until the sound has been started or has failed; true
// when it started (tests).
bool playNow(const QString& eventId);

} // namespace SystemSound
