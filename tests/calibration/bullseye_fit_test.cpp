// The bullseye ellipse on rendered boards: fitted to the bull's own red region, it must be the
// size of the bullseye, so that darts in the outer bull right next to it score "OUTER" and darts
// in it "BULL", for every camera of every placement preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "calibration/dartboard_calibration.h"
#include "calibration_stages.h"
#include "common/logging.h"
#include "runtime/score_processing.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

using View = std::tuple<std::string, int>;

class BullseyeFit_RenderedBullseye : public ::testing::TestWithParam<View> {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::ERROR);
  }
};

double longAxis(const cv::RotatedRect& e) { return std::max(e.size.width, e.size.height); }

TEST_P(BullseyeFit_RenderedBullseye, OuterBullNextToItIsOuterAndItselfIsBull) {
  const auto& [preset, index] = GetParam();
  const camera_rig::CameraModel camera = camera_rig::makeCamera(preset, index, 1280, 720, 0.0);
  const cv::Mat frame = board_renderer::renderBoard(camera, board_renderer::RenderOptions());
  const calibration_stages::StageResults stages = calibration_stages::runStages(frame, index);
  ASSERT_TRUE(stages.ellipses.doublesValid);
  DartboardCalibration calibration;
  calibration.bullCenter = stages.bullCenter;
  calibration.ellipses = stages.ellipses;

  const cv::RotatedRect truth = ground_truth::ringEllipse(camera, board_model::kBullseyeRadius);
  const double ratio = longAxis(stages.ellipses.bullseye) / longAxis(truth);
  std::printf("FIGURES %s camera %d: bullseye long axis %.2f x the real one\n", preset.c_str(),
              index, ratio);
  EXPECT_NEAR(ratio, 1.0, 0.15);

  // 1.5 mm inside the bullseye's edge, and 2 mm outside it in the outer bull, all round.
  const double inside = board_model::kBullseyeRadius - 1.5;
  const double outside = board_model::kBullseyeRadius + 2.0;
  for (int degrees = 0; degrees < 360; degrees += 30) {
    SCOPED_TRACE("at " + std::to_string(degrees) + " degrees");
    const cv::Point2d bull =
        camera_rig::projectBoardPoint(camera, dartboard::polarPoint(degrees, inside));
    const cv::Point2d outer =
        camera_rig::projectBoardPoint(camera, dartboard::polarPoint(degrees, outside));
    EXPECT_EQ(score_processing::getScoreAtPoint(cv::Point2f(bull), calibration), "BULL");
    EXPECT_EQ(score_processing::getScoreAtPoint(cv::Point2f(outer), calibration), "OUTER");
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, BullseyeFit_RenderedBullseye,
                         ::testing::Combine(::testing::Values("standard", "steep", "shallow",
                                                              "mixed"),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<View>& info) {
                           return std::get<0>(info.param) + "_camera" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
