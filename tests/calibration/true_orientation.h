// The right answer of orientation on a rendered view: the calibrated wire nearest the board's
// true segment-20 wire, compared by direction from each one's own bull.
#pragma once

#include <cmath>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace true_orientation {

inline double pictureAngleDeg(cv::Point2f p, cv::Point2f c) {
  return std::atan2(p.y - c.y, p.x - c.x) * 180.0 / CV_PI;
}

inline int nearestWire(const DartboardCalibration& record, const camera_rig::CameraModel& camera) {
  const double target = pictureAngleDeg(cv::Point2f(ground_truth::wireOuterEnds(camera).front()),
                                        cv::Point2f(ground_truth::bullPixel(camera)));
  int best = 0;
  double bestGap = 360.0;
  for (int k = 0; k < 20; ++k) {
    const double gap = std::abs(std::remainder(
        pictureAngleDeg(record.wires.wirePoints[k], cv::Point2f(record.bullCenter)) - target,
        360.0));
    if (gap < bestGap) {
      bestGap = gap;
      best = k;
    }
  }
  return best;
}

}  // namespace true_orientation
