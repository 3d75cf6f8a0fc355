// Motion stage: the event state machine over scripted change ratios and a driven clock, and the
// frame comparison on small drawn frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/logging.h"
#include "runtime/grey_frames.h"
#include "runtime/motion_processing.h"

namespace {

using motion_processing::COOLDOWN;
using motion_processing::IDLE;
using motion_processing::MotionData;
using motion_processing::MotionParams;
using motion_processing::SETTLING;
using motion_processing::TRACKING;

// One frame of a script: the clock reading, each camera's change ratio, and what must follow.
struct Step {
  int atMs;
  std::vector<double> ratios;
  int state;
  bool event;
  int durationMs;  // expected eventDurationMs, or -1 when not checked
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const Script& c, std::ostream* os) { *os << c.name; }

const std::vector<double> kSpikeTwo = {0.3, 0.3, 0.0};  // two cameras spike, average 0.2
const std::vector<double> kQuiet = {0.0, 0.0, 0.0};
const std::vector<double> kBetween = {0.01, 0.01, 0.01};  // above quiet, below spike

// count quiet frames 100 ms apart starting at startMs, all expected in the given state.
std::vector<Step> quietFrames(int count, int startMs, int state) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) steps.push_back({startMs + 100 * i, kQuiet, state, false, -1});
  return steps;
}

std::vector<Step> concat(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<MotionData> motionOf(const std::vector<double>& ratios) {
  std::vector<MotionData> motion;
  for (double ratio : ratios) {
    MotionData data;
    data.ratio = ratio;
    motion.push_back(data);
  }
  return motion;
}

class MotionProcessing_Stage : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::DEBUG);
    motion_processing::resetState();
    motion_processing::setClock([this] { return start + std::chrono::milliseconds(nowMs); });
  }
  void TearDown() override {
    motion_processing::setClock({});
    motion_processing::resetState();
  }

  motion_processing::MotionResult stepAt(int atMs, const std::vector<double>& ratios,
                                         bool debug = false) {
    nowMs = atMs;
    return motion_processing::advanceEventState(motionOf(ratios), debug, params);
  }

  const motion_processing::Clock::time_point start =
      motion_processing::Clock::time_point{} + std::chrono::hours(1);
  int nowMs = 0;
  MotionParams params;
};

class MotionProcessing_EventScript : public MotionProcessing_Stage,
                                     public ::testing::WithParamInterface<Script> {};

TEST_P(MotionProcessing_EventScript, StatesEventsAndDurationsFollowTheScript) {
  const std::vector<Step>& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const auto result = stepAt(step.atMs, step.ratios);
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.atMs) + " ms");
    EXPECT_EQ(result.state, step.state);
    EXPECT_EQ(result.dartEvent, step.event);
    if (step.durationMs >= 0) EXPECT_EQ(result.eventDurationMs, step.durationMs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StateMachine, MotionProcessing_EventScript,
    ::testing::Values(
        Script{"OneCameraSpikeBelowAverageStartsNothing",
               {{0, {0.2, 0.0, 0.0}, IDLE, false, 0}, {100, {0.2, 0.0, 0.0}, IDLE, false, 0}}},
        // Two cameras keep the average exact: 0.08 is not above the spike threshold.
        Script{"AverageExactlyAtSpikeStartsNothing", {{0, {0.08, 0.08}, IDLE, false, 0}}},
        Script{
            "NormalThrowFiresOnFifteenthQuietFrame",
            concat({{{0, kSpikeTwo, TRACKING, false, 0}, {50, kQuiet, SETTLING, false, 50}},
                    quietFrames(13, 100, SETTLING),
                    {{1400, kQuiet, COOLDOWN, true, 1400}, {1500, kQuiet, COOLDOWN, false, 0}}})},
        // Two cameras keep the average exact: 0.001 counts as quiet.
        Script{"QuietThresholdIsInclusive",
               {{0, {0.3, 0.3}, TRACKING, false, 0}, {50, {0.001, 0.001}, SETTLING, false, 50}}},
        Script{"InterruptedSettlingNeedsFifteenFreshQuietFrames",
               concat({{{0, kSpikeTwo, TRACKING, false, 0}},
                       quietFrames(10, 100, SETTLING),
                       {{1100, kBetween, SETTLING, false, 1100}},
                       quietFrames(14, 1200, SETTLING),
                       {{2600, kQuiet, COOLDOWN, true, 2600}}})},
        Script{"SpikeWhileSettlingAbandonsTheEvent", concat({{{0, kSpikeTwo, TRACKING, false, 0}},
                                                             quietFrames(5, 100, SETTLING),
                                                             {{600, kSpikeTwo, IDLE, false, 600}},
                                                             quietFrames(20, 700, IDLE)})},
        Script{"SecondCameraMaySpikeLaterInTheWindow",
               {{0, {0.3, 0.0, 0.0}, TRACKING, false, 0},
                {400, {0.0, 0.3, 0.0}, TRACKING, false, 400},
                {600, kQuiet, SETTLING, false, 600}}},
        Script{"QuietWithOneSpikedCameraDoesNotSettle",
               {{0, {0.3, 0.0, 0.0}, TRACKING, false, 0},
                {100, kQuiet, TRACKING, false, 100},
                {500, kQuiet, TRACKING, false, 500},
                {501, kQuiet, IDLE, false, 501}}},
        Script{"TwoSpikedCamerasThatNeverSettleTimeOut",
               {{0, kSpikeTwo, TRACKING, false, 0},
                {5000, kBetween, TRACKING, false, 5000},
                {10000, kBetween, TRACKING, false, 10000},
                {10001, kBetween, IDLE, false, 10001}}},
        // A rig of fewer than three cameras needs every camera, at most two, to spike.
        Script{"OneCameraRigSettlesOnItsOwnSpike",
               concat({{{0, {0.3}, TRACKING, false, 0}, {50, {0.0}, SETTLING, false, 50}},
                       quietFrames(13, 100, SETTLING),
                       {{1400, {0.0}, COOLDOWN, true, 1400}}})},
        Script{"TwoCameraRigWithOneSpikedCameraDoesNotSettle",
               {{0, {0.3, 0.0}, TRACKING, false, 0},
                {100, {0.0, 0.0}, TRACKING, false, 100},
                {501, {0.0, 0.0}, IDLE, false, 501}}},
        Script{"TwoCameraRigSettlesWhenTheSecondCameraSpikesInTheWindow",
               {{0, {0.3, 0.0}, TRACKING, false, 0},
                {400, {0.0, 0.3}, TRACKING, false, 400},
                {600, {0.0, 0.0}, SETTLING, false, 600}}},
        Script{"CooldownIgnoresMotionAndEndsWithoutExaminingTheFrame",
               concat({{{0, kSpikeTwo, TRACKING, false, 0}},
                       quietFrames(14, 100, SETTLING),
                       {{1500, kQuiet, COOLDOWN, true, 1500},
                        {2000, kSpikeTwo, COOLDOWN, false, 0},
                        {2499, kSpikeTwo, COOLDOWN, false, 0},
                        {2500, kSpikeTwo, IDLE, false, 0},
                        {2550, kSpikeTwo, TRACKING, false, 0}}})}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST_F(MotionProcessing_Stage, TimeoutWarningNamesSpikedCamerasAndElapsedTime) {
  for (const std::vector<double>& spikeInOne :
       {std::vector<double>{0.3, 0.0, 0.0}, std::vector<double>{0.3, 0.0}}) {
    motion_processing::resetState();
    stepAt(0, spikeInOne);
    ::testing::internal::CaptureStdout();
    stepAt(501, std::vector<double>(spikeInOne.size(), 0.0));
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("DART EVENT: Event timeout or insufficient cameras (1/2) after 501ms"),
              std::string::npos)
        << spikeInOne.size() << " cameras: " << output;
  }
}

TEST_F(MotionProcessing_Stage, CooldownMotionIsLoggedOnlyInDebugMode) {
  stepAt(0, kSpikeTwo);
  for (int i = 1; i <= 15; ++i) stepAt(100 * i, kQuiet);
  ::testing::internal::CaptureStdout();
  stepAt(1700, kSpikeTwo, false);
  stepAt(1800, kSpikeTwo, true);
  const std::string output = ::testing::internal::GetCapturedStdout();
  const std::string line =
      "COOLDOWN: Motion during cooldown period - intensity: 0.200000, remaining: ";
  ASSERT_NE(output.find(line + "700ms"), std::string::npos) << output;
  EXPECT_EQ(output.find(line + "800ms"), std::string::npos) << output;
}

// --- Frame comparison on drawn frames ---------------------------------------------------------

cv::Mat uniformFrame(int value, int rows = 100, int cols = 100) {
  return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(value, value, value));
}

// The left half brightened: with a 5x5 blur of sigma 10 (weights ~0.2 each), columns 50 and 51
// still differ by ~80 and ~40 grey levels, column 52 not at all, so columns 0..51 pass the
// threshold. The 4x4 closing element is anchored at (2, 2): dilation reaches columns x-2..x+1,
// so the block grows to column 53 and erosion keeps column 52: 53 of 100 columns change.
cv::Mat leftHalfBrightened() {
  cv::Mat frame = uniformFrame(0);
  frame(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar(200, 200, 200));
  return frame;
}

std::vector<cv::Mat> threeOf(const cv::Mat& frame) { return {frame, frame, frame}; }

TEST_F(MotionProcessing_Stage, FirstThreeCameraSetOnlyInitialises) {
  ::testing::internal::CaptureStdout();
  const auto motion = motion_processing::detectMotion(threeOf(uniformFrame(0)),
                                                      threeOf(uniformFrame(0)), false, params);
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(motion.size(), 3u);
  for (const MotionData& data : motion) {
    EXPECT_EQ(data.ratio, 0.0);
    EXPECT_EQ(data.totalPixels, 0);
  }
  EXPECT_NE(output.find("Motion processing initialized with 3 cameras"), std::string::npos);
}

TEST_F(MotionProcessing_Stage, ChangedPixelsAreCountedAfterBlurThresholdAndClosing) {
  const std::vector<cv::Mat> backgrounds = threeOf(uniformFrame(0));
  motion_processing::detectMotion(threeOf(uniformFrame(0)), backgrounds, false, params);
  const auto motion = motion_processing::detectMotion(
      {uniformFrame(255), leftHalfBrightened(), uniformFrame(0)}, backgrounds, false, params);
  ASSERT_EQ(motion.size(), 3u);
  EXPECT_EQ(motion[0].changedPixels, 10000);
  EXPECT_DOUBLE_EQ(motion[0].ratio, 1.0);
  EXPECT_EQ(motion[1].changedPixels, 5300);
  EXPECT_EQ(motion[1].totalPixels, 10000);
  EXPECT_DOUBLE_EQ(motion[1].ratio, 0.53);
  EXPECT_EQ(motion[2].changedPixels, 0);
  EXPECT_EQ(motion[2].totalPixels, 10000);
}

// The detector converts each frame to grey once for both stages; grey frames must count as the
// colour frames they came from, through the plain and the light-matched comparison alike.
TEST_F(MotionProcessing_Stage, GreyFramesCountAsTheColourFramesTheyCameFrom) {
  const std::vector<cv::Mat> backgrounds = threeOf(uniformFrame(0));
  const std::vector<cv::Mat> before = threeOf(uniformFrame(0));
  const std::vector<cv::Mat> after = {uniformFrame(255), leftHalfBrightened(), uniformFrame(0)};
  motion_processing::detectMotion(before, backgrounds, false, params);
  const auto colour = motion_processing::detectMotion(after, backgrounds, false, params);
  motion_processing::resetState();
  motion_processing::detectMotion(grey_frames::greysOf(before), backgrounds, false, params);
  const auto grey =
      motion_processing::detectMotion(grey_frames::greysOf(after), backgrounds, false, params);
  ASSERT_EQ(grey.size(), colour.size());
  for (size_t i = 0; i < grey.size(); ++i) {
    EXPECT_EQ(grey[i].changedPixels, colour[i].changedPixels) << "camera " << i;
    EXPECT_EQ(grey[i].totalPixels, colour[i].totalPixels) << "camera " << i;
  }
}

TEST_F(MotionProcessing_Stage, ComparesWithThePreviousFrameNotTheBackground) {
  const std::vector<cv::Mat> backgrounds = threeOf(uniformFrame(0));
  motion_processing::detectMotion(threeOf(uniformFrame(255)), backgrounds, false, params);
  const auto motion =
      motion_processing::detectMotion(threeOf(uniformFrame(255)), backgrounds, false, params);
  for (const MotionData& data : motion) EXPECT_EQ(data.changedPixels, 0);
}

TEST_F(MotionProcessing_Stage, CameraWithEmptyFrameOrBackgroundIsSkipped) {
  const std::vector<cv::Mat> backgrounds = {uniformFrame(0), cv::Mat(), uniformFrame(0)};
  motion_processing::detectMotion(threeOf(uniformFrame(0)), backgrounds, false, params);
  const auto motion = motion_processing::detectMotion(
      {cv::Mat(), uniformFrame(255), uniformFrame(255)}, backgrounds, false, params);
  EXPECT_EQ(motion[0].totalPixels, 0);  // no current frame
  EXPECT_EQ(motion[1].totalPixels, 0);  // no background
  EXPECT_DOUBLE_EQ(motion[2].ratio, 1.0);
  // Camera 0 had no frame to remember, so it cannot be compared on the next set either.
  const auto next =
      motion_processing::detectMotion(threeOf(uniformFrame(0)), backgrounds, false, params);
  EXPECT_EQ(next[0].totalPixels, 0);
  EXPECT_DOUBLE_EQ(next[2].ratio, 1.0);
}

TEST_F(MotionProcessing_Stage, CameraBeyondTheBackgroundListIsSkipped) {
  const std::vector<cv::Mat> backgrounds = {uniformFrame(0), uniformFrame(0)};
  motion_processing::detectMotion(threeOf(uniformFrame(0)), backgrounds, false, params);
  const auto motion =
      motion_processing::detectMotion(threeOf(uniformFrame(255)), backgrounds, false, params);
  ASSERT_EQ(motion.size(), 3u);
  EXPECT_DOUBLE_EQ(motion[1].ratio, 1.0);
  EXPECT_EQ(motion[2].totalPixels, 0);
}

TEST_F(MotionProcessing_Stage, FourCamerasWarnOnEveryFrameAndNeverFire) {
  const cv::Mat dark = uniformFrame(0);
  const std::vector<cv::Mat> backgrounds(4, dark);
  ::testing::internal::CaptureStdout();
  bool anyEvent = false;
  for (int i = 0; i < 40; ++i) {
    const cv::Mat frame = uniformFrame(i < 2 ? 255 * (i % 2) : 0);
    anyEvent |=
        motion_processing::processMotion(std::vector<cv::Mat>(4, frame), backgrounds, false, params)
            .dartEvent;
    nowMs += 50;
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  const std::string warning =
      "Motion processing initialized with 4 cameras, but expected 1 to 3 cameras. Skipping "
      "initialization.";
  size_t count = 0;
  for (size_t at = output.find(warning); at != std::string::npos;
       at = output.find(warning, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 40u);
  EXPECT_FALSE(anyEvent);
}

TEST_F(MotionProcessing_Stage, ChangingCameraCountReinitialisesWithoutMotion) {
  const std::vector<cv::Mat> backgrounds = threeOf(uniformFrame(0));
  motion_processing::detectMotion(threeOf(uniformFrame(0)), backgrounds, false, params);
  const auto two = motion_processing::detectMotion({uniformFrame(255), uniformFrame(255)},
                                                   backgrounds, false, params);
  EXPECT_EQ(two.size(), 2u);
  for (const MotionData& data : two) EXPECT_EQ(data.totalPixels, 0);
  const auto back =
      motion_processing::detectMotion(threeOf(uniformFrame(255)), backgrounds, false, params);
  for (const MotionData& data : back) EXPECT_EQ(data.totalPixels, 0);
  const auto compared =
      motion_processing::detectMotion(threeOf(uniformFrame(0)), backgrounds, false, params);
  for (const MotionData& data : compared) EXPECT_DOUBLE_EQ(data.ratio, 1.0);
}

// A whole throw through processMotion on a rig of each size: a flash in every camera but the
// third, then a still board. The flash must reach the quorum: one camera of one, two of more.
class MotionProcessing_RigThrow : public MotionProcessing_Stage,
                                  public ::testing::WithParamInterface<size_t> {};

TEST_P(MotionProcessing_RigThrow, ThrowOnRealFramesFiresExactlyOnce) {
  const size_t cameras = GetParam();
  const cv::Mat dark = uniformFrame(0);
  const cv::Mat bright = uniformFrame(255);
  const std::vector<cv::Mat> backgrounds(cameras, dark);
  std::vector<cv::Mat> flashed = {bright, bright, dark};
  flashed.resize(cameras);
  std::vector<std::vector<cv::Mat>> sets = {std::vector<cv::Mat>(cameras, dark)};
  for (int i = 0; i < 21; ++i) sets.push_back(flashed);
  std::vector<int> eventFrames;
  for (size_t i = 0; i < sets.size(); ++i) {
    nowMs = 33 * static_cast<int>(i);
    if (motion_processing::processMotion(sets[i], backgrounds, false, params).dartEvent) {
      eventFrames.push_back(static_cast<int>(i));
    }
  }
  // Frame 1 spikes, frame 2 is the first quiet one (count 1), frame 16 brings the count to 15.
  EXPECT_EQ(eventFrames, std::vector<int>{16});
}

INSTANTIATE_TEST_SUITE_P(RigSizes, MotionProcessing_RigThrow, ::testing::Values(1u, 2u, 3u),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(info.param) + "Cameras";
                         });

TEST_F(MotionProcessing_Stage, DebugModeWritesDifferenceAndMaskPictures) {
  std::remove("debug_frames/motion_processing/diff_cam_1.jpg");
  std::remove("debug_frames/motion_processing/thresh_cam_1.jpg");
  const std::vector<cv::Mat> backgrounds = threeOf(uniformFrame(0));
  motion_processing::processMotion(threeOf(uniformFrame(0)), backgrounds, true, params);
  motion_processing::processMotion(threeOf(leftHalfBrightened()), backgrounds, true, params);
  const cv::Mat mask =
      cv::imread("debug_frames/motion_processing/thresh_cam_1.jpg", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.size(), cv::Size(100, 100));
  EXPECT_GT(mask.at<uchar>(50, 10), 200);
  EXPECT_LT(mask.at<uchar>(50, 90), 50);
  EXPECT_FALSE(cv::imread("debug_frames/motion_processing/diff_cam_1.jpg").empty());
}

// ---- the still rule: an event completes once every camera is still, never while anything in
// the pictures still changes. The frames are drawn: a textured board that a throw shakes, and a
// dart as a dark line.

// A board-like texture: smooth patches, so a shake of a few pixels changes most of the frame.
cv::Mat texturedBoard() {
  cv::Mat noise(240, 320, CV_8UC1);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 40, 220);
  cv::Mat smooth;
  cv::resize(noise(cv::Rect(0, 0, 32, 24)), smooth, noise.size(), 0, 0, cv::INTER_CUBIC);
  cv::Mat frame;
  cv::cvtColor(smooth, frame, cv::COLOR_GRAY2BGR);
  return frame;
}

cv::Mat shifted(const cv::Mat& frame, double dx, double dy) {
  cv::Mat moved;
  cv::warpAffine(frame, moved, cv::Matx23d(1, 0, dx, 0, 1, dy), frame.size(), cv::INTER_LINEAR,
                 cv::BORDER_REFLECT);
  return moved;
}

// The board with a dart whose flight end sways sideways by `swayPx`, drawn with a faint shade
// so that a sway of a pixel stays under the quiet threshold of the frame-count rule.
cv::Mat withDart(const cv::Mat& board, double swayPx) {
  cv::Mat frame = board.clone();
  cv::line(frame, cv::Point(160, 120), cv::Point(static_cast<int>(std::lround(190 + swayPx)), 60),
           cv::Scalar::all(0), 1, cv::LINE_AA);
  cv::Mat faint;
  cv::addWeighted(board, 0.6, frame, 0.4, 0.0, faint);
  return faint;
}

cv::Mat brighter(const cv::Mat& frame, double gain) {
  cv::Mat lit;
  frame.convertTo(lit, -1, gain);
  return lit;
}

// A dark hand of 40 x 30 px at x in one camera's picture.
cv::Mat withHand(const cv::Mat& frame, int x) {
  cv::Mat out = frame.clone();
  cv::rectangle(out, cv::Rect(x, 180, 40, 30), cv::Scalar::all(20), cv::FILLED);
  return out;
}

struct Disturbance {
  const char* name;
  // Camera k's picture in frame i of the disturbance (the dart is on the board).
  std::function<cv::Mat(const cv::Mat& board, int i, int camera)> frame;
};

void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.name; }

class MotionProcessing_StillRule : public MotionProcessing_Stage,
                                   public ::testing::WithParamInterface<Disturbance> {
 protected:
  void SetUp() override {
    MotionProcessing_Stage::SetUp();
    params.settleWhenStill = true;
    params.frameRateHz = 30.0;
  }

  // One frame set 33 ms after the last; true when it completed an event.
  bool feed(const std::vector<cv::Mat>& frames) {
    nowMs += 33;
    return motion_processing::processMotion(frames, backgrounds, false, params).dartEvent;
  }

  const cv::Mat board = texturedBoard();
  const std::vector<cv::Mat> backgrounds = threeOf(board);
};

TEST_F(MotionProcessing_StillRule, StillFramesAreStillMsAtTheCameraRateAndAtLeastTwo) {
  EXPECT_EQ(motion_processing::stillFramesRequired(params), 3);  // 100 ms at 30 fps
  params.frameRateHz = 15.0;
  EXPECT_EQ(motion_processing::stillFramesRequired(params), 2);  // 1.5 frames, rounded up
  params.frameRateHz = 5.0;
  EXPECT_EQ(motion_processing::stillFramesRequired(params), 2);
  params.frameRateHz = 60.0;
  EXPECT_EQ(motion_processing::stillFramesRequired(params), 6);
}

// The sway fixture must be what the test needs: quiet to the frame-count rule, moving to the
// still rule.
TEST_F(MotionProcessing_StillRule, SwayingDartIsQuietButNotStill) {
  motion_processing::detectMotion(threeOf(withDart(board, 0)), backgrounds, false, params);
  const auto motion =
      motion_processing::detectMotion(threeOf(withDart(board, 1)), backgrounds, false, params);
  for (const MotionData& data : motion) {
    EXPECT_LE(data.ratio, params.settleThreshold);
    EXPECT_GT(data.movingPixels, params.stillPixelsMax);
  }
}

// A throw: the board shakes for three frames with the dart in, then the disturbance runs for
// eight frames, then the board is still. The event may complete no sooner than three still
// frames after the disturbance; without the still rule it would take fifteen quiet frames.
TEST_P(MotionProcessing_StillRule, NoEventBeforeTheBoardIsStill) {
  const Disturbance& disturbance = GetParam();
  const int stillNeeded = motion_processing::stillFramesRequired(params);
  std::vector<std::vector<cv::Mat>> sets = {threeOf(board)};
  for (const double shake : {4.0, -3.0, 1.5})
    sets.push_back(threeOf(shifted(withDart(board, 0), shake, shake)));
  sets.push_back(threeOf(withDart(board, 0)));  // first quiet frame: SETTLING
  const int disturbanceStart = static_cast<int>(sets.size());
  for (int i = 0; i < 8; ++i) {
    std::vector<cv::Mat> set;
    for (int camera = 0; camera < 3; ++camera) set.push_back(disturbance.frame(board, i, camera));
    sets.push_back(set);
  }
  const int disturbanceEnd = static_cast<int>(sets.size());
  for (int i = 0; i < 12; ++i) sets.push_back(sets.back());

  std::vector<int> events;
  for (size_t i = 0; i < sets.size(); ++i)
    if (feed(sets[i])) events.push_back(static_cast<int>(i));
  // The last disturbance frame differs from the one before it; the still frames follow it.
  EXPECT_EQ(events, std::vector<int>{disturbanceEnd + stillNeeded - 1})
      << "disturbance frames " << disturbanceStart << ".." << disturbanceEnd - 1;
}

INSTANTIATE_TEST_SUITE_P(
    Disturbances, MotionProcessing_StillRule,
    ::testing::Values(
        Disturbance{"SwayingDart",
                    [](const cv::Mat& board, int i, int) {
                      return withDart(board, i % 2 == 0 ? 1.0 : -1.0);
                    }},
        Disturbance{"HandMovingInOneCamera",
                    [](const cv::Mat& board, int i, int camera) {
                      const cv::Mat dart = withDart(board, 0);
                      return camera == 1 ? withHand(dart, 20 + 6 * i) : dart;
                    }},
        Disturbance{"LightRisingStepByStep",
                    [](const cv::Mat& board, int i, int) {
                      return brighter(withDart(board, 0), 1.0 + 0.04 * (i + 1));
                    }},
        Disturbance{"CameraKnockedAndStillSwinging",
                    [](const cv::Mat& board, int i, int camera) {
                      const cv::Mat dart = withDart(board, 0);
                      return camera == 2 ? shifted(dart, 0.5 + 0.3 * (i % 2), 0.0) : dart;
                    }}),
    [](const ::testing::TestParamInfo<Disturbance>& info) { return std::string(info.param.name); });

}  // namespace
