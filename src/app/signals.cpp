// Signal forwarding through a self-pipe: the handler only writes one byte; a dedicated thread
// reads it and shuts the process down outside signal context.
#include "app/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "common/logging.h"

namespace signals {

namespace {

std::function<void()> shutdown_callback;  // set before the handler can run, then only read
int wake_pipe[2] = {-1, -1};              // [0] read by the watcher, [1] written by the handler

[[noreturn]] void shutDown(int signal) {
  LOG_WARN("Received signal " + std::to_string(signal) + ", shutting down...");
  if (shutdown_callback) shutdown_callback();
  std::cout.flush();
  std::fflush(nullptr);
  // The main thread may still be inside the run loop; _Exit keeps static destructors from
  // running underneath it. Every log line has already been flushed.
  std::_Exit(signal);
}

void watchForSignals() {
  for (;;) {
    unsigned char signal = 0;
    const ssize_t got = read(wake_pipe[0], &signal, 1);
    if (got == 1) shutDown(signal);
    if (got < 0 && errno == EINTR) continue;
    return;  // pipe closed or broken: nothing more can arrive
  }
}

}  // namespace

void signalHandler(int signal) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe means a shutdown is already pending, so a lost byte does not matter.
  const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

void setupSignalHandlers(std::function<void()> shutdownCallback) {
  shutdown_callback = std::move(shutdownCallback);
  if (pipe2(wake_pipe, O_CLOEXEC) != 0) {
    LOG_ERROR("Cannot create the signal pipe; SIGINT and SIGTERM keep their default effect");
    return;
  }
  fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
  std::thread(watchForSignals).detach();

  struct sigaction action {};
  action.sa_handler = signalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // blocking reads elsewhere continue instead of failing
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  LOG_INFO("Signal handlers registered for graceful shutdown");
}

}  // namespace signals
