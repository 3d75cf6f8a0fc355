// Graceful shutdown on SIGINT and SIGTERM: warning line, stop callback, exit with the signal
// number. The handler itself only forwards the signal to a watcher thread, which does the work
// that is not async-signal-safe (logging, the callback, ending the process).
#pragma once

#include <functional>

namespace signals {

// Stores the callback, starts the watcher thread and installs signalHandler for SIGINT and
// SIGTERM. Signals that arrive before this call keep their default effect.
void setupSignalHandlers(std::function<void()> shutdownCallback);

// The installed handler: writes the signal number to the watcher's pipe and returns.
void signalHandler(int signal);

}  // namespace signals
