// Changes of light in simulated scenes: the --light text, where each change lands on the
// timeline, and what it does to each camera's picture.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/logging.h"
#include "sim/scene_writer.h"

namespace {

using scene_writer::LightChange;

// Parses a text the calling test needs to be valid. A failure is recorded with the parser's
// message but does not stop the test, since ASSERT cannot be used in a function that returns a
// value.
std::vector<LightChange> parsed(const std::string& text) {
  std::vector<LightChange> changes;
  std::string error;
  EXPECT_TRUE(scene_writer::parseLightChanges(text, changes, error)) << text << ": " << error;
  return changes;
}

// The parts after kind and percent are recognised by their form, not their position: the first
// change gives its moment before its side, the second its camera before its moment. Percentages
// become signed fractions, so +25 is stored as 0.25 and -20 as -0.2.
TEST(LightSim_Text, ReadsKindPercentMomentSideCameraAndLength) {
  const auto changes =
      parsed("sudden:+25:dart:left,exposure:-20:cam2:takeout,gradual:12:over3s:41.5s");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].kind, "sudden");
  EXPECT_DOUBLE_EQ(changes[0].amount, 0.25);
  EXPECT_EQ(changes[0].at, "dart");
  EXPECT_EQ(changes[0].where, "left");
  EXPECT_EQ(changes[1].kind, "exposure");
  EXPECT_DOUBLE_EQ(changes[1].amount, -0.2);
  EXPECT_EQ(changes[1].camera, 2);
  EXPECT_EQ(changes[1].at, "takeout");
  EXPECT_DOUBLE_EQ(changes[2].overSeconds, 3.0);
  // A moment given in seconds stays text and loses its unit: "41.5s" is kept as "41.5", next to
  // words such as "dart" and "takeout".
  EXPECT_EQ(changes[2].at, "41.5");
}

// Each text breaks one thing, among them an empty text, a missing or non-numeric percent, an
// unknown kind, moment or side, a camera beyond 2, and an "over" without its number of seconds.
TEST(LightSim_Text, RefusesWhatItCannotRender) {
  for (const char* text :
       {"", "sudden", "sudden:bright", "flash:+20", "sudden:+20:noon", "sudden:-95",
        "exposure:+10:cam3", "sudden:+20:top", "gradual:+10:overs"}) {
    std::vector<LightChange> changes;
    std::string error;
    EXPECT_FALSE(scene_writer::parseLightChanges(text, changes, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// Two rounds give the timeline at least the two throws that the tests below index; everything else
// keeps its default.
scene_writer::SceneOptions twoRounds(const std::string& light) {
  scene_writer::SceneOptions options;
  options.rounds = 2;
  options.light = parsed(light);
  return options;
}

TEST(LightSim_Timeline, SuddenChangeStepsOnceBetweenTheFirstTwoDarts) {
  const auto timeline = scene_writer::buildTimeline(twoRounds("sudden:+20:dart"));
  ASSERT_EQ(timeline.light.size(), 1u);
  const int step = timeline.light[0].startFrame;
  // The step must fall while the board is still: after the first dart has settled and before the
  // second one appears, so that light and dart never change in the same frame.
  EXPECT_GT(step, timeline.events[0].settledFrame);
  EXPECT_LT(step, timeline.events[1].frame);
  // The change is complete within one frame: 0 just before the step, the full 0.2 on it, and still
  // 0.2 at the end.
  EXPECT_DOUBLE_EQ(timeline.frames[step - 1].light.room, 0.0);
  EXPECT_DOUBLE_EQ(timeline.frames[step].light.room, 0.2);
  EXPECT_DOUBLE_EQ(timeline.frames.back().light.room, 0.2);
}

TEST(LightSim_Timeline, GradualChangeRampsFromTheFirstThrowToTheEnd) {
  const auto timeline = scene_writer::buildTimeline(twoRounds("gradual:-30"));
  const int start = timeline.events[0].frame;
  // Halfway between the first throw and the end, a ramp to -0.30 should have reached about -0.15.
  // The tolerance covers the rounding of the middle frame to a whole number.
  const int middle = (start + static_cast<int>(timeline.frames.size())) / 2;
  EXPECT_DOUBLE_EQ(timeline.frames[start - 1].light.room, 0.0);
  EXPECT_NEAR(timeline.frames[middle].light.room, -0.15, 0.01);
  EXPECT_DOUBLE_EQ(timeline.frames.back().light.room, -0.3);
}

// One second into the scene is still calibration, which needs steady light. The text itself
// parses, so the refusal comes from buildTimeline, as an exception.
TEST(LightSim_Timeline, ChangeDuringCalibrationIsRefused) {
  logging::enableFileLogging = false;
  EXPECT_THROW(scene_writer::buildTimeline(twoRounds("sudden:+20:1s")), std::invalid_argument);
}

// A lamp lights its own side of every camera's picture more than the far side; an exposure step
// changes one camera only.
TEST(LightSim_Gain, LampFallsOffAwayFromItsSideAndExposureStaysWithItsCamera) {
  for (int k = 0; k < 3; ++k) {
    const auto camera = camera_rig::makeCamera("standard", k, 320, 180, 0.0);
    // Index 0 holds the left lamp's falloff (side -1) and index 1 the right lamp's, the order
    // lightGain is given them in.
    const std::array<cv::Mat, 2> lamps = {scene_writer::lampFalloff(camera, -1),
                                          scene_writer::lampFalloff(camera, 1)};
    scene_writer::LightState left;
    left.lampLeft = 0.3;
    const cv::Mat gain = scene_writer::lightGain(left, k, lamps);
    const cv::Point2d bull = camera_rig::projectBoardPoint(camera, {0.0, 0.0});
    const cv::Point2d leftEdge = camera_rig::projectBoardPoint(camera, {-150.0, 0.0});
    const cv::Point2d rightEdge = camera_rig::projectBoardPoint(camera, {150.0, 0.0});
    // Reads the first channel at the nearest whole pixel; gain is a three-channel float picture.
    const auto at = [&](cv::Point2d p) { return gain.at<cv::Vec3f>(cv::Point(p))[0]; };
    EXPECT_GT(at(leftEdge), at(bull)) << "camera " << k;
    EXPECT_GT(at(bull), at(rightEdge)) << "camera " << k;
    // The far side still gets some of the lamp's light, so its gain stays above 1 instead of
    // dropping to no change.
    EXPECT_GT(at(rightEdge), 1.0f) << "camera " << k;

    scene_writer::LightState exposure;
    // One light state serves all cameras and k picks the entry that applies: camera 1 gets 1 - 0.2
    // = 0.8, the others keep a gain of 1.
    exposure.exposure[1] = -0.2;
    const cv::Mat stepped = scene_writer::lightGain(exposure, k, lamps);
    EXPECT_FLOAT_EQ(stepped.at<cv::Vec3f>(cv::Point(bull))[0], k == 1 ? 0.8f : 1.0f);
  }
}

}  // namespace
