// Orientation from the shapes of the numbers on rendered boards: the right turn on upright and
// upside-down cameras, and no answer for a mirrored picture (where no turn is right) or for a
// board whose number ring is hidden.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"
#include "calibration/number_shapes.h"
#include "detector/geometry_calibration.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "hidden_numbers.h"
#include "true_orientation.h"

namespace {

struct View {
  const char* name;
  const char* preset;
  int camera;
  int rotationDeg;
  int rollDeg;
};

// The shape reading of a calibrated picture, with the dark parity the bed colours give.
number_reading::Reading shapeReading(const cv::Mat& frame, const DartboardCalibration& record) {
  const board_rectification::BoardFrame boardFrame = board_rectification::fitBoardFrame(record);
  const number_reading::Reading colours = number_reading::readOrientation(frame, boardFrame);
  return number_shapes::readOrientation(frame, boardFrame, colours.darkParity);
}

class NumberShapes_RenderedNumbers : public ::testing::TestWithParam<View> {
 protected:
  camera_rig::CameraModel camera() const {
    const View& v = GetParam();
    return camera_rig::makeCamera(v.preset, v.camera, 1280, 720, v.rotationDeg, v.rollDeg);
  }
};

TEST_P(NumberShapes_RenderedNumbers, ReadTheRightTurnAndNoneMirrored) {
  const camera_rig::CameraModel cam = camera();
  const cv::Mat frame = board_renderer::renderBoard(cam, {});
  const DartboardCalibration record = geometry_calibration::calibrateSingleCamera(frame, 0, false);
  ASSERT_TRUE(record.wires.isValid);
  const number_reading::Reading reading = shapeReading(frame, record);
  EXPECT_EQ(reading.wedge20WireIndex, true_orientation::nearestWire(record, cam)) << reading.reason;

  cv::Mat mirrored;
  cv::flip(frame, mirrored, 1);
  const DartboardCalibration mirroredRecord =
      geometry_calibration::calibrateSingleCamera(mirrored, 0, false);
  ASSERT_TRUE(mirroredRecord.wires.isValid);
  EXPECT_EQ(shapeReading(mirrored, mirroredRecord).wedge20WireIndex, -1);
}

INSTANTIATE_TEST_SUITE_P(Views, NumberShapes_RenderedNumbers,
                         ::testing::Values(View{"UprightTurned", "standard", 0, 54, 0},
                                           View{"UpsideDownCamera", "steep", 1, 198, 180}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberShapes_HiddenNumbers, GiveNoAnswer) {
  const camera_rig::CameraModel cam = camera_rig::makeCamera("standard", 1, 1280, 720, 90.0);
  cv::Mat frame = board_renderer::renderBoard(cam, {});
  const DartboardCalibration record = geometry_calibration::calibrateSingleCamera(frame, 0, false);
  ASSERT_TRUE(record.wires.isValid);
  hidden_numbers::paintOverNumberRing(frame, cam);
  EXPECT_EQ(shapeReading(frame, record).wedge20WireIndex, -1);
}

}  // namespace
