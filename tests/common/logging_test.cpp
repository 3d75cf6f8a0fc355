// Logger: module names from signatures, colour stripping, console/file lines, level filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../app/test_support.h"
#include "common/logging.h"

// A stage-style function: its log lines carry the namespace as module name.
namespace sample_stage {
// Checks how the logger derives module names from signatures, strips colour codes, formats console
// and file lines, and filters by level. The helpers are called directly with literal input, while
// the output tests capture stdout and read debug_frames/veltrax.log back from a scratch working
// directory. Level, timestamp and file switches are shared by the whole process, so the output
// fixture resets them after each test. This function stands outside the anonymous namespace so
// that the macro test logs from a function with a named scope.
void report() { LOG_INFO("from a stage"); }
}  // namespace sample_stage

namespace {

using test_support::readFile;
using test_support::TempWorkDir;

struct ModuleCase {
  const char* signature;
  const char* module;
};

class Logging_ExtractModuleName : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(Logging_ExtractModuleName, FirstScopeDecides) {
  EXPECT_EQ(logging::extractModuleName(GetParam().signature), GetParam().module);
}

// The first scope wins even when it belongs to the return type, so a function returning
// std::vector is filed under STD. Without a scope the name is SYSTEM. Two rows expect SYSTEM
// although another scope comes first: one mentions logging:: in its parameters, the other contains
// extractModuleName.
INSTANTIATE_TEST_SUITE_P(
    Signatures, Logging_ExtractModuleName,
    ::testing::Values(
        ModuleCase{
            "std::vector<DartboardCalibration> geometry_calibration::calibrateMultipleCameras("
            "const std::vector<cv::Mat>&, bool, int, int)",
            "STD"},
        ModuleCase{"cv::Mat dartboard_visualization::drawCalibrationOverlay(const cv::Mat&, "
                   "const DartboardCalibration&, bool)",
                   "CV"},
        ModuleCase{"virtual bool GeometryDetector::initialize(std::vector<cv::VideoCapture>&)",
                   "GEOMETRYDETECTOR"},
        ModuleCase{"bool cache::geometry::save(const std::vector<DartboardCalibration>&)", "CACHE"},
        ModuleCase{"void Scorer::run()", "SCORER"}, ModuleCase{"int main(int, char**)", "SYSTEM"},
        ModuleCase{"void signals::signalHandler(int)", "SIGNALS"},
        ModuleCase{"void foo::bar(logging::LogLevel)", "SYSTEM"},
        ModuleCase{"std::string x(int) extractModuleName", "SYSTEM"},
        ModuleCase{"camera::probe", "CAMERA"}));

TEST(Logging_StripColorCodes, RemovesCompleteSequencesOnly) {
  EXPECT_EQ(logging::stripColorCodes("a \033[36m42\033[0m b"), "a 42 b");
  // The last sequence lacks its closing m, so it has to stay in the text, while the two complete
  // ones before it go.
  EXPECT_EQ(logging::stripColorCodes("\033[36m1\033[0m and \033[3"), "1 and \033[3");
  EXPECT_EQ(logging::stripColorCodes("\033[36m\033[0m"), "");
  EXPECT_EQ(logging::stripColorCodes("plain"), "plain");
}

TEST(Logging_Timestamp, IsClockTimeWithThreeDigitMilliseconds) {
  // The pattern checks the shape more than the range: it would accept hour 29, and it leaves room
  // for second 60. The text shown on failure comes from a second call, so it can be slightly later
  // than the value that failed.
  EXPECT_TRUE(std::regex_match(logging::getCurrentTimestamp(),
                               std::regex(R"([0-2]\d:[0-5]\d:[0-6]\d\.\d{3})")))
      << logging::getCurrentTimestamp();
}

TEST(Logging_LogLevelToString, NamesEveryLevelAndUnknown) {
  EXPECT_EQ(logging::logLevelToString(logging::ERROR), "ERROR");
  EXPECT_EQ(logging::logLevelToString(logging::WARN), "WARN");
  EXPECT_EQ(logging::logLevelToString(logging::INFO), "INFO");
  EXPECT_EQ(logging::logLevelToString(logging::DEBUG), "DEBUG");
  EXPECT_EQ(logging::logLevelToString(static_cast<logging::LogLevel>(7)), "UNKNOWN");
}

// Restores the process-wide configuration and runs each test in an empty working directory.
class Logging_LogOutput : public ::testing::Test {
 protected:
  // The exact console comparisons rely on these values: a timestamp switch left on by one test
  // would add a prefix to the lines of the next.
  void TearDown() override {
    logging::setLogLevel(logging::INFO);
    logging::showTimestamp = false;
    logging::enableFileLogging = true;
  }

  // Console output of one log call.
  static std::string consoleOf(const std::string& message, logging::LogLevel level,
                               const std::string& module) {
    ::testing::internal::CaptureStdout();
    // Passing the module explicitly keeps signature parsing out of the output tests.
    logging::log(message, level, module);
    return ::testing::internal::GetCapturedStdout();
  }

  TempWorkDir workDir;
};

struct ConsoleCase {
  logging::LogLevel level;
  const char* expected;
};

class Logging_ConsoleLine : public Logging_LogOutput,
                            public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(Logging_ConsoleLine, IsColouredByLevelAndKeepsMessageColours) {
  // With the level at INFO the DEBUG row would be filtered out and its captured output would be
  // empty.
  logging::setLogLevel(logging::DEBUG);
  EXPECT_EQ(consoleOf("seen \033[36m42\033[0m", GetParam().level, "CAMERA"), GetParam().expected);
}

// Only the level name and its colour differ between the rows. The module stays grey, and the
// colour codes inside the message must come through untouched.
INSTANTIATE_TEST_SUITE_P(
    Levels, Logging_ConsoleLine,
    ::testing::Values(ConsoleCase{logging::ERROR,
                                  "\033[37m[\033[91mERROR\033[37m]\033[37m[\033[90mCAMERA"
                                  "\033[37m]\033[0m - seen \033[36m42\033[0m\n"},
                      ConsoleCase{logging::WARN,
                                  "\033[37m[\033[33mWARN\033[37m]\033[37m[\033[90mCAMERA"
                                  "\033[37m]\033[0m - seen \033[36m42\033[0m\n"},
                      ConsoleCase{logging::INFO,
                                  "\033[37m[\033[92mINFO\033[37m]\033[37m[\033[90mCAMERA"
                                  "\033[37m]\033[0m - seen \033[36m42\033[0m\n"},
                      ConsoleCase{logging::DEBUG,
                                  "\033[37m[\033[34mDEBUG\033[37m]\033[37m[\033[90mCAMERA"
                                  "\033[37m]\033[0m - seen \033[36m42\033[0m\n"}));

TEST_F(Logging_LogOutput, TimestampPrefixWhenEnabled) {
  logging::showTimestamp = true;
  const std::string line = consoleOf("hello", logging::INFO, "SCORER");
  // An ordinary literal is used here because \033 has to become a real escape byte, which a raw
  // string would not produce; the regex backslashes are therefore doubled.
  EXPECT_TRUE(std::regex_match(
      line, std::regex("\033\\[37m\\[\033\\[32m\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\033\\[37m\\]\033"
                       "\\[0m\033\\[37m\\[\033\\[92mINFO\033\\[37m\\]\033\\[37m\\[\033\\[90m"
                       "SCORER\033\\[37m\\]\033\\[0m - hello\n")))
      << line;
}

TEST_F(Logging_LogOutput, FileGetsPlainLinesAppended) {
  std::filesystem::create_directory("debug_frames");
  {
    // The inner block closes this stream, so the earlier line is on disk before the logger appends
    // to the same file.
    std::ofstream earlier("debug_frames/veltrax.log");
    earlier << "earlier line\n";
  }
  ::testing::internal::CaptureStdout();
  logging::log("seen \033[36m42\033[0m", logging::WARN, "CAMERA");
  logging::log("second", logging::ERROR, "SCORER");
  ::testing::internal::GetCapturedStdout();

  // File lines carry a timestamp although showTimestamp is off here, and the 42 appears without
  // its colour codes.
  EXPECT_TRUE(
      std::regex_match(readFile("debug_frames/veltrax.log"),
                       std::regex(R"(earlier line\n)"
                                  R"(\[\d\d:\d\d:\d\d\.\d{3}\]\[WARN\]\[CAMERA\] - seen 42\n)"
                                  R"(\[\d\d:\d\d:\d\d\.\d{3}\]\[ERROR\]\[SCORER\] - second\n)")))
      << readFile("debug_frames/veltrax.log");
}

TEST_F(Logging_LogOutput, MissingDirectorySkipsFileSilently) {
  ::testing::internal::CaptureStderr();
  const std::string console = consoleOf("still shown", logging::INFO, "SCORER");
  // A missing folder must neither raise a complaint on stderr nor be created by the logger; the
  // console line still appears.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(console.find("still shown"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("debug_frames"));
}

TEST_F(Logging_LogOutput, DisabledFileLoggingWritesConsoleOnly) {
  std::filesystem::create_directory("debug_frames");
  logging::enableFileLogging = false;
  EXPECT_NE(consoleOf("console only", logging::INFO, "SCORER"), "");
  EXPECT_FALSE(std::filesystem::exists("debug_frames/veltrax.log"));
}

// A message passes when its level number is at most the configured one, on console and file.
class Logging_LevelFilter : public Logging_LogOutput,
                            public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(Logging_LevelFilter, SameDecisionForConsoleAndFile) {
  const auto configured = static_cast<logging::LogLevel>(std::get<0>(GetParam()));
  const auto message = static_cast<logging::LogLevel>(std::get<1>(GetParam()));
  // Lower numbers are more severe: a configured level of 1 lets messages 0 and 1 through and drops
  // 2 and 3.
  const bool shown = message <= configured;
  std::filesystem::create_directory("debug_frames");
  logging::setLogLevel(configured);

  const std::string console = consoleOf("filtered?", message, "SCORER");
  const std::string file = readFile("debug_frames/veltrax.log");

  EXPECT_EQ(console.find("filtered?") != std::string::npos, shown);
  EXPECT_EQ(file.find("filtered?") != std::string::npos, shown);
  // A dropped message must leave nothing behind, not even a prefix without its text.
  if (!shown) {
    EXPECT_EQ(console, "");
    EXPECT_EQ(file, "");
  }
}

// Sixteen pairs of configured and message level, of which ten are shown and six are filtered.
INSTANTIATE_TEST_SUITE_P(AllPairs, Logging_LevelFilter,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 4)));

TEST_F(Logging_LogOutput, MacroNamesTheCallersNamespace) {
  ::testing::internal::CaptureStdout();
  sample_stage::report();
  const std::string line = ::testing::internal::GetCapturedStdout();
  // The namespace appears in upper case. Searching for a part of the line leaves the level prefix
  // to the other tests.
  EXPECT_NE(line.find("[\033[90mSAMPLE_STAGE\033[37m]\033[0m - from a stage"), std::string::npos)
      << line;
}

}  // namespace
