#pragma once
// SIGTERM and SIGINT end the application the orderly way (the same path as
// "Quit ZorVat"), so logout stops every module: the signal handler only
// writes a byte to a pipe that the event loop watches.

#include <functional>

namespace SignalQuit {
// Installs the handlers; onSignal runs on the main thread for each signal.
// Returns false when the pipe or the handlers could not be set up.
bool install(std::function<void()> onSignal);
} // namespace SignalQuit
