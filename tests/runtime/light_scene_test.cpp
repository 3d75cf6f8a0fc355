// The runtime stages (motion, board state, score) played through short simulated scenes, frame by
// frame on a driven clock, with each kind of change of light: the scores and ENDs must be those
// of the same scene under constant light, nothing more and nothing less.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "common/logging.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"
#include "sim/ground_truth.h"
#include "sim/scene_writer.h"

namespace {

const int kCalibrationFrames = 30;  // the detector calibrates on the first timeline frames

struct LightScene {
  const char* name;
  const char* light;  // veltrax-sim --light text, empty for constant light
};

void PrintTo(const LightScene& c, std::ostream* os) { *os << c.name; }

scene_writer::SceneOptions sceneOptions(const std::string& light) {
  scene_writer::SceneOptions options;
  options.rounds = 2;
  options.width = 640;
  options.height = 360;
  std::string error;
  if (!light.empty() && !scene_writer::parseLightChanges(light, options.light, error))
    ADD_FAILURE() << error;
  return options;
}

// Every score the stages report over the scene, in order.
std::vector<std::string> playScene(const scene_writer::SceneOptions& options) {
  motion_processing::resetState();
  dart_processing::resetState();
  const scene_writer::Timeline timeline = scene_writer::buildTimeline(options);
  std::vector<board_renderer::BoardRenderer> renderers;
  std::vector<DartboardCalibration> calibrations;
  for (int k = 0; k < 3; ++k) {
    const auto camera = camera_rig::makeCamera(options.preset, k, options.width, options.height,
                                               options.rotationDeg);
    renderers.emplace_back(camera, options.render);
    calibrations.push_back(ground_truth::perfectCalibration(camera, k));
  }
  std::vector<scene_writer::FrameSource> sources;
  for (int k = 0; k < 3; ++k) sources.emplace_back(renderers[k], timeline, k);

  std::vector<cv::Mat> backgrounds;
  for (auto& source : sources) backgrounds.push_back(source.frame(timeline.frames.front()));
  int nowMs = 0;
  motion_processing::setClock([&nowMs] {
    return motion_processing::Clock::time_point{} + std::chrono::milliseconds(nowMs);
  });
  std::vector<std::string> scores;
  for (size_t f = kCalibrationFrames; f < timeline.frames.size(); ++f) {
    nowMs = static_cast<int>(f * 1000 / options.fps);
    std::vector<cv::Mat> frames;
    for (auto& source : sources) frames.push_back(source.frame(timeline.frames[f]));
    const auto motion = motion_processing::processMotion(frames, backgrounds, false,
                                                         motion_processing::MotionParams());
    const auto state = dart_processing::processDartState(frames, backgrounds, motion.dartEvent,
                                                         false, dart_processing::DartParams());
    const auto score = score_processing::processScore(backgrounds, state, calibrations, false);
    if (score.valid) scores.push_back(score.score);
  }
  motion_processing::setClock({});
  return scores;
}

class LightScene_Scores : public ::testing::TestWithParam<LightScene> {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::WARN);
  }
  void TearDown() override {
    motion_processing::resetState();
    dart_processing::resetState();
  }

  // The scene under constant light, played once for all cases: it is the same for every one.
  static const std::vector<std::string>& constantLightScores() {
    static const std::vector<std::string> scores = playScene(sceneOptions(""));
    return scores;
  }
};

TEST_P(LightScene_Scores, ScoresAndEndsAsUnderConstantLight) {
  const std::vector<std::string>& expected = constantLightScores();
  // The constant-light run itself scores every dart of the scene right and ends each round.
  std::vector<std::string> truth;
  for (const auto& event : scene_writer::buildTimeline(sceneOptions("")).events)
    truth.push_back(event.score);
  ASSERT_EQ(expected, truth);
  EXPECT_EQ(playScene(sceneOptions(GetParam().light)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    KindsOfChange, LightScene_Scores,
    ::testing::Values(LightScene{"suddenWithDartsOnTheBoard", "sudden:+25:dart"},
                      LightScene{"suddenWhileAThrowSettles", "sudden:-20:settle"},
                      LightScene{"suddenDuringTheTakeout", "sudden:+20:takeout"},
                      LightScene{"suddenBetweenVisits", "sudden:-25:between"},
                      LightScene{"gradualOverTheScene", "gradual:+30"},
                      LightScene{"gradualDarker", "gradual:-30"},
                      LightScene{"lampSwitchedOnLeft", "sudden:+30:dart:left"},
                      LightScene{"lampSwitchedOffRight", "sudden:-30:between:right"},
                      LightScene{"exposureSteps",
                                 "exposure:-20:dart:cam1,exposure:+25:takeout:cam2"},
                      LightScene{"roomRisingOverThreeSeconds", "gradual:+12:between:over3s"}),
    [](const ::testing::TestParamInfo<LightScene>& info) { return std::string(info.param.name); });

}  // namespace
