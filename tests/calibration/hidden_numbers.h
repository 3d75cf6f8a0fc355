// A rendered board whose number ring is painted over in the ring's own black, for readers that
// must then give no answer.
#pragma once

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/camera_rig.h"

namespace hidden_numbers {

inline void paintOverNumberRing(cv::Mat& frame, const camera_rig::CameraModel& cam) {
  std::vector<cv::Point> outer, inner;
  for (int d = 0; d < 360; d += 2) {
    const double a = d * CV_PI / 180.0;
    outer.push_back(
        cv::Point(camera_rig::projectBoardPoint(cam, {245.0 * std::cos(a), 245.0 * std::sin(a)})));
    inner.push_back(
        cv::Point(camera_rig::projectBoardPoint(cam, {173.0 * std::cos(a), 173.0 * std::sin(a)})));
  }
  cv::Mat ring = cv::Mat::zeros(frame.size(), CV_8UC1);
  cv::fillPoly(ring, std::vector<std::vector<cv::Point>>{outer}, cv::Scalar(255));
  cv::fillPoly(ring, std::vector<std::vector<cv::Point>>{inner}, cv::Scalar(0));
  frame.setTo(cv::Scalar(32, 30, 30), ring);
}

}  // namespace hidden_numbers
