// Board state and scoring on simulated three-camera views: rendered darts thrown one by one,
// calibration records taken from the simulator's ground truth, scores checked against the board.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "common/logging.h"
#include "runtime/dart_processing.h"
#include "runtime/score_processing.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/dart_model.h"
#include "sim/ground_truth.h"

namespace {

const int kWidth = 1280;
const int kHeight = 720;

class RenderedRuntime_Throws : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::WARN);
    dart_processing::resetState();
    for (int k = 0; k < 3; ++k) {
      const auto camera = camera_rig::makeCamera("standard", k, kWidth, kHeight, 0.0);
      renderers.emplace_back(camera, board_renderer::RenderOptions{});
      calibrations.push_back(ground_truth::perfectCalibration(camera, k));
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
  dart.targetMm = dartboard::polarPoint(clockwiseDeg, radiusMm);
  dart.colourIndex = colour;
  return dart;
}

// Three darts in wide single areas, a fourth that the board state no longer counts, then the
// darts are pulled. Each raising judgement yields exactly one score, the board's own.
TEST_F(RenderedRuntime_Throws, ThreeDartsScoredThenFourthIgnoredThenEnd) {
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
    EXPECT_EQ(score.score, dartboard::scoreText(throws[n].targetMm, 0.0));
    ASSERT_GE(score.cameraIndex, 0);
    const cv::Point2d truth =
        camera_rig::projectBoardPoint(renderers[score.cameraIndex].camera(), throws[n].targetMm);
    EXPECT_LE(cv::norm(cv::Point2d(score.tip) - truth), 3.0);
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

// One dart on an empty board, seen by the three cameras of a preset.
struct SingleDart {
  const char* name;
  const char* preset;
  double clockwiseDeg;      // where the point enters: direction from the top, degrees
  double radiusMm;          // and distance from the bull, mm
  double leanDeg;           // the dart's lean from the board normal, degrees
  double leanDirectionDeg;  // the direction its tail leans towards, degrees
  double spinDeg;           // turn of the flights about the dart's axis, degrees
  int endOnCamera;          // camera that sees the dart nearly end-on, -1 for none
};

void PrintTo(const SingleDart& c, std::ostream* os) { *os << c.name; }

// Angle between the dart's axis and the line from its point to the camera, degrees.
double viewAngleDeg(const dart_model::Dart& dart, const camera_rig::CameraModel& camera) {
  const cv::Vec3d axis = dart_model::dartAxis(dart);
  const cv::Vec3d toCamera(camera.position.x - dart.targetMm.x, camera.position.y - dart.targetMm.y,
                           camera.position.z);
  return std::acos(axis.dot(toCamera) / cv::norm(toCamera)) * 180.0 / CV_PI;
}

class RenderedRuntime_SingleRenderedDart : public ::testing::TestWithParam<SingleDart> {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::WARN);
    dart_processing::resetState();
  }
  void TearDown() override { dart_processing::resetState(); }
};

// Every camera puts the tip on the point itself (within 1.5 mm on the board), whichever way the
// dart leans, also a camera that looks along the dart and sees mostly its flights.
TEST_P(RenderedRuntime_SingleRenderedDart, EveryCameraFindsThePoint) {
  const SingleDart& c = GetParam();
  dart_model::Dart dart;
  dart.targetMm = dartboard::polarPoint(c.clockwiseDeg, c.radiusMm);
  dart.leanDeg = c.leanDeg;
  dart.leanDirectionDeg = c.leanDirectionDeg;
  dart.spinDeg = c.spinDeg;
  std::vector<camera_rig::CameraModel> cameras;
  std::vector<cv::Mat> backgrounds;
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 3; ++k) {
    cameras.push_back(camera_rig::makeCamera(c.preset, k, kWidth, kHeight, 0.0));
    const board_renderer::BoardRenderer renderer(cameras.back(), board_renderer::RenderOptions{});
    backgrounds.push_back(renderer.render());
    frames.push_back(renderer.render({dart}));
  }
  // The end-on camera looks within 25 degrees of the dart's axis: flights around a barrel stub.
  if (c.endOnCamera >= 0) ASSERT_LT(viewAngleDeg(dart, cameras[c.endOnCamera]), 25.0);
  dart_processing::DartStateResult state;
  for (int i = 0; i < 6; ++i) {
    state = dart_processing::processDartState(frames, backgrounds, i == 0, false,
                                              dart_processing::DartParams{});
  }
  ASSERT_EQ(state.state, dart_processing::DART_1);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("camera " + std::to_string(k));
    ASSERT_TRUE(state.cameras[k].tipFound);
    const cv::Point2f tip = state.cameras[k].tip;
    const cv::Vec3d board = cameras[k].homography.inv() * cv::Vec3d(tip.x, tip.y, 1.0);
    const cv::Point2d tipMm(board[0] / board[2], board[1] / board[2]);
    EXPECT_LE(cv::norm(tipMm - dart.targetMm), 1.5) << "tip " << tip;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Darts, RenderedRuntime_SingleRenderedDart,
    ::testing::Values(SingleDart{"HangingDown", "standard", 20, 120, 12, 180, 0, -1},
                      SingleDart{"LeaningUpRight", "steep", 140, 150, 10, 40, 60, -1},
                      SingleDart{"LeaningRight", "mixed", 300, 60, 18, 100, 20, -1},
                      // Shallow camera 0 sits to the right at 32 degrees off the board normal.
                      // (Much closer to the axis the flights are seen edge-on and the dart
                      // covers too little of the picture for the presence test.)
                      SingleDart{"EndOn", "shallow", 80, 100, 11, 90, 45, 0}),
    [](const ::testing::TestParamInfo<SingleDart>& info) { return std::string(info.param.name); });

}  // namespace
