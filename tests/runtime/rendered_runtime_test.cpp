// Board state and scoring on simulated three-camera views: rendered darts thrown one by one,
// calibration records taken from the simulator's ground truth, scores checked against the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/logging.h"
#include "runtime/dart_processing.h"
#include "runtime/score_processing.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

const int kWidth = 1280;
const int kHeight = 720;

// A record as a perfect calibration would make it: rings, wires and orientation from the
// simulator's projection of the board.
DartboardCalibration groundTruthCalibration(const camera_rig::CameraModel& camera, int index) {
  DartboardCalibration calibration;
  calibration.cameraIndex = index;
  calibration.frameWidth = camera.width;
  calibration.frameHeight = camera.height;
  const cv::Point2d bull = ground_truth::bullPixel(camera);
  calibration.bullCenter = cv::Point(cvRound(bull.x), cvRound(bull.y));
  auto& rings = calibration.ellipses;
  rings.bullseye = ground_truth::ringEllipse(camera, board_model::kBullseyeRadius);
  rings.outerBull = ground_truth::ringEllipse(camera, board_model::kOuterBullRadius);
  rings.innerTriple = ground_truth::ringEllipse(camera, board_model::kInnerTrebleRadius);
  rings.outerTriple = ground_truth::ringEllipse(camera, board_model::kOuterTrebleRadius);
  rings.innerDouble = ground_truth::ringEllipse(camera, board_model::kInnerDoubleRadius);
  rings.outerDouble = ground_truth::outerDoubleEllipse(camera);
  rings.doublesValid = rings.triplesValid = rings.bullsValid = rings.isValid = true;
  int wire0 = -1;
  const std::vector<cv::Point2f> wires = ground_truth::wireOuterEndsByPictureAngle(camera, &wire0);
  for (size_t k = 0; k < wires.size() && k < 20; ++k) calibration.wires.wirePoints[k] = wires[k];
  calibration.wires.isValid = true;
  calibration.orientation.wedge20WireIndex = wire0;
  return calibration;
}

class RenderedThrows : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::WARN);
    dart_processing::resetState();
    for (int k = 0; k < 3; ++k) {
      const auto camera = camera_rig::makeCamera("standard", k, kWidth, kHeight, 0.0);
      renderers.emplace_back(camera, board_renderer::RenderOptions{});
      calibrations.push_back(groundTruthCalibration(camera, k));
      backgrounds.push_back(renderers.back().render());
    }
  }
  void TearDown() override { dart_processing::resetState(); }

  std::vector<cv::Mat> renderAll(const std::vector<dart_model::Dart>& darts) const {
    std::vector<cv::Mat> frames;
    for (const auto& renderer : renderers) frames.push_back(renderer.render(darts));
    return frames;
  }

  // One throw: a motion event, six frames of the still board, then scoring.
  score_processing::ScoreResult throwAndScore(const std::vector<dart_model::Dart>& darts,
                                              dart_processing::DartStateResult& state) {
    const std::vector<cv::Mat> frames = renderAll(darts);
    for (int i = 0; i < 6; ++i) {
      state = dart_processing::processDartState(frames, backgrounds, i == 0, false, params);
    }
    return score_processing::processScore(backgrounds, state, calibrations, false);
  }

  std::vector<board_renderer::BoardRenderer> renderers;
  std::vector<DartboardCalibration> calibrations;
  std::vector<cv::Mat> backgrounds;
  dart_processing::DartParams params;
};

dart_model::Dart dartAt(double clockwiseDeg, double radiusMm, int colour) {
  dart_model::Dart dart;
  dart.targetMm = board_model::polarPoint(clockwiseDeg, radiusMm);
  dart.colourIndex = colour;
  return dart;
}

// Three darts in wide single areas, a fourth that the board state no longer counts, then the
// darts are pulled. Each raising judgement yields exactly one score, the board's own.
TEST_F(RenderedThrows, ThreeDartsScoredThenFourthIgnoredThenEnd) {
  const std::vector<dart_model::Dart> throws = {dartAt(0, 135, 0), dartAt(198, 135, 1),
                                                dartAt(90, 60, 2), dartAt(180, 135, 3)};
  std::vector<dart_model::Dart> onBoard;
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE("dart " + std::to_string(n + 1));
    onBoard.push_back(throws[n]);
    dart_processing::DartStateResult state;
    const auto score = throwAndScore(onBoard, state);
    EXPECT_EQ(state.previousState, static_cast<int>(n));
    EXPECT_EQ(state.state, static_cast<int>(n + 1));
    ASSERT_TRUE(score.valid);
    EXPECT_EQ(score.score, board_model::scoreText(throws[n].targetMm, 0.0));
    ASSERT_GE(score.cameraIndex, 0);
    // The finder misses the point by up to ~17 px on these views (see the tip-finder notes).
    const cv::Point2d truth =
        camera_rig::projectBoardPoint(renderers[score.cameraIndex].camera(), throws[n].targetMm);
    EXPECT_LE(cv::norm(cv::Point2d(score.tip) - truth), 20.0);
  }
  onBoard.push_back(throws[3]);
  dart_processing::DartStateResult fourth;
  EXPECT_FALSE(throwAndScore(onBoard, fourth).valid);
  EXPECT_EQ(fourth.state, dart_processing::DART_3);

  dart_processing::DartStateResult pulled;
  const auto end = throwAndScore({}, pulled);
  EXPECT_EQ(pulled.state, dart_processing::CLEAN);
  EXPECT_TRUE(end.valid);
  EXPECT_EQ(end.score, "END");
}

}  // namespace
