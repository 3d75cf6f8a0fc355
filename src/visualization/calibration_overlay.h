// Draws one camera's calibration over its calibration frame so a person can judge it at a glance.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace dartboard_visualization {

// Returns a new picture; `frame` is left unchanged. `showText` adds the result panel and legend.
cv::Mat drawCalibrationOverlay(const cv::Mat& frame, const DartboardCalibration& calibration,
                               bool showText);

}  // namespace dartboard_visualization
