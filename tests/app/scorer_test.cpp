// Scorer without a running loop: failed start-up paths and the score line of sendResult.
// (The loop itself runs in the binary tests, which own the service port.)
#include <gtest/gtest.h>

#include <filesystem>

#include "app/scorer.h"
#include "test_support.h"

namespace {

using Strings = std::vector<std::string>;
using test_support::plainLinesContaining;

// The record of a small rig of these sources, with this detector.
RuntimeOptions rig(const Strings& sources, const std::string& detector, bool debug = false) {
  RuntimeOptions options;
  // The same 64 by 48 that writeGreyVideo uses by default.
  options.width = 64;
  options.height = 48;
  options.fps = 10;
  options.cams = sources;
  options.detector = detector;
  options.debug = debug;
  return options;
}

class Scorer_StartUp : public ::testing::Test {
 protected:
  // The lowest level used here, so the lines being counted are not filtered out. It is global, so
  // TearDown sets it back.
  void SetUp() override { logging::setLogLevel(logging::DEBUG); }
  void TearDown() override { logging::setLogLevel(logging::INFO); }

  test_support::TempWorkDir workDir;
};

TEST_F(Scorer_StartUp, WithoutCamerasRunReturnsAtOnce) {
  ::testing::internal::CaptureStdout();
  Scorer scorer(rig({"missing.avi"}, "geometry"));
  // Nothing calls stop() here, so the test would hang if the loop were entered.
  scorer.run();
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(plainLinesContaining(console, "Failed to initialize cameras").size(), 1u);
  EXPECT_EQ(plainLinesContaining(console, "Detector not initialized - cannot run").size(), 1u);
  // No detector was created for cameras that did not open.
  EXPECT_TRUE(plainLinesContaining(console, "Creating detector").empty());
  EXPECT_TRUE(plainLinesContaining(console, "Scorer running").empty());
}

TEST_F(Scorer_StartUp, DetectorThatFailsToInitialiseIsReported) {
  // A video that opens gets the start-up past the cameras, so the failure comes from the detector.
  test_support::writeGreyVideo("cam.avi", {10, 20, 30}, 10);
  std::filesystem::create_directory("detectors");
  // The file name without its ending is the detector name passed to rig below.
  std::filesystem::copy_file(REFUSING_PLUGIN, "detectors/refusing.so");
  ::testing::internal::CaptureStdout();
  Scorer scorer(rig({"cam.avi"}, "refusing"));
  scorer.run();
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(plainLinesContaining(console, "Failed to initialize detector.").size(), 1u);
  EXPECT_EQ(plainLinesContaining(console, "Detector not initialized - cannot run").size(), 1u);
}

struct SendCase {
  const char* what;
  bool debug;
  bool dart;
  bool motion;
  Strings lines;  // log messages sendResult writes
};

// Adds the parameter to the existing fixture through WithParamInterface, since TestWithParam would
// bring in a second ::testing::Test base.
class Scorer_SendResult : public Scorer_StartUp, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Scorer_SendResult, QueuesTheResultAndWritesTheScoreLine) {
  // No sources are needed: sendResult is called directly and run() never is.
  Scorer scorer(rig({}, "geometry", GetParam().debug));
  DetectorResult result;
  result.dartDetected = GetParam().dart;
  result.motionDetected = GetParam().motion;
  result.score = "T20";
  // The score line cuts the decimals off towards zero, giving (12,-3); rounding would give
  // (13,-4).
  result.position = {12.9f, -3.7f};
  result.confidence = 0.75f;
  result.cameraIndex = 1;
  result.processingTimeMs = 42;

  ::testing::internal::CaptureStdout();
  scorer.sendResult(result);
  const std::string console = ::testing::internal::GetCapturedStdout();

  Strings lines = plainLinesContaining(console, " - ");
  // Drops the prefix up to and including the first " - ", three characters long, because its
  // timestamp changes from run to run. Every line kept above contains that separator, so the
  // search cannot fail.
  for (std::string& line : lines) line = line.substr(line.find(" - ") + 3);
  EXPECT_EQ(lines, GetParam().lines);
  DetectorResult queued;
  // Checked in every case, so a result without a dart is queued as well, although it writes no
  // line.
  ASSERT_TRUE(scorer.getScoreQueue()->pop(queued, 100));
  EXPECT_EQ(queued.score, "T20");
  EXPECT_EQ(queued.processingTimeMs, 42);
}

// 0.75 appears with six decimals.
const char* const kScoreLine =
    "SCORE: T20 | Position: (12,-3) | Confidence: 0.750000 | Camera: 1 | Processing: 42ms";

INSTANTIATE_TEST_SUITE_P(
    Results, Scorer_SendResult,
    ::testing::Values(
        SendCase{"dart", false, true, false, {kScoreLine}},
        SendCase{"motion without debug", false, true, true, {kScoreLine}},
        SendCase{"motion with debug", true, true, true, {kScoreLine, "Motion detected on frame"}},
        SendCase{"no dart", true, false, false, {}}),
    [](const ::testing::TestParamInfo<SendCase>& info) {
      // GoogleTest allows no blanks in these names, so "no dart" becomes no_dart.
      std::string name = info.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
