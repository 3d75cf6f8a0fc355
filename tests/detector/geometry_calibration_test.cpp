// Calibration driver: records per camera, empty frames, no debug output without the flag.
#include <gtest/gtest.h>

#include <filesystem>

#include "detector/geometry_calibration.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in its own empty working directory so debug output can be checked.
class GeometryCalibration_Records : public ::testing::Test {
 protected:
  // The working directory is saved before it is changed, so that TearDown can return to it. The
  // process id keeps parallel runs apart, and removing the directory first clears whatever an
  // interrupted run with the same id left behind.
  void SetUp() override {
    previous = fs::current_path();
    dir = fs::temp_directory_path() / ("veltrax_driver_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    // Leave the directory before deleting it; otherwise the process would be left with a working
    // directory that no longer exists.
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  fs::path previous, dir;
};

// A plain grey wall: no colour in the red or green ranges, so no board can be found.
cv::Mat wallFrame() { return cv::Mat(360, 640, CV_8UC3, cv::Scalar(120, 120, 120)); }

TEST(GeometryCalibration_FrameCenter, UsesIntegerDivision) {
  // cv::Mat takes rows before columns, so this frame is 1279 wide and 719 high: 1279 / 2 = 639 and
  // 719 / 2 = 359, both rounded down.
  EXPECT_EQ(math::calculateFrameCenter(cv::Mat(719, 1279, CV_8UC3)), cv::Point(639, 359));
}

TEST_F(GeometryCalibration_Records, OneRecordPerNonEmptyFrameKeepingCameraIndex) {
  const auto records = geometry_calibration::calibrateMultipleCameras(
      {cv::Mat(), wallFrame(), wallFrame()}, false, 0, 0);
  // The empty first frame yields no record, so a record's place in the result differs from its
  // camera: records[0] belongs to camera 1. Callers have to go by cameraIndex.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].cameraIndex, 1);
  EXPECT_EQ(records[1].cameraIndex, 2);
  EXPECT_EQ(records[0].frameWidth, 640);
  EXPECT_EQ(records[0].frameHeight, 360);
  EXPECT_NEAR(static_cast<double>(records[0].timestamp), static_cast<double>(std::time(nullptr)),
              60);
  // The path is relative and so resolves inside the test's own directory, where no earlier output
  // can be found by mistake.
  EXPECT_FALSE(fs::exists("debug_frames/geometry_calibration"));
}

TEST_F(GeometryCalibration_Records, NoBoardGivesUnusableRecordNotFailure) {
  const DartboardCalibration record =
      geometry_calibration::calibrateSingleCamera(wallFrame(), 0, false);
  EXPECT_EQ(record.cameraIndex, 0);
  EXPECT_FALSE(record.ellipses.doublesValid);
  EXPECT_FALSE(record.wires.isValid);
  EXPECT_EQ(record.orientation.wedge20WireIndex, -1);
}

TEST_F(GeometryCalibration_Records, EmptyInputs) {
  EXPECT_TRUE(geometry_calibration::calibrateMultipleCameras({}, false, 0, 0).empty());
  // An empty frame gives back a default record, so even the camera number 2 passed in is not kept
  // and cameraIndex reads -1.
  const DartboardCalibration record =
      geometry_calibration::calibrateSingleCamera(cv::Mat(), 2, false);
  EXPECT_EQ(record.cameraIndex, -1);
  EXPECT_EQ(record.frameWidth, -1);
}

TEST_F(GeometryCalibration_Records, DebugModeWritesOverlayAndSummary) {
  // The wall frame holds no board, so this also shows that the debug pictures are written when
  // calibration finds nothing.
  geometry_calibration::calibrateMultipleCameras({wallFrame()}, true, 0, 0);
  EXPECT_TRUE(fs::exists("debug_frames/geometry_calibration/calibration_camera_0.jpg"));
  EXPECT_TRUE(fs::exists("debug_frames/calibration_summary_all_cameras.jpg"));
}

}  // namespace

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

TEST_F(GeometryCalibration_Records, RenderedBoardGivesCompleteRecord) {
  const auto camera = camera_rig::makeCamera(camera_rig::presetNames().front(), 0, 1280, 720, 0.0);
  const cv::Mat frame = board_renderer::renderBoard(camera, board_renderer::RenderOptions{});
  const DartboardCalibration record = geometry_calibration::calibrateSingleCamera(frame, 0, false);
  const cv::Point2d bull = ground_truth::bullPixel(camera);
  // bullCenter holds whole pixels while the simulator's bull is fractional, so rounding alone can
  // cost up to about 0.7 px of the 2 px allowed.
  EXPECT_LE(cv::norm(cv::Point2d(record.bullCenter) - bull), 2.0);
  EXPECT_TRUE(record.ellipses.isValid);
  EXPECT_TRUE(record.wires.isValid);
  EXPECT_EQ(record.wires.cameraIndex, 0);
  EXPECT_EQ(record.orientation.cameraIndex, 0);
}

}  // namespace
