// Projection between the board plane and picture pixels through a homography and radial
// distortion, and the ring ellipses and wire points that follow from it.
#include "calibration/board_view.h"

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace board_view {
namespace {

constexpr int kUndistortSteps = 8;  // fixed-point steps of the distortion inverse

cv::Point2d applyHomography(const cv::Matx33d& h, const cv::Point2d& p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// Takes the undistorted point, so project can use it directly while unproject has to iterate. With
// k1 = -0.1, a point one unit from the centre gets the factor 0.9.
double distortionFactor(const BoardView& model, const cv::Point2d& undistorted) {
  const cv::Point2d d = (undistorted - model.center) / model.unit;
  return 1.0 + model.k1 * (d.x * d.x + d.y * d.y);
}

}  // namespace

cv::Point2d project(const BoardView& model, const cv::Point2d& boardMm) {
  const cv::Point2d u = applyHomography(model.homography, boardMm);
  return model.center + (u - model.center) * distortionFactor(model, u);
}

cv::Point2d unproject(const BoardView& model, const cv::Point2d& pixel) {
  cv::Point2d u = pixel;
  for (int i = 0; i < kUndistortSteps; ++i) {
    u = model.center + (pixel - model.center) * (1.0 / distortionFactor(model, u));
  }
  return applyHomography(model.homography.inv(), u);
}

// Samples the circle every 5 degrees; the fit is needed because radial distortion leaves the
// outline not exactly an ellipse.
cv::RotatedRect circleEllipse(const BoardView& model, double radiusMm) {
  std::vector<cv::Point2f> outline;
  for (int i = 0; i < kOutlinePoints; ++i) {
    const cv::Point2d p = project(model, dartboard::polarPointYDown(360.0 * i / kOutlinePoints, radiusMm));
    outline.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  return cv::fitEllipse(outline);
}

std::array<cv::Point2f, 20> wirePoints(const BoardView& model, double radiusMm) {
  std::array<cv::Point2f, 20> points;
  for (int k = 0; k < 20; ++k) {
    // The half segment moves from a segment's middle to its clockwise edge: k = 0 gives 9 degrees,
    // k = 19 gives 351.
    const cv::Point2d p = project(
        model, dartboard::polarPointYDown(
                   dartboard::kSegmentDegrees * k + dartboard::kSegmentDegrees / 2, radiusMm));
    points[k] = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  return points;
}

}  // namespace board_view
