// Small geometric helpers shared by the calibration stages.
#include "calibration/math_utils.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace math {

namespace {

cv::Point2f rotate(cv::Point2f v, float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

}  // namespace

cv::Point2f intersectRayWithEllipse(cv::Point2f origin, float angle, cv::RotatedRect ellipse) {
  const cv::Point2f direction(std::cos(angle), std::sin(angle));
  const float a = ellipse.size.width / 2.0f;
  const float b = ellipse.size.height / 2.0f;
  const float phi = static_cast<float>(CV_PI) * ellipse.angle / 180.0f;
  const cv::Point2f fallback = origin + direction * (0.9f * std::max(a, b));

  // Work in the ellipse's own axes, where it is x^2/a^2 + y^2/b^2 = 1.
  const cv::Point2f p = rotate(origin - ellipse.center, -phi);
  const cv::Point2f d = rotate(direction, -phi);
  const float qa = d.x * d.x / (a * a) + d.y * d.y / (b * b);
  const float qb = 2.0f * (p.x * d.x / (a * a) + p.y * d.y / (b * b));
  const float qc = p.x * p.x / (a * a) + p.y * p.y / (b * b) - 1.0f;

  const float discriminant = qb * qb - 4.0f * qa * qc;
  if (discriminant < 0.0f) return fallback;
  const float root = std::sqrt(discriminant);
  const float t1 = (root - qb) / (2.0f * qa);
  const float t2 = (-qb - root) / (2.0f * qa);
  const float t = t1 > 0.0f ? t1 : t2;
  if (t <= 0.0f) return fallback;

  return rotate(p + d * t, phi) + ellipse.center;
}

cv::Point2f bullPoint(const DartboardCalibration& calibration) {
  return cv::Point2f(static_cast<float>(calibration.bullCenter.x),
                     static_cast<float>(calibration.bullCenter.y));
}

cv::Mat ellipseKernel(int size) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size));
}

}  // namespace math
