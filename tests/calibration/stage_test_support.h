// Test support for the calibration stages: captured log text and a scratch working directory
// (stages write debug pictures and the cache relative to the working directory).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "common/logging.h"

namespace stage_test {

// Collects everything logged at DEBUG and above while alive, colour codes removed.
class LogCapture {
 public:
  LogCapture() {
    previousLevel_ = logging::globalLogLevel;
    previousFileLogging_ = logging::enableFileLogging;
    logging::setLogLevel(logging::DEBUG);
    logging::enableFileLogging = false;
    ::testing::internal::CaptureStdout();
  }
  ~LogCapture() {
    if (!finished_) text();
    logging::setLogLevel(previousLevel_);
    logging::enableFileLogging = previousFileLogging_;
  }
  // Stops capturing and returns the text (call once).
  std::string text() {
    finished_ = true;
    return logging::stripColorCodes(::testing::internal::GetCapturedStdout());
  }

 private:
  logging::LogLevel previousLevel_;
  bool previousFileLogging_;
  bool finished_ = false;
};

// Runs the test inside a fresh temporary directory, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/veltrax_stage_test_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
    char previous[4096];
    previous_ = ::getcwd(previous, sizeof(previous)) ? previous : "";
    EXPECT_EQ(::chdir(path_.c_str()), 0);
  }
  ~ScratchDirectory() {
    if (::chdir(previous_.c_str()) != 0) return;
    const std::string command = "rm -rf '" + path_ + "'";
    const int status = std::system(command.c_str());
    (void)status;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace stage_test

namespace stage_test {

// A gtest parameter name made of the letters and digits of a description.
inline std::string testName(const std::string& description) {
  std::string name;
  for (char ch : description) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

}  // namespace stage_test
