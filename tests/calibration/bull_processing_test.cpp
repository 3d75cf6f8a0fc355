// Bull detection: the scoring rule, the choice between drawn candidates, the fallbacks to the
// frame centre with their warnings, and the debug pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <opencv2/imgproc.hpp>

#include "calibration/bull_processing.h"
#include "stage_test_support.h"

namespace {

const cv::Point kFrameCenter(320, 240);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kGreen(0, 255, 0);

cv::Mat blackPicture() { return cv::Mat::zeros(480, 640, CV_8UC3); }

cv::Point findBull(const cv::Mat& picture) {
  return bull_processing::processBull(picture, kFrameCenter, 0, false,
                                      bull_processing::BullParams());
}

TEST(BullProcessing_Score, SmallerOfEquallyRoundRegionsScoresHigher) {
  EXPECT_DOUBLE_EQ(bull_processing::bullScore(200.0, 0.9), 0.82);
  EXPECT_DOUBLE_EQ(bull_processing::bullScore(1800.0, 0.9), 0.74);
}

TEST(BullProcessing_ProcessBull, BlackPictureFallsBackToTheFrameCentre) {
  stage_test::LogCapture log;
  EXPECT_EQ(findBull(blackPicture()), kFrameCenter);
  const std::string text = log.text();
  EXPECT_NE(text.find("Found 0 contours total"), std::string::npos);
  EXPECT_NE(text.find("No contours found"), std::string::npos);
}

TEST(BullProcessing_ProcessBull, RoundDiscBeatsASquareOfSimilarArea) {
  cv::Mat picture = blackPicture();
  cv::circle(picture, cv::Point(150, 200), 20, kRed, -1);
  cv::rectangle(picture, cv::Rect(400, 180, 36, 36), kRed, -1);
  EXPECT_EQ(findBull(picture), cv::Point(150, 200));
}

TEST(BullProcessing_ProcessBull, SmallerOfTwoDiscsWins) {
  cv::Mat picture = blackPicture();
  cv::circle(picture, cv::Point(150, 200), 40, kGreen, -1);
  cv::circle(picture, cv::Point(450, 300), 14, kGreen, -1);
  EXPECT_EQ(findBull(picture), cv::Point(450, 300));
}

TEST(BullProcessing_ProcessBull, ThinArcAloneIsNeverTheBull) {
  cv::Mat picture = blackPicture();
  cv::ellipse(picture, cv::Point(320, 240), cv::Size(150, 150), 0, 200, 340, kGreen, 2);
  stage_test::LogCapture log;
  EXPECT_EQ(findBull(picture), kFrameCenter);
  EXPECT_NE(log.text().find("No good contours found, using frame center"), std::string::npos);
}

TEST(BullProcessing_ProcessBull, SmallSpecksAreSkipped) {
  // Blurred and thresholded, a 5 px dot covers well under 200 px²; only the disc is a candidate.
  cv::Mat picture = blackPicture();
  cv::circle(picture, cv::Point(100, 100), 2, kRed, -1);
  cv::circle(picture, cv::Point(420, 260), 18, kRed, -1);
  stage_test::LogCapture log;
  EXPECT_EQ(findBull(picture), cv::Point(420, 260));
  const std::string text = log.text();
  EXPECT_NE(text.find("Found 2 contours total"), std::string::npos);
  const size_t first = text.find(": area=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(": area=", first + 1), std::string::npos);  // the dot was not considered
}

TEST(BullProcessing_ProcessBull, RingsAroundTheBullAreNeverChosen) {
  // A board seen steeply: round rings around a flattened, off-centre bull. The ring holes are
  // rounder than the bull and would outscore it; anything with a region nested inside is a ring.
  cv::Mat picture = blackPicture();
  cv::circle(picture, cv::Point(320, 240), 200, kGreen, 14);
  cv::circle(picture, cv::Point(320, 240), 120, kRed, 10);
  cv::ellipse(picture, cv::Point(340, 250), cv::Size(22, 9), 0, 0, 360, kGreen, -1);
  const cv::Point bull = findBull(picture);
  EXPECT_LE(cv::norm(bull - cv::Point(340, 250)), 1.0) << bull;
}

TEST(BullProcessing_ProcessBull, CentreIsTheMiddleOfTheRegionNotOfItsEnclosingCircle) {
  // A flattened bull with a wire stub sticking out above the end of its long axis: the smallest
  // enclosing circle runs through the far left point and the stub, so its centre sits about
  // 6 px too high; the stub's few pixels barely move the region's middle.
  cv::Mat picture = blackPicture();
  cv::ellipse(picture, cv::Point(320, 240), cv::Size(30, 12), 0, 0, 360, kGreen, -1);
  cv::rectangle(picture, cv::Rect(348, 228, 8, 6), kGreen, -1);
  const cv::Point bull = findBull(picture);
  EXPECT_LE(std::abs(bull.y - 240), 1) << bull;
  EXPECT_LE(std::abs(bull.x - 320), 3) << bull;
}

TEST(BullProcessing_ProcessBull, LogsEveryCandidateAndTheChoice) {
  cv::Mat picture = blackPicture();
  cv::circle(picture, cv::Point(200, 150), 20, kRed, -1);
  stage_test::LogCapture log;
  const cv::Point bull = findBull(picture);
  const std::string text = log.text();
  EXPECT_NE(text.find("Bull detection camera 0 starting..."), std::string::npos);
  EXPECT_NE(text.find("Contour 0: area="), std::string::npos);
  EXPECT_NE(text.find(", inner=0, outer=1, score=0."), std::string::npos);
  EXPECT_NE(text.find("Bull detection complete - center=(" + std::to_string(bull.x) + "," +
                      std::to_string(bull.y) + "), score=0."),
            std::string::npos);
}

TEST(BullProcessing_ProcessBull, DebugPicturesOnlyWithTheFlag) {
  stage_test::ScratchDirectory scratch;
  cv::Mat picture = blackPicture();
  cv::circle(picture, cv::Point(200, 150), 20, kRed, -1);
  findBull(picture);
  EXPECT_FALSE(stage_test::fileExists("debug_frames"));
  bull_processing::processBull(picture, kFrameCenter, 2, true, bull_processing::BullParams());
  for (const char* name : {"blurred_frame_2.jpg", "binary_mask_2.jpg", "bull_detection_2.jpg"}) {
    EXPECT_TRUE(stage_test::fileExists(std::string("debug_frames/bull_processing/") + name))
        << name;
  }
}

TEST(BullProcessing_ProcessBull, NoContourPictureWithoutContours) {
  stage_test::ScratchDirectory scratch;
  bull_processing::processBull(blackPicture(), kFrameCenter, 0, true,
                               bull_processing::BullParams());
  EXPECT_TRUE(stage_test::fileExists("debug_frames/bull_processing/binary_mask_0.jpg"));
  EXPECT_FALSE(stage_test::fileExists("debug_frames/bull_processing/bull_detection_0.jpg"));
}

}  // namespace
