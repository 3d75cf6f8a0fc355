// Small geometric and picture helpers shared by the calibration stages.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace math {

// Point where the ray from origin at angle (radians, atan2 convention of image coordinates)
// leaves ellipse. A ray that misses the ellipse, or meets it only behind the origin, gives the
// point 0.9 times the larger semi-axis along the ray instead, so the call never fails.
cv::Point2f intersectRayWithEllipse(cv::Point2f origin, float angle, cv::RotatedRect ellipse);

// The calibration's bull centre as a sub-pixel point.
cv::Point2f bullPoint(const DartboardCalibration& calibration);

// Elliptical structuring element of size x size pixels for morphology.
cv::Mat ellipseKernel(int size);

}  // namespace math
