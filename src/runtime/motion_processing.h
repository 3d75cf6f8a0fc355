// Motion stage: turns frame-to-frame change of the cameras into one "a dart landed and the
// board is still again" event, through a small state machine with thresholds and timers.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "runtime/light_matching.h"

namespace motion_processing {

struct MotionParams {
  int morphShape = cv::MORPH_RECT;  // shape of the closing element (cv::MorphShapes)
  int morphKernelSize = 4;          // width and height of the closing element, px
  int diffThreshold = 10;           // grey-level difference above which a pixel changed
  int blurKernelSize = 5;           // width and height of the Gaussian blur kernel, px
  int blurSigmaX = 10;              // Gaussian sigma in x, px
  int blurSigmaY = 10;              // Gaussian sigma in y, px
  double spikeThreshold = 0.08;     // changed-pixel ratio above which motion is a spike (0..1)
  double settleThreshold = 0.001;   // average changed-pixel ratio at or below which it is quiet
  int minSpikedCameras = 2;         // cameras that must spike during one event (every
                                    // camera of a rig with fewer)
  int spikeWindowUnits = 10;        // early-abandon window, units of 50 ms
  int stableFramesRequired = 15;    // consecutive quiet frames that complete an event
  int eventTimeoutMs = 10000;       // longest time an event may stay in TRACKING, ms
  int cooldownMs = 1000;            // quiet period after an event, ms
  // Settling rule. Off: an event completes after stableFramesRequired quiet frames. On: also as
  // soon as every camera has stayed still for stillMs of camera time, whichever comes first.
  bool settleWhenStill = false;
  int stillMs = 100;            // time every camera must show no change to count as still, ms
  double frameRateHz = 15.0;    // camera frames per second, turns stillMs into frames
  int stillDiffThreshold = 4;   // blurred grey-level change above which a pixel is not still
  int stillPixelsMax = 16;      // pixels above that change one camera's still frame may hold
  // Changed-pixel ratio of one camera (0..1) above which its two frames are compared again
  // after matching their light, so that a lamp or an exposure step is not counted as motion.
  double lightMatchRatio = 0.001;
  light_matching::LightParams light;  // how the light of the two frames is matched
};

// What one camera showed in one frame; all zeros when the camera could not be compared.
struct MotionData {
  double ratio = 0.0;     // changed pixels / all pixels, 0..1
  int changedPixels = 0;  // pixels that changed since the previous frame
  int totalPixels = 0;    // rows * columns
  // Pixels whose blurred grey level changed by more than stillDiffThreshold; counted only under
  // the still rule, -1 when not counted or the camera was not compared.
  int movingPixels = -1;
};

enum MotionState : int { IDLE = 0, TRACKING = 1, SETTLING = 2, DETECTED = 3, COOLDOWN = 4 };

struct MotionResult {
  bool dartEvent = false;   // true only in the frame in which an event completes
  int state = IDLE;         // MotionState after this frame
  int eventDurationMs = 0;  // ms since the event started, when one was under way, ms
};

using Clock = std::chrono::steady_clock;
using ClockSource = std::function<Clock::time_point()>;

// Consecutive still frames that complete an event under the still rule: stillMs at the
// camera's frame rate, at least two.
int stillFramesRequired(const MotionParams& params);

// Per-camera change since the previous call; updates the stored previous frames. Frames may be
// colour (BGR) or grey.
std::vector<MotionData> detectMotion(const std::vector<cv::Mat>& frames,
                                     const std::vector<cv::Mat>& backgrounds, bool debug,
                                     const MotionParams& params);

// Runs the event state machine over one frame's per-camera motion.
MotionResult advanceEventState(const std::vector<MotionData>& motion, bool debug,
                               const MotionParams& params);

// One frame set through detectMotion and the event state machine.
MotionResult processMotion(const std::vector<cv::Mat>& frames,
                           const std::vector<cv::Mat>& backgrounds, bool debug,
                           const MotionParams& params);

// The time source of the state machine; an empty source restores the steady clock.
void setClock(ClockSource source);

// Forgets previous frames and any event under way (streamers are kept).
void resetState();

}  // namespace motion_processing
