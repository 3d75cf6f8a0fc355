// Orientation stage: clip-wire spread, camera position and the wedge-20 wire, the walk along
// the wire extensions, and the number-ring text mask; all on records and masks drawn in code.
#include "calibration/orientation_processing.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using orientation_processing::ClipWire;
using orientation_processing::OrientationData;

const orientation_processing::OrientationParams kParams{1.37f, 1.1f, 100, 200, 50};
const cv::Point kBull(400, 300);

// Unit direction with the given down angle (0 straight down, 90 right, 180 up, 270 left).
cv::Point2f down(float degrees) {
  const float a = degrees * static_cast<float>(CV_PI) / 180.0f;
  return cv::Point2f(std::sin(a), std::cos(a));
}

cv::Point2f wireAt(float downDegrees) { return cv::Point2f(kBull) + down(downDegrees) * 150.0f; }

// Twenty wires 18 degrees apart with the smallest down angle (1 degree) at slot southSlot.
DartboardCalibration calibrationWithSouthAt(int southSlot) {
  DartboardCalibration calibration;
  calibration.cameraIndex = 1;
  calibration.bullCenter = kBull;
  for (int k = 0; k < 20; ++k) {
    calibration.wires.wirePoints[k] = wireAt(1.0f + 18.0f * ((k - southSlot + 20) % 20));
  }
  return calibration;
}

std::vector<ClipWire> clipsAt(const std::vector<float>& downDegrees) {
  std::vector<ClipWire> clips;
  for (float d : downDegrees) clips.emplace_back(wireAt(d), wireAt(d) + down(d) * 200.0f);
  return clips;
}

struct PositionCase {
  const char* name;
  std::vector<float> clipDownDegrees;
  int southSlot;
  bool isStar;
  orientation_processing::CameraPosition position;
  int wedgeNumber;
  int wedge20WireIndex;
};

class OrientationProcessing_CameraPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(OrientationProcessing_CameraPosition, SpreadAndSideOfTheClipWiresDecide) {
  const PositionCase& c = GetParam();
  const OrientationData result = orientation_processing::determineCameraPosition(
      clipsAt(c.clipDownDegrees), calibrationWithSouthAt(c.southSlot));
  EXPECT_EQ(result.cameraIndex, 1);
  EXPECT_EQ(result.isStar, c.isStar);
  EXPECT_EQ(result.position, c.position);
  EXPECT_EQ(result.wedgeNumber, c.wedgeNumber);
  EXPECT_EQ(result.wedge20WireIndex, c.wedge20WireIndex);
  // The south wire is found whatever the clip wires say.
  EXPECT_EQ(result.southWireIndex, c.southSlot);
  EXPECT_NEAR(result.angleOffset, 1.0f, 1e-3f);
  EXPECT_EQ(result.reservedPoint, cv::Point2f(0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrientationProcessing_CameraPosition,
    ::testing::Values(
        // Even gaps of 90: no star; the clip wires balance left and right (cross 0): BOTTOM.
        PositionCase{"EvenSpreadBalanced",
                     {0, 90, 180, 270},
                     3,
                     false,
                     orientation_processing::BOTTOM,
                     7,
                     11},
        // Gaps 20, 170, 20, 150: deviation about 70, a star: MIDDLE.
        PositionCase{"UnevenSpreadIsStar",
                     {10, 30, 200, 220},
                     3,
                     true,
                     orientation_processing::MIDDLE,
                     6,
                     18},
        // Gaps 90, 80, 90, 100 and more weight to the right of the bull: TOP.
        PositionCase{"EvenSpreadLeaningRight",
                     {10, 100, 180, 270},
                     3,
                     false,
                     orientation_processing::TOP,
                     12,
                     5},
        // Offsets without the wrap past 0.
        PositionCase{"MiddleWithoutWrap",
                     {10, 30, 200, 220},
                     15,
                     true,
                     orientation_processing::MIDDLE,
                     6,
                     10},
        PositionCase{"BottomWithoutWrap",
                     {0, 90, 180, 270},
                     15,
                     false,
                     orientation_processing::BOTTOM,
                     7,
                     3},
        PositionCase{
            "TopWithoutWrap", {10, 100, 180, 270}, 19, false, orientation_processing::TOP, 12, 1},
        // Any count other than four leaves the position undecided.
        PositionCase{
            "ThreeClipWires", {0, 90, 180}, 3, false, orientation_processing::UNKNOWN, -1, -1},
        PositionCase{"FiveClipWires",
                     {0, 60, 120, 180, 270},
                     3,
                     false,
                     orientation_processing::UNKNOWN,
                     -1,
                     -1},
        PositionCase{"NoClipWires", {}, 3, false, orientation_processing::UNKNOWN, -1, -1}),
    [](const ::testing::TestParamInfo<PositionCase>& info) {
      return std::string(info.param.name);
    });

TEST(OrientationProcessing_CameraPosition, CrossAverageIsTheMeanOfMinusX) {
  const OrientationData result = orientation_processing::determineCameraPosition(
      clipsAt({10, 100, 180, 270}), calibrationWithSouthAt(0));
  const float expected = -(std::sin(10 * CV_PI / 180) + std::sin(100 * CV_PI / 180) + 0 - 1) / 4;
  EXPECT_NEAR(result.crossAverage, expected, 1e-4f);
  // Not computed on the star path.
  EXPECT_EQ(orientation_processing::determineCameraPosition(clipsAt({10, 30, 200, 220}),
                                                            calibrationWithSouthAt(0))
                .crossAverage,
            0.0f);
}

TEST(OrientationProcessing_SouthWire, StraightDownWinsAndTheFirstOfEqualSlotsIsKept) {
  DartboardCalibration calibration = calibrationWithSouthAt(7);
  calibration.wires.wirePoints[12] = wireAt(0.0f);
  calibration.wires.wirePoints[14] = wireAt(0.0f);
  OrientationData result = orientation_processing::determineCameraPosition({}, calibration);
  EXPECT_EQ(result.southWireIndex, 12);
  EXPECT_NEAR(result.angleOffset, 0.0f, 1e-4f);

  // A hair left of straight down is almost 360 and loses to any other direction.
  calibration = calibrationWithSouthAt(7);
  calibration.wires.wirePoints[7] = wireAt(359.9f);
  result = orientation_processing::determineCameraPosition({}, calibration);
  EXPECT_EQ(result.southWireIndex, 8);
  EXPECT_NEAR(result.angleOffset, 19.0f, 1e-3f);
}

TEST(OrientationProcessing_SouthWire, SlotsAtTheBullAreSkippedAndNoWireLeavesMinusOne) {
  DartboardCalibration calibration = calibrationWithSouthAt(4);
  calibration.wires.wirePoints[4] = cv::Point2f(kBull);
  EXPECT_EQ(orientation_processing::determineCameraPosition({}, calibration).southWireIndex, 5);

  for (cv::Point2f& p : calibration.wires.wirePoints) p = cv::Point2f(kBull);
  const OrientationData none = orientation_processing::determineCameraPosition({}, calibration);
  EXPECT_EQ(none.southWireIndex, -1);
  EXPECT_EQ(none.wedge20WireIndex, -1);
}

// One wire pointing right along row 300 from the bull, every other slot at the bull.
DartboardCalibration oneWireRight(float wireX) {
  DartboardCalibration calibration;
  calibration.cameraIndex = 0;
  calibration.bullCenter = kBull;
  for (cv::Point2f& p : calibration.wires.wirePoints) p = cv::Point2f(kBull);
  calibration.wires.wirePoints[6] = cv::Point2f(wireX, 300.0f);
  return calibration;
}

TEST(OrientationProcessing_ClipWire, TextOnTheExtensionStopsTheWireBeingAClipWire) {
  const cv::Mat frame = cv::Mat::zeros(600, 800, CV_8UC3);
  cv::Mat text = cv::Mat::zeros(600, 800, CV_8UC1);
  const DartboardCalibration calibration = oneWireRight(550.0f);
  auto clips = orientation_processing::findClipWires(frame, text, calibration, false, kParams);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].first, cv::Point2f(550.0f, 300.0f));
  EXPECT_EQ(clips[0].second, cv::Point2f(750.0f, 300.0f));

  // A text pixel 100 px along the extension (sample 25 lands exactly on it).
  text.at<uchar>(300, 650) = 255;
  EXPECT_TRUE(
      orientation_processing::findClipWires(frame, text, calibration, false, kParams).empty());
}

TEST(OrientationProcessing_ClipWire, ExtensionLeavingThePictureWithoutTextIsAClipWire) {
  const cv::Mat frame = cv::Mat::zeros(600, 800, CV_8UC3);
  const cv::Mat text = cv::Mat::zeros(600, 800, CV_8UC1);
  // Most samples lie beyond the right edge.
  EXPECT_EQ(orientation_processing::findClipWires(frame, text, oneWireRight(760.0f), false, kParams)
                .size(),
            1u);
}

TEST(OrientationProcessing_ClipWire, SampleRoundingOntoThePictureEdgeReadsNothingOutside) {
  // The last sample lands at x = 799.6, inside the picture, but its nearest pixel column is
  // 800, one past the last. Reading there would read the first pixel of the next row, which is
  // text here; the sample must count as outside instead.
  const cv::Mat frame = cv::Mat::zeros(600, 800, CV_8UC3);
  cv::Mat text = cv::Mat::zeros(600, 800, CV_8UC1);
  text.at<uchar>(301, 0) = 255;
  const auto clips =
      orientation_processing::findClipWires(frame, text, oneWireRight(599.6f), false, kParams);
  EXPECT_EQ(clips.size(), 1u);
}

TEST(OrientationProcessing_ClipWire, SampleRoundingOntoTheBottomEdgeReadsNothingOutside) {
  // Same at the last row: a read at row 600 would be past the end of the mask.
  const cv::Mat frame = cv::Mat::zeros(600, 800, CV_8UC3);
  const cv::Mat text = cv::Mat::zeros(600, 800, CV_8UC1);
  DartboardCalibration calibration;
  calibration.bullCenter = kBull;
  for (cv::Point2f& p : calibration.wires.wirePoints) p = cv::Point2f(kBull);
  calibration.wires.wirePoints[0] = cv::Point2f(400.0f, 399.6f);  // last sample at y 599.6
  EXPECT_EQ(orientation_processing::findClipWires(frame, text, calibration, false, kParams).size(),
            1u);
}

// A board-less frame with bright blocks at given radii (fractions of the outer double radius)
// to the right of the bull.
cv::Mat frameWithBlocks(const std::vector<float>& radii) {
  cv::Mat frame(600, 800, CV_8UC3, cv::Scalar(30, 30, 30));
  for (float r : radii) {
    const cv::Point p(kBull.x + static_cast<int>(150 * r), kBull.y);
    cv::rectangle(frame, cv::Rect(p.x - 4, p.y - 6, 8, 12), cv::Scalar(240, 240, 240), -1);
  }
  return frame;
}

TEST(OrientationProcessing_NumberRing, OnlyBrightTextInsideTheNumberRingIsMarked) {
  DartboardCalibration calibration;
  calibration.cameraIndex = 0;
  calibration.bullCenter = kBull;
  calibration.ellipses.outerDouble = cv::RotatedRect(cv::Point2f(kBull), {300, 300}, 0);
  const cv::Mat mask = orientation_processing::createNumberRegionMask(
      frameWithBlocks({0.5f, 1.2f, 1.6f}), calibration, false, kParams);
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(mask.at<uchar>(300, 400 + 180), 255);  // 1.2: in the ring 1.1 .. 1.37
  EXPECT_EQ(mask.at<uchar>(300, 400 + 75), 0);     // 0.5: on the board
  EXPECT_EQ(mask.at<uchar>(300, 400 + 240), 0);    // 1.6: beyond the ring
  EXPECT_EQ(mask.at<uchar>(300, 400 + 200), 0);    // dark ring surface
}

TEST(OrientationProcessing_NumberRing, RingFollowsThePerspectiveOffset) {
  // The rings' centres move by 0.74 (outer) and 0.2 (inner) times the offset: with an offset
  // of -40 px in x the ring's right edge moves left from 205.5 to 175.9 px beyond the centre,
  // so a block at 1.3 radii (195 px) leaves it.
  DartboardCalibration calibration;
  calibration.bullCenter = kBull;
  calibration.ellipses.outerDouble = cv::RotatedRect(cv::Point2f(kBull), {300, 300}, 0);
  cv::Mat frame = frameWithBlocks({1.3f});
  // Text elsewhere in the ring in both cases, left of the bull.
  cv::rectangle(frame, cv::Rect(400 - 184, 294, 8, 12), cv::Scalar(240, 240, 240), -1);
  EXPECT_EQ(orientation_processing::createNumberRegionMask(frame, calibration, false, kParams)
                .at<uchar>(300, 400 + 195),
            255);
  calibration.ellipses.offsetX = -40.0;
  EXPECT_EQ(orientation_processing::createNumberRegionMask(frame, calibration, false, kParams)
                .at<uchar>(300, 400 + 195),
            0);
}

TEST(OrientationProcessing_Stage, EmptyFrameGivesAnUndecidedRecordForTheCamera) {
  DartboardCalibration calibration = calibrationWithSouthAt(3);
  calibration.cameraIndex = 2;
  ::testing::internal::CaptureStdout();
  const OrientationData result =
      orientation_processing::processOrientation(cv::Mat(), cv::Mat(), calibration, false, kParams);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.cameraIndex, 2);
  EXPECT_EQ(result.position, orientation_processing::UNKNOWN);
  EXPECT_EQ(result.wedge20WireIndex, -1);
  EXPECT_EQ(result.southWireIndex, -1);
  EXPECT_NE(out.find("Invalid input data for orientation detection"), std::string::npos);
}

TEST(OrientationProcessing_Stage, FourClipWiresBetweenTextDecideThePosition) {
  // Text blocks on every wire's extension except four, spread as a star: MIDDLE.
  DartboardCalibration calibration = calibrationWithSouthAt(3);
  calibration.ellipses.outerDouble = cv::RotatedRect(cv::Point2f(kBull), {300, 300}, 0);
  cv::Mat frame(600, 800, CV_8UC3, cv::Scalar(30, 30, 30));
  const std::vector<int> clipSlots = {3, 4, 13, 14};  // down angles 1, 19, 181, 199
  for (int k = 0; k < 20; ++k) {
    if (std::find(clipSlots.begin(), clipSlots.end(), k) != clipSlots.end()) continue;
    const cv::Point2f w = calibration.wires.wirePoints[k];
    const cv::Point2f u = (w - cv::Point2f(kBull)) / 150.0f;
    cv::circle(frame, w + u * 30.0f, 6, cv::Scalar(240, 240, 240), -1);
  }
  const OrientationData result =
      orientation_processing::processOrientation(frame, cv::Mat(), calibration, false, kParams);
  EXPECT_TRUE(result.isStar);
  EXPECT_EQ(result.position, orientation_processing::MIDDLE);
  EXPECT_EQ(result.southWireIndex, 3);
  EXPECT_EQ(result.wedge20WireIndex, 18);
}

}  // namespace
