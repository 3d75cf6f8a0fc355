// Orientation from the number ring read as a strip: wire numbers standing along their sectors
// (turned over on the lower half) give the right turn however board and camera are turned;
// printed upright numbers, which this reading does not expect, never give a wrong one; a
// checked flight lying over the ring is no evidence; and a hidden ring gives no answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"
#include "calibration/number_strip.h"
#include "detector/geometry_calibration.h"
#include "hidden_numbers.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "true_orientation.h"

namespace {

struct View {
  const char* name;
  const char* preset;
  int camera;
  int rotationDeg;
  int rollDeg;
  const char* numberStyle;
};

struct Rendered {
  camera_rig::CameraModel cam;
  cv::Mat frame;
  DartboardCalibration record;
  int trueWire = -1;
};

Rendered render(const View& v) {
  Rendered r;
  r.cam = camera_rig::makeCamera(v.preset, v.camera, 1280, 720, v.rotationDeg, v.rollDeg);
  board_renderer::RenderOptions options;
  options.numberStyle = v.numberStyle;
  r.frame = board_renderer::renderBoard(r.cam, options);
  r.record = geometry_calibration::calibrateSingleCamera(r.frame, 0, false);
  if (r.record.wires.isValid) r.trueWire = true_orientation::nearestWire(r.record, r.cam);
  return r;
}

// The strip reading of a calibrated picture, with the dark parity the bed colours give.
number_reading::Reading stripReading(const cv::Mat& frame, const DartboardCalibration& record) {
  const board_rectification::BoardFrame boardFrame = board_rectification::fitBoardFrame(record);
  const number_reading::Reading colours = number_reading::readOrientation(frame, boardFrame);
  return number_strip::readOrientation(frame, boardFrame, colours.darkParity);
}

class NumberStrip_WireNumbers : public ::testing::TestWithParam<View> {};

TEST_P(NumberStrip_WireNumbers, ReadTheRightTurn) {
  const Rendered r = render(GetParam());
  ASSERT_TRUE(r.record.wires.isValid);
  const number_reading::Reading reading = stripReading(r.frame, r.record);
  EXPECT_EQ(reading.wedge20WireIndex, r.trueWire) << reading.reason;
}

INSTANTIATE_TEST_SUITE_P(Views, NumberStrip_WireNumbers,
                         ::testing::Values(View{"Upright", "standard", 0, 0, 0, "wire"},
                                           View{"Turned", "standard", 1, 54, 0, "wire"},
                                           View{"UpsideDownCamera", "steep", 1, 198, 180, "wire"},
                                           View{"SteepTurned", "steep", 2, 288, 0, "wire"}),
                         [](const auto& info) { return std::string(info.param.name); });

class NumberStrip_PrintedNumbers : public ::testing::TestWithParam<View> {};

TEST_P(NumberStrip_PrintedNumbers, NeverGiveAWrongTurn) {
  const Rendered r = render(GetParam());
  ASSERT_TRUE(r.record.wires.isValid);
  const number_reading::Reading reading = stripReading(r.frame, r.record);
  if (reading.wedge20WireIndex >= 0) EXPECT_EQ(reading.wedge20WireIndex, r.trueWire);
}

INSTANTIATE_TEST_SUITE_P(Views, NumberStrip_PrintedNumbers,
                         ::testing::Values(View{"Plain", "standard", 0, 90, 0, "plain"},
                                           View{"Bold", "steep", 1, 162, 0, "bold"},
                                           View{"Serif", "standard", 2, 252, 180, "serif"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Flights of squares in two colours lying flat over the number ring, each over two sectors from
// its start angle on (board angles, anticlockwise from the right).
struct Flights {
  const char* name;
  std::vector<double> startDeg;
  cv::Scalar dark;  // BGR
  double squareMm;  // side of a square
};

void drawFlight(cv::Mat& frame, const camera_rig::CameraModel& cam, double startDeg,
                const cv::Scalar& dark, double squareMm) {
  for (double r = 178.0; r < 242.0; r += squareMm) {
    const double stepDeg = squareMm / r * 180.0 / CV_PI;
    int column = 0;
    for (double a = startDeg; a < startDeg + 36.0; a += stepDeg, ++column) {
      std::vector<cv::Point> corners;
      for (const auto& [dr, da] :
           {std::pair{0.0, 0.0}, {squareMm, 0.0}, {squareMm, stepDeg}, {0.0, stepDeg}}) {
        const double rad = (a + da) * CV_PI / 180.0;
        corners.emplace_back(camera_rig::projectBoardPoint(
            cam, {(r + dr) * std::cos(rad), (r + dr) * std::sin(rad)}));
      }
      const bool light = (column + static_cast<int>((r - 178.0) / squareMm)) % 2 == 0;
      cv::fillConvexPoly(frame, corners, light ? cv::Scalar(235, 235, 235) : dark, cv::LINE_AA);
    }
  }
}

class NumberStrip_CheckedFlights : public ::testing::TestWithParam<Flights> {};

TEST_P(NumberStrip_CheckedFlights, OverTheRingKeepTheRightTurn) {
  Rendered r = render(View{"Turned", "standard", 0, 36, 0, "wire"});
  ASSERT_TRUE(r.record.wires.isValid);
  const Flights& flights = GetParam();
  for (const double start : flights.startDeg)
    drawFlight(r.frame, r.cam, start, flights.dark, flights.squareMm);
  const number_reading::Reading reading = stripReading(r.frame, r.record);
  EXPECT_EQ(reading.wedge20WireIndex, r.trueWire)
      << reading.reason << " (" << reading.sectorsRead << " sectors read)";
}

INSTANTIATE_TEST_SUITE_P(
    Darts, NumberStrip_CheckedFlights,
    ::testing::Values(
        Flights{"OneRedAndWhite", {20.0}, cv::Scalar(40, 40, 200), 7.0},
        Flights{"ThreeBlackAndWhite", {20.0, 110.0, 200.0}, cv::Scalar(25, 25, 25), 7.0},
        Flights{"ThreeSmallBlackAndWhite", {20.0, 110.0, 200.0}, cv::Scalar(25, 25, 25), 5.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberStrip_HiddenNumbers, GiveNoAnswer) {
  Rendered r = render(View{"Turned", "standard", 1, 90, 0, "wire"});
  ASSERT_TRUE(r.record.wires.isValid);
  hidden_numbers::paintOverNumberRing(r.frame, r.cam);
  EXPECT_EQ(stripReading(r.frame, r.record).wedge20WireIndex, -1);
}

}  // namespace
