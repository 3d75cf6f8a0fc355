// Small geometric and picture helpers shared by the calibration stages.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace math {

// Point where the ray from origin at angle (radians, atan2 convention of image coordinates)
// leaves ellipse. A ray that misses the ellipse, or meets it only behind the origin, gives the
// point 0.9 times the larger semi-axis along the ray instead, so the call never fails.
cv::Point2f intersectRayWithEllipse(cv::Point2f origin, float angle, cv::RotatedRect ellipse);

// The calibration's bull centre as a sub-pixel point.
cv::Point2f bullPoint(const DartboardCalibration& calibration);

// The value at which the weights (pairs of value and weight) reach half their total; 0 for none.
double weightedMedian(std::vector<std::pair<double, double>> valueWeights);

// Elliptical structuring element of size x size pixels for morphology.
cv::Mat ellipseKernel(int size);

// 8-bit mask of the given size, 255 inside the ellipse (its outline included), 0 elsewhere.
cv::Mat filledEllipse(cv::Size size, const cv::RotatedRect& ellipse);

// Size of the point in the ellipse's own axes: 1 on the ellipse, below 1 inside (HUGE_VAL for an
// ellipse without area).
double ellipseRadius(cv::Point2f point, const cv::RotatedRect& ellipse);

// The ellipse as a conic matrix C, with p^T C p = 0 for its points p = (x, y, 1) and p^T C p < 0
// inside.
cv::Matx33d conicOf(const cv::RotatedRect& ellipse);

// Picture point of the common centre of two concentric board circles seen as the two ellipses:
// both circles share their centre's polar line (the plane's vanishing line), so the centre is a
// common eigenvector of the pair. False when no such point lies inside the inner ellipse.
bool concentricCentre(const cv::RotatedRect& inner, const cv::RotatedRect& outer,
                      cv::Point2d& centre);

}  // namespace math
