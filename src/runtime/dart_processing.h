// Board-state stage: after a motion event, averages a few frames per camera, decides how many
// darts are on the board (agreed across cameras) and finds the newest dart's tip per camera.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "runtime/creep_estimate.h"
#include "runtime/light_matching.h"
#include "runtime/view_registration.h"

namespace dart_processing {

// Folder and stream name of the board-state stage's debug pictures; the tip finder's pictures
// go there too.
inline constexpr const char* kStage = "dart_processing";

enum DartBoardState : int32_t { CLEAN = 0, DART_1 = 1, DART_2 = 2, DART_3 = 3 };

struct DartParams {
  double diffThreshold = 20.0;        // grey-level difference above which a pixel changed
  int medianKernelSize = 5;           // aperture of the median blur, px
  int dilateIterations = 3;           // iterations of the grey dilation (3x3 element)
  int erodeIterations = 2;            // iterations of the grey erosion (3x3 element)
  int morphKernelSize = 4;            // side of the large square element, px; the small one is half
  int framesToAverage = 6;            // frames averaged after a motion event before judging
  light_matching::LightParams light;  // how a reference is matched to the light of the average
  view_registration::RegistrationParams registration;  // how a knocked camera's picture is lined
                                                       // up with its reference
  creep_estimate::CreepParams creep;  // how far a camera crept since its reference was taken
  double minCreepPx = 0.5;  // least creep, px at the picture's farthest corner, for which the
                            // judgement compares the picture lined up with its reference (with
                            // a pixel of tolerance) instead of as it came; below it the
                            // cleaning's median erases the thin traces a creep leaves
};

// One camera's view of one judgement.
struct CameraDetectionResult {
  DartBoardState state = CLEAN;      // this camera's guess
  int changedPixels = 0;             // non-zero pixels of the cleaned presence mask
  double changedPercent = 0.0;       // changedPixels / totalPixels * 100, single precision
  int totalPixels = 0;               // rows * columns; 0 when the camera was not judged
  cv::Point2f tip{-1.0f, -1.0f};     // newest dart's tip, px of the calibration's frame
  cv::Point2f center{-1.0f, -1.0f};  // centroid of the newest dart's largest piece, px
  bool tipFound = false;             // tip and center were set
};

struct DartStateResult {
  DartBoardState state = CLEAN;                // agreed state after this call
  DartBoardState previousState = CLEAN;        // agreed state before this call
  std::vector<CameraDetectionResult> cameras;  // per camera; empty when nothing was judged
};

std::string getDartBoardStateName(DartBoardState state);

// Once per frame set: collects frames after a motion event and judges the board. Pictures are
// compared after matching their light; when the cameras agree the board is clear, each camera
// that saw it clear takes its averaged picture as its new empty-board reference (the
// backgrounds are only the first references). Frames and backgrounds may be colour (BGR) or
// grey; a colour background is converted at every judgement that uses it, a grey one serves as
// it is.
DartStateResult processDartState(const std::vector<cv::Mat>& frames,
                                 const std::vector<cv::Mat>& backgrounds, bool motionEvent,
                                 bool debug, const DartParams& params);

// The binary dart mask of an unfiltered grey difference, cleaned as every judgement cleans it
// (median, grey dilation and erosion, threshold, closings and openings).
cv::Mat cleanedMask(const cv::Mat& difference, const DartParams& params);

// Forgets collected frames, working backgrounds, refreshed references and the agreed state
// (streamers are kept).
void resetState();

}  // namespace dart_processing
