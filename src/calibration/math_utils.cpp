// Small geometric helpers shared by the calibration stages.
#include "calibration/math_utils.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace math {

namespace {

// Answers questions about rotated ellipses by moving points into the ellipse's own axes, where its
// equation has no cross term, and back when a picture point is wanted. Angles come in two units:
// cv::RotatedRect holds degrees, which are turned into radians before use, while ray angles arrive
// in radians. The centre search builds on the conic matrices. The remaining helpers make masks,
// kernels and a weighted median, without shared state.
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
  // t1 is the larger root, so a ray starting outside gets the far crossing. With a circle of
  // radius 10 and an origin 20 before its centre, the roots are 30 and 10, and 30 is taken.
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

cv::Mat filledEllipse(cv::Size size, const cv::RotatedRect& ellipse) {
  cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
  cv::ellipse(mask, ellipse, cv::Scalar(255), -1, cv::LINE_8);
  return mask;
}

double ellipseRadius(cv::Point2f point, const cv::RotatedRect& ellipse) {
  const double a = 0.5 * ellipse.size.width;
  const double b = 0.5 * ellipse.size.height;
  if (a <= 0.0 || b <= 0.0) return HUGE_VAL;
  const double t = -ellipse.angle * CV_PI / 180.0;
  const double dx = point.x - ellipse.center.x;
  const double dy = point.y - ellipse.center.y;
  const double x = dx * std::cos(t) - dy * std::sin(t);
  const double y = dx * std::sin(t) + dy * std::cos(t);
  return std::sqrt(x * x / (a * a) + y * y / (b * b));
}

cv::Matx33d conicOf(const cv::RotatedRect& e) {
  const double a = e.size.width / 2.0, b = e.size.height / 2.0;
  const double t = e.angle * CV_PI / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  const cv::Matx22d rot(c, -s, s, c);
  const cv::Matx22d m = rot * cv::Matx22d(1 / (a * a), 0, 0, 1 / (b * b)) * rot.t();
  const cv::Vec2d mc = m * cv::Vec2d(e.center.x, e.center.y);
  // Expanding (p - c)^T m (p - c) - 1 gives -m c for the last row and column and c^T m c - 1 for
  // the corner.
  const double k = e.center.x * mc[0] + e.center.y * mc[1] - 1.0;
  return cv::Matx33d(m(0, 0), m(0, 1), -mc[0], m(1, 0), m(1, 1), -mc[1], -mc[0], -mc[1], k);
}

bool concentricCentre(const cv::RotatedRect& inner, const cv::RotatedRect& outer,
                      cv::Point2d& centre) {
  const cv::Matx33d a = conicOf(inner), b = conicOf(outer);
  if (std::abs(cv::determinant(b)) < 1e-300) return false;
  cv::Mat values, vectors;
  cv::eigenNonSymmetric(cv::Mat(b.inv() * a), values, vectors);
  const double innerSize = std::min(inner.size.width, inner.size.height) / 2.0;
  bool found = false;
  double bestDepth = 0.0;
  for (int i = 0; i < vectors.rows; ++i) {
    // OpenCV returns the eigenvectors as rows, defined up to scale, so dividing by the third
    // component yields picture coordinates; a third component near zero is a point at infinity.
    const cv::Vec3d v(vectors.at<double>(i, 0), vectors.at<double>(i, 1), vectors.at<double>(i, 2));
    if (std::abs(v[2]) < 1e-12) continue;
    const cv::Vec3d p = v / v[2];
    const double depth = -(p.t() * a * p)[0];  // positive inside the inner ellipse
    const cv::Point2d candidate(p[0], p[1]);
    const cv::Point2d offset = candidate - cv::Point2d(inner.center);
    // Depth is 1 at the inner ellipse's centre and 0 on its outline, so the deepest candidate
    // wins, and centre stays untouched when none qualifies.
    if (depth > bestDepth && std::hypot(offset.x, offset.y) < innerSize) {
      bestDepth = depth;
      centre = candidate;
      found = true;
    }
  }
  return found;
}

double weightedMedian(std::vector<std::pair<double, double>> valueWeights) {
  std::sort(valueWeights.begin(), valueWeights.end());
  double total = 0.0;
  for (const auto& vw : valueWeights) total += vw.second;
  double running = 0.0;
  for (const auto& vw : valueWeights) {
    running += vw.second;
    // Pairs are in value order here, so for (100, 1), (200, 5), (210, 2) the running weight goes
    // 1, 6 and passes half of 8 at 200. An exact tie gives the lower value.
    if (running >= 0.5 * total) return vw.first;
  }
  return 0.0;
}

}  // namespace math
