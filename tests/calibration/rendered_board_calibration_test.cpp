// The first calibration stages on boards rendered by the simulator: for every camera of every
// placement preset at two frame sizes, the bull and the ring ellipses must land where the board
// really is. Set VELTRAX_STAGE_DEBUG=1 to get every stage's debug pictures in the working
// directory when a view fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include <opencv2/imgcodecs.hpp>

#include "calibration_stages.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

using ViewParam = std::tuple<std::string, int, cv::Size>;

std::string viewName(const ::testing::TestParamInfo<ViewParam>& info) {
  const cv::Size size = std::get<2>(info.param);
  return std::get<0>(info.param) + "_camera" + std::to_string(std::get<1>(info.param)) + "_" +
         std::to_string(size.width) + "x" + std::to_string(size.height);
}

// How far a fitted ellipse is from the true projected ring: centre distance in pixels and the
// signed relative errors of the long and short axes (fitEllipse may swap width and height).
struct EllipseError {
  double centre;
  double major;
  double minor;
};

EllipseError compare(const cv::RotatedRect& found, const cv::RotatedRect& truth) {
  const auto major = [](const cv::RotatedRect& e) { return std::max(e.size.width, e.size.height); };
  const auto minor = [](const cv::RotatedRect& e) { return std::min(e.size.width, e.size.height); };
  return EllipseError{cv::norm(cv::Point2d(found.center) - cv::Point2d(truth.center)),
                      major(found) / major(truth) - 1.0, minor(found) / minor(truth) - 1.0};
}

void expectRingMatches(const char* ring, const EllipseError& error, double maxCentre,
                       double maxAxis) {
  EXPECT_LE(error.centre, maxCentre) << ring << " centre";
  EXPECT_LE(std::abs(error.major), maxAxis) << ring << " long axis";
  EXPECT_LE(std::abs(error.minor), maxAxis) << ring << " short axis";
}

class RenderedBoardCalibration_Board : public ::testing::TestWithParam<ViewParam> {
 protected:
  camera_rig::CameraModel camera() const {
    const auto& [preset, index, size] = GetParam();
    return camera_rig::makeCamera(preset, index, size.width, size.height, 0.0);
  }
};

TEST_P(RenderedBoardCalibration_Board, BullAndRingsMatchTheBoard) {
  const camera_rig::CameraModel cam = camera();
  const cv::Mat frame = board_renderer::renderBoard(cam, board_renderer::RenderOptions());
  const bool debug = std::getenv("VELTRAX_STAGE_DEBUG") != nullptr;
  if (debug) cv::imwrite("rendered_frame.jpg", frame);
  const calibration_stages::StageResults result = calibration_stages::runStages(frame, 0, debug);

  const double bullError = cv::norm(cv::Point2d(result.bullCenter) - ground_truth::bullPixel(cam));
  EXPECT_LE(bullError, 2.0) << "bull found at " << result.bullCenter;
  EXPECT_TRUE(result.ellipses.doublesValid);
  EXPECT_TRUE(result.ellipses.triplesValid);
  EXPECT_TRUE(result.ellipses.bullsValid);

  const EllipseError outer =
      compare(result.ellipses.outerDouble, ground_truth::outerDoubleEllipse(cam));
  expectRingMatches("outer double", outer, 3.0, 0.02);
  // The treble ring is narrow, so a boundary a couple of pixels off shows up at once.
  const EllipseError outerTreble = compare(
      result.ellipses.outerTriple, ground_truth::ringEllipse(cam, board_model::kOuterTrebleRadius));
  const EllipseError innerTreble = compare(
      result.ellipses.innerTriple, ground_truth::ringEllipse(cam, board_model::kInnerTrebleRadius));
  expectRingMatches("outer treble", outerTreble, 3.0, 0.03);
  expectRingMatches("inner treble", innerTreble, 3.0, 0.03);

  std::printf(
      "FIGURES %s camera %d %dx%d: bull %.2f px | outer double centre %.2f px, long %+.2f %%, "
      "short %+.2f %% | treble axes %+.2f/%+.2f %% outer, %+.2f/%+.2f %% inner\n",
      std::get<0>(GetParam()).c_str(), std::get<1>(GetParam()), cam.width, cam.height, bullError,
      outer.centre, 100 * outer.major, 100 * outer.minor, 100 * outerTreble.major,
      100 * outerTreble.minor, 100 * innerTreble.major, 100 * innerTreble.minor);
}

TEST(RenderedBoardCalibration_Colours, ColourPictureHoldsOnlyTheFourValues) {
  const camera_rig::CameraModel cam = camera_rig::makeCamera("standard", 0, 960, 540, 0.0);
  const calibration_stages::StageResults result = calibration_stages::runStages(
      board_renderer::renderBoard(cam, board_renderer::RenderOptions()), 0);
  int red = 0;
  int green = 0;
  for (auto it = result.colours.begin<cv::Vec3b>(); it != result.colours.end<cv::Vec3b>(); ++it) {
    const cv::Vec3b& p = *it;
    red += p == color_processing::kRedPixel;
    green += p == color_processing::kGreenPixel;
    ASSERT_TRUE(p == color_processing::kRedPixel || p == color_processing::kGreenPixel ||
                p == color_processing::kGreyPixel || p == cv::Vec3b(0, 0, 0))
        << "pixel " << p;
  }
  EXPECT_GT(red, 1000);
  EXPECT_GT(green, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    AllPresets, RenderedBoardCalibration_Board,
    ::testing::Combine(::testing::ValuesIn(camera_rig::presetNames()), ::testing::Values(0, 1, 2),
                       ::testing::Values(cv::Size(1280, 720), cv::Size(960, 540))),
    viewName);

}  // namespace
