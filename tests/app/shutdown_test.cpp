// The real binary through its whole life: video file as camera, the example plug-in as
// detector, scores from the run loop, then SIGINT or SIGTERM ends it with the signal's number.
// Reaching the loop starts the score service on port 13520.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::plainLinesContaining;

const std::string kBinary = VELTRAX_BINARY_DIR "/veltrax";

class Shutdown_RunningBinary : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("detectors");
    std::filesystem::copy_file(EXAMPLE_PLUGIN, "detectors/libbrightness.so");
    std::filesystem::create_directory("debug_frames");
    // 10 fps: the camera starts at frame 30 (3 s), where the picture turns from black to
    // white and back every two frames, so the example plug-in scores S20, S1, ...
    std::vector<int> levels(30, 0);
    for (int k = 0; k < 20; ++k) levels.push_back((k / 2) % 2 == 0 ? 255 : 0);
    test_support::writeGreyVideo("camera.avi", levels, 10);
  }

  test_support::TempWorkDir workDir;
};

TEST_P(Shutdown_RunningBinary, ScoresThenStopsOnSignal) {
  const int signal = GetParam();
  test_support::ChildProcess child({kBinary, "--cams", "camera.avi", "--detector", "brightness",
                                    "--width", "64", "--height", "48", "--fps", "10"});

  // Nine changes in the clip: the ninth score of the segment order is S2.
  ASSERT_TRUE(child.waitForOutput("SCORE: S2 |")) << "scores stopped early";
  child.sendSignal(signal);
  const test_support::ProcessResult result = child.finish();

  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, signal);
  const std::string separator(37, '-');
  EXPECT_NE(result.out.find("Using detector: brightness\n" + separator + "\n"), std::string::npos);
  EXPECT_EQ(plainLinesContaining(result.out, "Scorer running with 1 cameras").size(), 1u);
  const auto scores = plainLinesContaining(result.out, "SCORE: ");
  ASSERT_EQ(scores.size(), 9u) << "unchanged pictures must not be scored";
  const std::vector<std::string> order = {"S20", "S1",  "S18", "S4", "S13",
                                          "S6",  "S10", "S15", "S2"};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_NE(scores[i].find("SCORE: " + order[i] + " |"), std::string::npos) << scores[i];
  }
  // The whole picture changed: centre (31.5, 23.5) truncated, confidence 1.
  EXPECT_NE(scores[0].find("] - SCORE: S20 | Position: (31,23) | Confidence: 1.000000 | "
                           "Camera: 0 | Processing: "),
            std::string::npos)
      << scores[0];

  const std::string warning = "Received signal " + std::to_string(signal) + ", shutting down...";
  EXPECT_EQ(plainLinesContaining(result.out, "[WARN][SIGNALS] - " + warning).size(), 1u)
      << result.out;
  const std::string log = test_support::readFile("debug_frames/veltrax.log");
  EXPECT_EQ(plainLinesContaining(log, "][WARN][SIGNALS] - " + warning).size(), 1u);
  EXPECT_EQ(plainLinesContaining(log, "][INFO][SCORER] - SCORE: S20 | Position: (31,23)").size(),
            1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, Shutdown_RunningBinary, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? std::string("SIGINT")
                                                       : std::string("SIGTERM");
                         });

}  // namespace
