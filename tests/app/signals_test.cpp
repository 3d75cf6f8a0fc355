// Signal handling in a child process: the warning line comes before the stop callback and the
// process ends with the signal's number; without handlers a signal keeps its default effect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/signals.h"

namespace {

// Sends the signal to this process once the handlers are in place and waits to be ended.
[[noreturn]] void signalAfterSetup(int signal) {
  dup2(STDERR_FILENO, STDOUT_FILENO);  // the log line goes to standard output
  signals::setupSignalHandlers([] { std::cout << "stop callback ran" << std::endl; });
  raise(signal);
  for (;;) pause();
}

class Signals_ShutdownSignal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(Signals_ShutdownSignal, WarnsThenStopsThenExitsWithSignalNumber) {
  const int signal = GetParam();
  EXPECT_EXIT(signalAfterSetup(signal), ::testing::ExitedWithCode(signal),
              "Signal handlers registered for graceful shutdown.*"
              "Received signal " +
                  std::to_string(signal) +
                  ", shutting down\\.\\.\\..*"
                  "stop callback ran");
}

INSTANTIATE_TEST_SUITE_P(Signals, Signals_ShutdownSignal, ::testing::Values(SIGINT, SIGTERM));

TEST(Signals_ShutdownSignal, BeforeSetupKeepsDefaultEffect) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
