// Motion stage: change between consecutive frame sets (under matched light), and the event
// machine that decides when a throw is over and the board has settled.
#include "runtime/motion_processing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "common/debug_folder.h"
#include "common/logging.h"
#include "common/stream_ports.h"
#include "runtime/camera_quorum.h"
#include "runtime/debug_pictures.h"
#include "runtime/grey_frames.h"
#include "runtime/number_text.h"
#include "service/streamer.h"

namespace motion_processing {

// Stage memory: one instance per process, used from the run-loop thread only.
// The previous frame set as the next comparison needs it: for a camera compared in that call
// its blurred grey picture (so each frame is converted and blurred once), otherwise a deep copy
// of the frame; previous_blurred tells which.
static std::vector<cv::Mat> previous_frames;
// Entry i describes previous_frames[i], so the two vectors are replaced together once a frame set
// has been compared.
static std::vector<bool> previous_blurred;
static bool initialized = false;
static int current_state = IDLE;
static Clock::time_point event_start_time{};
static Clock::time_point cooldown_start_time{};
// Latched for one event: flags are only added while it runs and are cleared when the next event
// starts, so cameras may spike in different frames.
static std::vector<bool> cameras_spiked;
// Consecutive quiet frames, counting the one that moved the event from TRACKING to SETTLING.
static int stable_frame_count = 0;
static int still_frame_count = 0;  // consecutive still frames in SETTLING (still rule only)
static ClockSource clock_source;
static std::unique_ptr<streamer> motion_streamer;
static std::unique_ptr<streamer> motion2_streamer;

namespace {

const char* const kStage = "motion_processing";
// With the default spikeWindowUnits of 10 the early-abandon window is 10 * 50 = 500 ms.
const int kWindowUnitMs = 50;

Clock::time_point now() { return clock_source ? clock_source() : Clock::now(); }

int millisecondsSince(Clock::time_point start, Clock::time_point time) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time - start).count());
}

// Copying a cv::Mat only shares its pixels; the clones keep the stored set unchanged if the caller
// writes new pictures into the same buffers.
std::vector<cv::Mat> deepCopies(const std::vector<cv::Mat>& frames) {
  std::vector<cv::Mat> copies;
  copies.reserve(frames.size());
  for (const cv::Mat& frame : frames) copies.push_back(frame.clone());
  return copies;
}

// A re-initialisation keeps the running streamers: a second server cannot bind their ports.
void createStreamers() {
  if (!motion_streamer) motion_streamer = std::make_unique<streamer>(stream_ports::kMotionDiff, 15);
  if (!motion2_streamer) motion2_streamer = std::make_unique<streamer>(stream_ports::kMotionMask, 15);
}

// Debug mode may be switched on after initialisation, so the streamers may not exist yet.
void pushStreams(const std::vector<cv::Mat>& differences, const std::vector<cv::Mat>& masks) {
  createStreamers();
  debug_pictures::pushMosaic(*motion_streamer, differences, "diff");
  debug_pictures::pushMosaic(*motion2_streamer, masks, "thresh");
}

// A changed number of cameras also starts over, because pictures are paired by index. The event
// state machine is not touched by this.
bool needsInitialisation(const std::vector<cv::Mat>& frames) {
  return !initialized || previous_frames.size() != frames.size();
}

// Motion needs a previous frame set to compare with, so the first frame set only primes it.
std::vector<MotionData> initialise(const std::vector<cv::Mat>& frames, bool debug) {
  previous_frames.clear();
  const std::string count = std::to_string(frames.size());
  if (!frames.empty() && frames.size() <= camera_quorum::kMostCameras) {
    previous_frames = deepCopies(frames);
    // These are raw frames; previousBlurredGrey converts and blurs them when the next call
    // compares them.
    previous_blurred.assign(frames.size(), false);
    initialized = true;
    LOG_DEBUG("Motion processing initialized with " + count + " cameras");
    if (debug) createStreamers();
  } else {
    LOG_WARN("Motion processing initialized with " + count +
             " cameras, but expected 1 to 3 cameras. Skipping initialization.");
  }
  // Zero ratios read as a quiet frame further on, but movingPixels stays -1, so this set never
  // counts as still.
  return std::vector<MotionData>(frames.size());
}

// A background only has to be present for its camera to be compared; its pixels play no part in
// the difference.
bool canCompare(const std::vector<cv::Mat>& frames, const std::vector<cv::Mat>& backgrounds,
                size_t index) {
  return !frames[index].empty() && !previous_frames[index].empty() && index < backgrounds.size() &&
         !backgrounds[index].empty();
}

// OpenCV needs an odd kernel size here. With the default sigma of 10 over 5 px the weights hardly
// fall off (exp(-4/200) = 0.98 two pixels from the centre along an axis), so the blur is close to
// a plain mean.
cv::Mat blurredGrey(const cv::Mat& frame, const MotionParams& params) {
  cv::Mat blurred;
  cv::GaussianBlur(grey_frames::greyOf(frame), blurred,
                   cv::Size(params.blurKernelSize, params.blurKernelSize),
                   static_cast<double>(params.blurSigmaX), static_cast<double>(params.blurSigmaY));
  return blurred;
}

// The threshold is strict: with the default of 10, a difference of 10 stays black and 11 turns
// white. Closing then fills small gaps, so the mask can hold pixels that did not pass the
// threshold themselves.
cv::Mat changedMask(const cv::Mat& difference, const MotionParams& params) {
  cv::Mat mask;
  cv::Mat closed;
  cv::threshold(difference, mask, params.diffThreshold, 255, cv::THRESH_BINARY);
  const cv::Mat element = cv::getStructuringElement(
      params.morphShape, cv::Size(params.morphKernelSize, params.morphKernelSize));
  // With the default border value, pixels outside the picture have no influence, so the picture's
  // edge neither adds to the mask nor eats into it.
  cv::morphologyEx(mask, closed, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1,
                   cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  return closed;
}

// A picture stored blurred keeps the blur settings of the call that stored it, so changed settings
// apply to both sides only from the following comparison on.
cv::Mat previousBlurredGrey(size_t index, const MotionParams& params) {
  return previous_blurred[index] ? previous_frames[index]
                                 : blurredGrey(previous_frames[index], params);
}

// Counted on the difference itself, before closing: a thin moving shaft must not vanish.
int movingPixels(const cv::Mat& difference, const MotionParams& params) {
  cv::Mat moving;
  cv::threshold(difference, moving, params.stillDiffThreshold, 255, cv::THRESH_BINARY);
  return cv::countNonZero(moving);
}

// The mask must not be empty, which canCompare ensures by refusing empty frames. movingPixels is
// left at -1 for the caller to fill in.
MotionData measure(const cv::Mat& mask) {
  MotionData data;
  data.changedPixels = cv::countNonZero(mask);
  data.totalPixels = mask.rows * mask.cols;
  data.ratio = static_cast<double>(data.changedPixels) / data.totalPixels;
  return data;
}

void writeCameraPictures(size_t index, const cv::Mat& difference, const cv::Mat& mask) {
  const std::string suffix = std::to_string(index) + ".jpg";
  debug_folder::makeStageDirectory(kStage);
  debug_pictures::writePicture(kStage, "diff_cam_" + suffix, difference);
  debug_pictures::writePicture(kStage, "thresh_cam_" + suffix, mask);
}

// Cameras that could not be compared count as 0 and pull the average down. With three cameras, one
// at 0.20 and two at 0 average 0.067, which is below the default spike threshold of 0.08 although
// that one camera is above it.
double averageRatio(const std::vector<MotionData>& motion) {
  if (motion.empty()) return 0.0;
  double sum = 0.0;
  for (const MotionData& data : motion) sum += data.ratio;
  return sum / static_cast<double>(motion.size());
}

// Needs cameras_spiked to be as long as motion; advanceEventState resizes it before any step runs.
void markSpikedCameras(const std::vector<MotionData>& motion, const MotionParams& params) {
  for (size_t i = 0; i < motion.size(); ++i) {
    if (motion[i].ratio > params.spikeThreshold) cameras_spiked[i] = true;
  }
}

// Every camera compared and none showing more than a few changed pixels.
bool isStill(const std::vector<MotionData>& motion, const MotionParams& params) {
  // std::all_of is true for an empty range, so a frame set without cameras has to be ruled out
  // separately.
  return !motion.empty() &&
         std::all_of(motion.begin(), motion.end(), [&params](const MotionData& data) {
           // A count of -1 means not compared, so one camera without a usable picture keeps the
           // whole set from being still.
           return data.movingPixels >= 0 && data.movingPixels <= params.stillPixelsMax;
         });
}

int spikedCameraCount() {
  return static_cast<int>(std::count(cameras_spiked.begin(), cameras_spiked.end(), true));
}

bool isEventUnderWay() {
  return current_state == TRACKING || current_state == SETTLING || current_state == DETECTED;
}

// The average over the cameras starts an event, not a single camera. Old flags are cleared before
// this frame's are set, so the starting frame already counts towards the camera quorum.
void stepIdle(const std::vector<MotionData>& motion, double average, Clock::time_point time,
              const MotionParams& params) {
  if (average <= params.spikeThreshold) return;
  event_start_time = time;
  std::fill(cameras_spiked.begin(), cameras_spiked.end(), false);
  stable_frame_count = 0;
  markSpikedCameras(motion, params);
  current_state = TRACKING;
}

void stepTracking(const std::vector<MotionData>& motion, double average, Clock::time_point time,
                  const MotionParams& params) {
  markSpikedCameras(motion, params);
  const int spiked = spikedCameraCount();
  const int needed = camera_quorum::agreeing(motion.size(), params.minSpikedCameras);
  const int elapsed = millisecondsSince(event_start_time, time);
  const bool enoughCameras = spiked >= needed;
  // Tested before the timeouts, so an event that turns quiet in a late frame still goes on to
  // settle.
  if (enoughCameras && average <= params.settleThreshold) {
    // This frame is itself quiet and counts as the first one: with stableFramesRequired at 15,
    // another 14 in a row complete the event.
    stable_frame_count = 1;
    still_frame_count = params.settleWhenStill && isStill(motion, params) ? 1 : 0;
    current_state = SETTLING;
    return;
  }
  // The short window applies only while too few cameras have spiked; once enough have, only
  // eventTimeoutMs limits tracking.
  const bool windowMissed = elapsed > params.spikeWindowUnits * kWindowUnitMs && !enoughCameras;
  if (elapsed > params.eventTimeoutMs || windowMissed) {
    LOG_WARN("DART EVENT: Event timeout or insufficient cameras (" + std::to_string(spiked) + "/" +
             std::to_string(needed) + ") after " + std::to_string(elapsed) + "ms");
    current_state = IDLE;
  }
}

void stepDetected(MotionResult& result, Clock::time_point time) {
  result.dartEvent = true;
  cooldown_start_time = time;
  current_state = COOLDOWN;
}

// With the default settings the still rule needs 2 frames and the quiet rule 15, so switching on
// settleWhenStill can end an event much sooner.
bool hasSettled(const MotionParams& params) {
  if (stable_frame_count >= params.stableFramesRequired) return true;
  return params.settleWhenStill && still_frame_count >= stillFramesRequired(params);
}

// The average falls into one of three bands. Quiet frames count up, a new spike drops the event
// without reporting it, and anything between restarts both counts but stays in SETTLING. After a
// drop, a later frame has to spike to begin a new event.
void stepSettling(const std::vector<MotionData>& motion, double average, Clock::time_point time,
                  const MotionParams& params, MotionResult& result) {
  if (average <= params.settleThreshold) {
    ++stable_frame_count;
    // A quiet frame that is not still resets only this count; stable_frame_count keeps growing.
    still_frame_count = params.settleWhenStill && isStill(motion, params) ? still_frame_count + 1 : 0;
    if (hasSettled(params)) {
      // DETECTED is passed through within this call, so the frame that carries dartEvent reports
      // COOLDOWN as its state. Callers have to watch dartEvent to catch the event.
      current_state = DETECTED;
      stepDetected(result, time);
    }
  } else if (average > params.spikeThreshold) {
    current_state = IDLE;
  } else {
    stable_frame_count = 0;
    still_frame_count = 0;
  }
}

// Motion does not prolong the cooldown. The frame that ends it is not tested for a spike, so a new
// event can start with the next frame at the earliest.
void stepCooldown(double average, Clock::time_point time, bool debug, const MotionParams& params) {
  const int elapsed = millisecondsSince(cooldown_start_time, time);
  if (elapsed >= params.cooldownMs) {
    current_state = IDLE;
    return;
  }
  if (debug && average > params.spikeThreshold) {
    LOG_DEBUG("COOLDOWN: Motion during cooldown period - intensity: " +
              number_text::decimals(average, 6) +
              ", remaining: " + std::to_string(params.cooldownMs - elapsed) + "ms");
  }
}

}  // namespace

// Rounds up so that at least stillMs is covered: 100 ms at 15 frames per second is 1.5, giving 2
// frames; 200 ms at 30 gives 6.
int stillFramesRequired(const MotionParams& params) {
  const double frames = std::ceil(params.stillMs * params.frameRateHz / 1000.0);
  return std::max(2, static_cast<int>(frames));
}

std::vector<MotionData> detectMotion(const std::vector<cv::Mat>& frames,
                                     const std::vector<cv::Mat>& backgrounds, bool debug,
                                     const MotionParams& params) {
  if (needsInitialisation(frames)) return initialise(frames, debug);

  std::vector<MotionData> motion(frames.size());
  std::vector<cv::Mat> differences;
  std::vector<cv::Mat> masks;
  std::vector<cv::Mat> next = frames;  // replaced below by own pictures, never kept shallow
  std::vector<bool> nextBlurred(frames.size(), false);
  const size_t compared = std::min(frames.size(), previous_frames.size());
  for (size_t i = 0; i < compared; ++i) {
    // A skipped camera keeps ratio 0 and movingPixels -1. Its frame is still stored below, so
    // comparing can resume once usable pictures return.
    if (!canCompare(frames, backgrounds, i)) continue;
    next[i] = blurredGrey(frames[i], params);
    nextBlurred[i] = true;
    const cv::Mat previous = previousBlurredGrey(i, params);
    cv::Mat difference;
    cv::absdiff(previous, next[i], difference);
    cv::Mat mask = changedMask(difference, params);
    motion[i] = measure(mask);
    // Before matching the light: a picture whose light is still changing is not still either.
    if (params.settleWhenStill) motion[i].movingPixels = movingPixels(difference, params);
    // Matching the light costs more than the plain comparison, so only frames that changed pay it.
    if (motion[i].ratio > params.lightMatchRatio) {
      // The previous picture is the reference and is relit to the new one's light; the result
      // replaces the plain difference in the ratio and in the debug pictures.
      difference = light_matching::matchedDifference(previous, next[i], params.light);
      mask = changedMask(difference, params);
      // measure returns a fresh MotionData with movingPixels at -1, so the count taken before
      // light matching is carried over.
      const int moving = motion[i].movingPixels;
      motion[i] = measure(mask);
      motion[i].movingPixels = moving;
    }
    if (debug) {
      writeCameraPictures(i, difference, mask);
      differences.push_back(difference);
      masks.push_back(mask);
    }
  }
  if (debug && !differences.empty()) pushStreams(differences, masks);
  for (size_t i = 0; i < next.size(); ++i) {
    // Until here this entry shares its pixels with the caller's frame.
    if (!nextBlurred[i]) next[i] = frames[i].clone();
  }
  // Replaced only after the loop, which still reads the old set through previousBlurredGrey.
  previous_frames = std::move(next);
  previous_blurred = std::move(nextBlurred);
  return motion;
}

MotionResult advanceEventState(const std::vector<MotionData>& motion, bool debug,
                               const MotionParams& params) {
  // Read once, so the duration, timeouts and cooldown of one frame all use the same instant.
  const Clock::time_point time = now();
  const double average = averageRatio(motion);
  if (cameras_spiked.size() != motion.size()) cameras_spiked.resize(motion.size(), false);

  MotionResult result;
  // Taken before the step, so the completing frame still reports its duration although its state
  // becomes COOLDOWN. The frame that starts an event reports 0.
  if (isEventUnderWay()) result.eventDurationMs = millisecondsSince(event_start_time, time);
  switch (current_state) {
    case IDLE: stepIdle(motion, average, time, params); break;
    case TRACKING: stepTracking(motion, average, time, params); break;
    case SETTLING: stepSettling(motion, average, time, params, result); break;
    case DETECTED: stepDetected(result, time); break;
    case COOLDOWN: stepCooldown(average, time, debug, params); break;
    default: current_state = IDLE; break;
  }
  result.state = current_state;
  return result;
}

MotionResult processMotion(const std::vector<cv::Mat>& frames,
                           const std::vector<cv::Mat>& backgrounds, bool debug,
                           const MotionParams& params) {
  const std::vector<MotionData> motion = detectMotion(frames, backgrounds, debug, params);
  return advanceEventState(motion, debug, params);
}

// Start times already stored come from the earlier source and cannot be compared with a new one,
// so change the source before an event starts or together with resetState.
void setClock(ClockSource source) { clock_source = std::move(source); }

// The clock source is kept as well. The next detectMotion call only stores its frames and reports
// no change.
void resetState() {
  previous_frames.clear();
  previous_blurred.clear();
  initialized = false;
  current_state = IDLE;
  event_start_time = Clock::time_point{};
  cooldown_start_time = Clock::time_point{};
  cameras_spiked.clear();
  stable_frame_count = 0;
  still_frame_count = 0;
}

}  // namespace motion_processing
