// Camera input on short MJPG video files drawn by the test: source classification, FOURCC text,
// opening and seeking, per-camera positions in frame sets, and averaging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../app/test_support.h"
#include "camera/camera.h"
#include "common/logging.h"

namespace {

using Strings = std::vector<std::string>;
using test_support::plainLinesContaining;
using test_support::writeGreyVideo;

// Frame k of these videos is grey level 5 * k, so a frame's level tells its index.
std::vector<int> rampLevels(int frames) {
  // Levels must fit in 8 bits: 40 frames end at 195, and beyond 52 frames, where the last level is
  // 255, the ramp would leave that range.
  std::vector<int> levels;
  for (int k = 0; k < frames; ++k) levels.push_back(5 * k);
  return levels;
}

// One channel is enough because the frames are grey. MJPG is lossy, so callers allow 2 levels of
// error, less than half the step of 5, and neighbouring ramp frames stay distinguishable.
double greyLevel(const cv::Mat& frame) { return cv::mean(frame)[0]; }

struct VideoFileCase {
  const char* path;
  bool video;
};

class Camera_IsVideoFile : public ::testing::TestWithParam<VideoFileCase> {};

TEST_P(Camera_IsVideoFile, ByExtensionIgnoringCase) {
  EXPECT_EQ(camera::isVideoFile(GetParam().path), GetParam().video) << GetParam().path;
}

// The last extension decides, so clip.mp4.txt is refused, and a bare mp4 without a dot is not an
// extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, Camera_IsVideoFile,
    ::testing::Values(VideoFileCase{"Clip.MP4", true}, VideoFileCase{"a.avi", true},
                      VideoFileCase{"b.MkV", true}, VideoFileCase{"dir/c.mov", true},
                      VideoFileCase{"d.wmv", true}, VideoFileCase{"clip.mp4.txt", false},
                      VideoFileCase{"mp4", false}, VideoFileCase{"x.mpg", false},
                      VideoFileCase{"/dev/video0", false}, VideoFileCase{"", false}));

TEST(Camera_DecodeFourCC, LowestByteFirstAndStopsAtZero) {
  EXPECT_EQ(camera::decodeFourCC(cv::VideoWriter::fourcc('M', 'J', 'P', 'G')), "MJPG");
  EXPECT_EQ(camera::decodeFourCC(cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V')), "YUYV");
  EXPECT_EQ(camera::decodeFourCC(0), "");
  // The third byte is zero, so decoding ends there and the D in the top byte is dropped.
  EXPECT_EQ(camera::decodeFourCC('A' | ('B' << 8) | ('D' << 24)), "AB");
}

class Camera_Files : public ::testing::Test {
 protected:
  // Several tests read DEBUG lines from the console. The level is global, so TearDown has to put
  // it back for later tests.
  void SetUp() override { logging::setLogLevel(logging::DEBUG); }
  void TearDown() override { logging::setLogLevel(logging::INFO); }

  bool initialize(const Strings& sources) {
    ::testing::internal::CaptureStdout();
    const bool ok = camera::initializeCameras(cameras, sources, 64, 48, 10);
    console = ::testing::internal::GetCapturedStdout();
    return ok;
  }

  std::vector<cv::Mat> capture() {
    ::testing::internal::CaptureStdout();
    std::vector<cv::Mat> frames = camera::captureFrames(cameras);
    console = ::testing::internal::GetCapturedStdout();
    return frames;
  }

  std::vector<cv::Mat> average(int count) {
    ::testing::internal::CaptureStdout();
    std::vector<cv::Mat> frames = camera::captureAndAverageFrames(cameras, count);
    console = ::testing::internal::GetCapturedStdout();
    return frames;
  }

  // Declared before cameras, so the captures are destroyed first and release their files before
  // the directory object goes.
  test_support::TempWorkDir workDir;
  std::vector<cv::VideoCapture> cameras;
  std::string console;
};

TEST_F(Camera_Files, VideosStartAtStaggeredSeekPositions) {
  for (const char* name : {"a.avi", "b.avi", "c.avi"}) writeGreyVideo(name, rampLevels(40), 10);

  ASSERT_TRUE(initialize({"a.avi", "b.avi", "c.avi"}));
  ASSERT_EQ(cameras.size(), 3u);

  // 10 fps x 3.0 s, 2.82 s, 2.64 s: frames 30, 28 and 26, grey levels 150, 140, 130.
  const std::vector<cv::Mat> frames = capture();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_NEAR(greyLevel(frames[0]), 150, 2);
  EXPECT_NEAR(greyLevel(frames[1]), 140, 2);
  EXPECT_NEAR(greyLevel(frames[2]), 130, 2);

  // Opened a second time because capture() replaced the console text. The offsets fall by 0.18 s
  // per camera; at 10 fps, 28.2 and 26.4 give the whole frames 28 and 26.
  initialize({"a.avi", "b.avi", "c.avi"});
  EXPECT_EQ(plainLinesContaining(console, "Seeked video"),
            (Strings{"[DEBUG][CAMERA] - Seeked video 1 forward by 3.000000 seconds (frame 30)",
                     "[DEBUG][CAMERA] - Seeked video 2 forward by 2.820000 seconds (frame 28)",
                     "[DEBUG][CAMERA] - Seeked video 3 forward by 2.640000 seconds (frame 26)"}));
  EXPECT_EQ(plainLinesContaining(console, "initialized successfully").size(), 3u);
  EXPECT_EQ(plainLinesContaining(console, "Initializing 3 cameras...").size(), 1u);
}

TEST_F(Camera_Files, MissingSourceStopsOpeningAndKeepsEarlierCaptures) {
  writeGreyVideo("good.avi", rampLevels(40), 10);

  // The third source is valid, which shows that opening ends at the first failure instead of
  // skipping it.
  EXPECT_FALSE(initialize({"good.avi", "missing.avi", "good.avi"}));
  EXPECT_EQ(cameras.size(), 1u);
  EXPECT_EQ(plainLinesContaining(console, "Failed to open"),
            Strings{"[ERROR][CAMERA] - Failed to open camera/video missing.avi"});
  EXPECT_TRUE(plainLinesContaining(console, "Opening camera 3").empty());
}

TEST_F(Camera_Files, MissingDeviceIsReportedWithRequestedFormat) {
  // The path has no video extension, so it is handled as a device, and the log shows the requested
  // size, rate and format.
  EXPECT_FALSE(initialize({"/dev/veltrax-no-such-camera"}));
  EXPECT_TRUE(cameras.empty());
  EXPECT_EQ(plainLinesContaining(console, "Opened camera"),
            Strings{"[DEBUG][CAMERA] - Opened camera 1 at 64x48 @ 10 FPS (FOURCC: MJPG)"});
  EXPECT_EQ(plainLinesContaining(console, "Failed to open").size(), 1u);
}

TEST_F(Camera_Files, NoSourcesIsAFailure) {
  // Stale entries are put in first to show that the vector is cleared even when the call fails.
  cameras.resize(2);
  EXPECT_FALSE(initialize({}));
  EXPECT_TRUE(cameras.empty());
}

TEST_F(Camera_Files, FailedCameraLeavesEmptyEntryInItsPosition) {
  writeGreyVideo("one.avi", {100, 100}, 10);
  cameras.emplace_back();  // never opened: every read fails
  cameras.emplace_back("one.avi");

  const std::vector<cv::Mat> frames = capture();
  ASSERT_EQ(frames.size(), 2u);
  // The empty image holds the place, so index 1 still belongs to the second camera.
  EXPECT_TRUE(frames[0].empty());
  EXPECT_NEAR(greyLevel(frames[1]), 100, 2);
  EXPECT_EQ(plainLinesContaining(console, "Failed to capture"),
            Strings{"[ERROR][STD] - Failed to capture frame from camera 1"});
}

TEST_F(Camera_Files, PassWithoutAnyFrameGivesEmptySet) {
  cameras.resize(2);
  // When no camera delivers, the set itself is empty, not two empty images.
  EXPECT_TRUE(capture().empty());
  EXPECT_EQ(plainLinesContaining(console, "Failed to capture").size(), 2u);
}

TEST_F(Camera_Files, AverageNeverMixesCameras) {
  // Camera 1 runs dry after two frames, camera 2 after four; the fifth pass has nothing.
  writeGreyVideo("short.avi", {200, 100}, 10);
  writeGreyVideo("long.avi", {40, 80, 120, 160}, 10);
  cameras.emplace_back("short.avi");
  cameras.emplace_back("long.avi");

  // Each camera is divided by its own number of frames. If frames moved up when camera 1 ran dry,
  // its mean would be (200 + 100 + 120 + 160) / 4 = 145 and the other's 60.
  const std::vector<cv::Mat> averaged = average(5);
  ASSERT_EQ(averaged.size(), 2u);
  EXPECT_EQ(averaged[0].type(), CV_8UC3);
  EXPECT_NEAR(greyLevel(averaged[0]), 150, 2);  // (200 + 100) / 2
  EXPECT_NEAR(greyLevel(averaged[1]), 100, 2);  // (40 + 80 + 120 + 160) / 4
}

TEST_F(Camera_Files, AverageSkipsPassesWithoutFrames) {
  // 20 frames, then 10 failing passes: the mean is over the 20 frames only.
  std::vector<int> levels(10, 50);
  levels.insert(levels.end(), 10, 150);
  writeGreyVideo("twenty.avi", levels, 10);
  cameras.emplace_back("twenty.avi");

  // Dividing by all 30 passes would give 2000 / 30, about 67, instead of 100.
  const std::vector<cv::Mat> averaged = average(30);
  ASSERT_EQ(averaged.size(), 1u);
  EXPECT_NEAR(greyLevel(averaged[0]), 100, 2);
  EXPECT_EQ(plainLinesContaining(console, "Failed to capture").size(), 10u);
}

TEST_F(Camera_Files, SingleFrameIsReturnedUnchanged) {
  writeGreyVideo("single.avi", {77}, 10);
  cv::Mat direct;
  // Decoding the same file directly gives a reference with the same compression loss, so the
  // comparison can demand equality in every pixel.
  cv::VideoCapture("single.avi").read(direct);
  cameras.emplace_back("single.avi");
  cameras.emplace_back();  // never delivers

  const std::vector<cv::Mat> averaged = average(3);
  ASSERT_EQ(averaged.size(), 2u);
  EXPECT_EQ(cv::norm(averaged[0], direct, cv::NORM_INF), 0);
  EXPECT_TRUE(averaged[1].empty());
}

TEST_F(Camera_Files, NothingCapturedGivesNoFrames) {
  cameras.resize(1);
  // A lone camera that fails in all three passes gives an empty vector, unlike the test above,
  // where another camera succeeded and the failed one kept an empty place.
  EXPECT_TRUE(average(3).empty());
}

}  // namespace
