// Calibration driver: runs the board-analysis stages over one averaged frame per camera and
// collects what they find into one calibration record per camera.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "detector/dartboard_calibration.h"

namespace geometry_calibration {

// One record per non-empty frame, in frame order. `width` and `height` are not used.
std::vector<DartboardCalibration> calibrateMultipleCameras(const std::vector<cv::Mat>& frames,
                                                           bool debug, int width, int height);

// Every stage runs even when an earlier one failed; the validity flags tell what was found.
DartboardCalibration calibrateSingleCamera(const cv::Mat& frame, int cameraIndex, bool debug);

}  // namespace geometry_calibration

namespace math {

// (columns / 2, rows / 2), integer division.
cv::Point calculateFrameCenter(const cv::Mat& frame);

}  // namespace math
