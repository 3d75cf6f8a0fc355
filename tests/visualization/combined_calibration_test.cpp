// Combined calibration picture: grid size, scaling of odd-sized pictures, missing cells.
#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "visualization/combined_calibration.h"

namespace fs = std::filesystem;

namespace {

class CombinedCalibration_Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("veltrax_combined_" + std::to_string(::getpid()));
    fs::remove_all(base);
  }
  void TearDown() override { fs::remove_all(base); }

  void writePicture(const std::string& name, cv::Size size, cv::Scalar colour) {
    const fs::path path = base / name;
    fs::create_directories(path.parent_path());
    cv::imwrite(path.string(), cv::Mat(size, CV_8UC3, colour));
  }

  fs::path base;
};

TEST_F(CombinedCalibration_Grid, WithoutReferencePictureGivesBlack640x480) {
  writePicture("color_processing/red_green_frame_0.jpg", {640, 480}, {0, 0, 200});
  const cv::Mat canvas = debug::createCombinedCalibrationVisualization(2, base.string());
  EXPECT_EQ(canvas.size(), cv::Size(640, 480));
  EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

TEST_F(CombinedCalibration_Grid, GridSizeScalingAndMissingCells) {
  writePicture("roi_processing/roi_frame_0.jpg", {640, 480}, {0, 200, 0});
  writePicture("roi_processing/roi_frame_1.jpg", {320, 240}, {200, 0, 0});
  const cv::Mat canvas = debug::createCombinedCalibrationVisualization(2, base.string());
  ASSERT_EQ(canvas.size(), cv::Size(1310, 4290));
  // Row 0 cells start at y = 50 + 40; camera 1's half-size picture fills its whole cell.
  const cv::Vec3b camera1Corner = canvas.at<cv::Vec3b>(90 + 470, 660 + 630);
  EXPECT_NEAR(camera1Corner[0], 200, 8);
  EXPECT_NEAR(camera1Corner[1], 0, 8);
  // Row 1 is missing for both cameras: grey cells.
  EXPECT_EQ(canvas.at<cv::Vec3b>(50 + 530 + 40 + 5, 15), cv::Vec3b(100, 100, 100));
  // The gap between cells keeps the background grey.
  EXPECT_EQ(canvas.at<cv::Vec3b>(200, 655), cv::Vec3b(50, 50, 50));
}

}  // namespace
