// Wire and orientation stages on boards rendered by the simulator, after the earlier
// calibration stages ran on the same frame as the calibration driver runs them: every camera of
// every placement preset, the board turned by 0, 18, 90 and 162 degrees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "calibration/orientation_processing.h"
#include "calibration/wire_processing.h"
#include "calibration_stages.h"
#include "detector/geometry_calibration.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

using View = std::tuple<std::string, int, double>;

using geometry_calibration::kOrientationParams;
using geometry_calibration::kWireConfig;

// The rotation is cut to an int because gtest accepts only letters, digits and underscores in a
// parameter name, and a double would bring in a decimal point: 18.0 ends the name as
// "_rotation18". Two rotations with the same whole part would give the same name, which gtest
// rejects.
std::string viewName(const ::testing::TestParamInfo<View>& info) {
  return std::get<0>(info.param) + "_camera" + std::to_string(std::get<1>(info.param)) +
         "_rotation" + std::to_string(static_cast<int>(std::get<2>(info.param)));
}

// Picture y grows downwards, so angles grow clockwise as seen: a point straight below the center
// is at 90 degrees, one straight above at -90. The result jumps from 180 to -180 at straight left,
// so angles must be compared through angularDistance and not by plain subtraction.
float degreesFrom(cv::Point2f center, cv::Point2f p) {
  return std::atan2(p.y - center.y, p.x - center.x) * 180.0f / static_cast<float>(CV_PI);
}

// Takes the shorter way round the circle, so the result is between 0 and 180. For 179 and -179 the
// plain difference is 358, which becomes 360 - 358 = 2.
float angularDistance(float a, float b) {
  const float d = std::fmod(std::abs(a - b), 360.0f);
  return d > 180.0f ? 360.0f - d : d;
}

// Largest angle, seen from center, between a point of `from` and its nearest point of `to`.
float worstNearest(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                   cv::Point2f center) {
  // The measure runs one way only: a point of `to` far from everything in `from` goes unnoticed,
  // which is why the test calls this in both directions. An empty `from` gives 0, and an empty
  // `to` gives 360 as soon as `from` has a point.
  float worst = 0.0f;
  for (const cv::Point2f& p : from) {
    float nearest = 360.0f;
    for (const cv::Point2f& q : to) {
      nearest = std::min(nearest, angularDistance(degreesFrom(center, p), degreesFrom(center, q)));
    }
    worst = std::max(worst, nearest);
  }
  return worst;
}

class RenderedWireOrientation_Wires : public ::testing::TestWithParam<View> {};

// Only the wires can fail this test. The orientation, the clip wires and the size of the bull
// error are printed for reading beside the truth, without an expectation of their own.
TEST_P(RenderedWireOrientation_Wires, TwentyWiresOnTheBoardsWiresAndOrientationFigures) {
  const auto& [preset, index, rotation] = GetParam();
  const camera_rig::CameraModel camera = camera_rig::makeCamera(preset, index, 1280, 720, rotation);
  const cv::Mat frame = board_renderer::renderBoard(camera, board_renderer::RenderOptions());
  const calibration_stages::StageResults stages = calibration_stages::runStages(frame, index);

  DartboardCalibration calibration;
  calibration.cameraIndex = index;
  calibration.frameWidth = frame.cols;
  calibration.frameHeight = frame.rows;
  calibration.frameCenter = cv::Point(frame.cols / 2, frame.rows / 2);
  calibration.bullCenter = stages.bullCenter;
  calibration.ellipses = stages.ellipses;
  // The record is filled step by step: the wire stage receives it with the bull and ellipses set,
  // and the orientation stage receives it with the wires added. Swapping the two calls would hand
  // orientation a record without wires.
  calibration.wires =
      wire_processing::processWires(frame, stages.colours, calibration, false, kWireConfig);
  calibration.orientation = orientation_processing::processOrientation(
      frame, stages.colours, calibration, false, kOrientationParams);

  // True and found wire ends are both seen from the found bull, so they share one origin. The
  // distance to the true bull is kept separately and shown with each failure, to tell a bad bull
  // from bad wires.
  const cv::Point2f bull(calibration.bullCenter);
  const double bullError = cv::norm(cv::Point2d(bull) - ground_truth::bullPixel(camera));
  int wire0Position = -1;
  const std::vector<cv::Point2f> truth =
      ground_truth::wireOuterEndsByPictureAngle(camera, &wire0Position);
  // If no wire was found this is empty: truthToFound then becomes 360 and fails, while
  // foundToTruth stays 0 and passes.
  const std::vector<cv::Point2f> found(calibration.wires.wirePoints.begin(),
                                       calibration.wires.wirePoints.end());
  const float truthToFound = worstNearest(truth, found, bull);
  const float foundToTruth = worstNearest(found, truth, bull);

  const orientation_processing::OrientationData& o = calibration.orientation;
  // How many wires the orientation stage took as clip wires (it decides only with four).
  const cv::Mat text =
      orientation_processing::createNumberRegionMask(frame, calibration, false, kOrientationParams);
  // The count is obtained by running the mask and the clip wire search again with the same frame
  // and parameters as the orientation stage, so those arguments must stay alike for the figure to
  // describe that stage.
  const size_t clipWires =
      orientation_processing::findClipWires(frame, text, calibration, false, kOrientationParams)
          .size();
  // Printed ahead of the expectations, so passing views leave their figures too. The wire error is
  // the worse of the two directions.
  std::printf(
      "FIGURES %s camera %d rotation %3.0f: bull error %.1f px, wires valid %d, "
      "max wire error %.2f deg, clip wires %zu, orientation %s wedge20 %d (truth %d)\n",
      preset.c_str(), index, rotation, bullError, calibration.wires.isValid ? 1 : 0,
      std::max(truthToFound, foundToTruth), clipWires,
      orientation_processing::cameraPositionToString(o.position).c_str(), o.wedge20WireIndex,
      wire0Position);

  EXPECT_TRUE(calibration.wires.isValid) << "bull found " << bullError << " px from the truth";
  // Every board wire has a found wire within a degree, and no found wire lies elsewhere.
  EXPECT_LT(truthToFound, 1.0f) << "bull found " << bullError << " px from the truth";
  EXPECT_LT(foundToTruth, 1.0f) << "bull found " << bullError << " px from the truth";
}

// Each preset gives 3 x 4 = 12 views. The turns are 0, 1, 5 and 9 whole wedges of 18 degrees, so
// the wires fall on the same directions each time and only the wedges between them change places.
INSTANTIATE_TEST_SUITE_P(AllPresets, RenderedWireOrientation_Wires,
                         ::testing::Combine(::testing::ValuesIn(camera_rig::presetNames()),
                                            ::testing::Values(0, 1, 2),
                                            ::testing::Values(0.0, 18.0, 90.0, 162.0)),
                         viewName);

}  // namespace
