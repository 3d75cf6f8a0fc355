// Calibration driver: runs the board-analysis stages over one averaged frame per camera and
// collects what they find into one calibration record per camera.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/orientation_decision.h"
#include "detector/dartboard_calibration.h"

namespace geometry_calibration {

// One record per non-empty frame, in frame order. `width` and `height` are not used.
// `decisions` (optional) receives how each record's segment-20 wire was decided, record order.
std::vector<DartboardCalibration> calibrateMultipleCameras(
    const std::vector<cv::Mat>& frames, bool debug, int width, int height,
    std::vector<orientation_decision::Decision>* decisions = nullptr);

// Every stage runs even when an earlier one failed; the validity flags tell what was found.
// The segment-20 wire comes from the user's point for this camera
// (orientation_override::segment20PointFor), the board's numbers, the orientation stage or the
// upright default, in that order; `decision` (optional) receives which.
DartboardCalibration calibrateSingleCamera(const cv::Mat& frame, int cameraIndex, bool debug,
                                           orientation_decision::Decision* decision = nullptr);

}  // namespace geometry_calibration

namespace math {

// (columns / 2, rows / 2), integer division.
cv::Point calculateFrameCenter(const cv::Mat& frame);

}  // namespace math
