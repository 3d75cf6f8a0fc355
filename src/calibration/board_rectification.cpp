// Board-plane homography from the calibrated rings and wires, and the face-on picture it gives.
#include "calibration/board_rectification.h"

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "common/dartboard.h"

namespace board_rectification {

namespace {

const int kWires = dartboard::kSegmentCount;
const double kWireStepDeg = dartboard::kSegmentDegrees;
const dartboard::RingRadii& kRings = dartboard::kStandardRings;

struct Ring {
  cv::RotatedRect ellipse;
  double radiusMm;
};

bool hasArea(const cv::RotatedRect& ellipse) {
  return ellipse.size.width * ellipse.size.height > 0.0f;
}

// The rings whose ellipses were really measured (a derived inner double adds nothing).
std::vector<Ring> measuredRings(const ellipse_processing::EllipseBoundaryData& ellipses) {
  std::vector<Ring> rings{{ellipses.outerDouble, kRings.outerDouble}};
  if (ellipses.innerDoublePointCount > 0)
    rings.push_back({ellipses.innerDouble, kRings.innerDouble});
  if (ellipses.triplesValid) {
    rings.push_back({ellipses.outerTriple, kRings.outerTriple});
    rings.push_back({ellipses.innerTriple, kRings.innerTriple});
  }
  return rings;
}

// Entry i of both vectors is the same point; add keeps them in step, which the residual loop in
// fitBoardFrame relies on.
struct Correspondences {
  std::vector<cv::Point2f> board;
  std::vector<cv::Point2f> picture;
  void add(const cv::Point2d& boardMm, cv::Point2f picturePx) {
    board.emplace_back(static_cast<float>(boardMm.x), static_cast<float>(boardMm.y));
    picture.push_back(picturePx);
  }
};

// A line through the board centre is a line through the bull in the picture, so wire k meets
// every ring ellipse where the board's wire k meets that ring.
Correspondences wireRingCorrespondences(const DartboardCalibration& calibration) {
  Correspondences points;
  const cv::Point2f bull(calibration.bullCenter);
  points.add({0.0, 0.0}, bull);
  for (const Ring& ring : measuredRings(calibration.ellipses)) {
    if (!hasArea(ring.ellipse)) continue;
    for (int k = 0; k < kWires; ++k) {
      // The wire point gives only a direction from the bull, so one wire serves each ring. With
      // four rings and no misses this yields 1 + 4 x 20 = 81 pairs.
      const auto exit = rayExit(ring.ellipse, bull, calibration.wires.wirePoints[k]);
      if (exit) points.add(polarPoint(kWireStepDeg * k, ring.radiusMm), *exit);
    }
  }
  return points;
}

double meanRadiusPx(const cv::RotatedRect& ellipse) {
  return 0.25 * (ellipse.size.width + ellipse.size.height);
}

// Divides by the third coordinate because a homography fixes its result only up to scale; a point
// where that coordinate is zero has no finite image.
cv::Point2d apply(const cv::Matx33d& h, const cv::Point2d& p) {
  const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1.0);
  return {v[0] / v[2], v[1] / v[2]};
}

}  // namespace

cv::Point2d toPicture(const BoardFrame& frame, const cv::Point2d& boardMm) {
  return apply(frame.boardToPicture, boardMm);
}

cv::Point2d toBoard(const BoardFrame& frame, const cv::Point2d& picturePx) {
  return apply(frame.pictureToBoard, picturePx);
}

// Solves a quadratic for the distance s along the ray and takes the larger root, the far crossing.
// For a circle of radius 10, an origin 5 right of its centre and a ray to the right: qa = 0.01, qb
// = 0.1, qc = -0.75, discriminant 0.04, so s = 0.1 / 0.02 = 5 and the exit lies 10 from the
// centre.
std::optional<cv::Point2f> rayExit(const cv::RotatedRect& ellipse, cv::Point2f origin,
                                   cv::Point2f through) {
  const double a = 0.5 * ellipse.size.width;
  const double b = 0.5 * ellipse.size.height;
  const cv::Point2d direction(through.x - origin.x, through.y - origin.y);
  const double length = std::hypot(direction.x, direction.y);
  if (a <= 0.0 || b <= 0.0 || length == 0.0) return std::nullopt;
  // Into the ellipse's own axes, where it is (x/a)^2 + (y/b)^2 = 1.
  const double t = -ellipse.angle * CV_PI / 180.0;
  const auto turn = [t](cv::Point2d v) {
    return cv::Point2d(v.x * std::cos(t) - v.y * std::sin(t),
                       v.x * std::sin(t) + v.y * std::cos(t));
  };
  // d has unit length and turning keeps lengths, so s comes out in pixels and can be applied to
  // the unturned direction below.
  const cv::Point2d o = turn(cv::Point2d(origin.x - ellipse.center.x, origin.y - ellipse.center.y));
  const cv::Point2d d = turn(direction * (1.0 / length));
  const double qa = d.x * d.x / (a * a) + d.y * d.y / (b * b);
  const double qb = 2.0 * (o.x * d.x / (a * a) + o.y * d.y / (b * b));
  const double qc = o.x * o.x / (a * a) + o.y * o.y / (b * b) - 1.0;
  const double discriminant = qb * qb - 4.0 * qa * qc;
  if (discriminant < 0.0) return std::nullopt;
  const double s = (-qb + std::sqrt(discriminant)) / (2.0 * qa);
  // The larger root is not ahead of the origin, so the ellipse lies behind it or is only touched
  // at the origin itself.
  if (s <= 0.0) return std::nullopt;
  const cv::Point2d exit = cv::Point2d(origin) + direction * (s / length);
  return cv::Point2f(static_cast<float>(exit.x), static_cast<float>(exit.y));
}

BoardFrame fitBoardFrame(const DartboardCalibration& calibration, const FitParams& params) {
  BoardFrame frame;
  if (!calibration.ellipses.doublesValid || !calibration.wires.isValid) return frame;
  const Correspondences points = wireRingCorrespondences(calibration);
  if (points.board.size() < kWires) return frame;

  const double scale = meanRadiusPx(calibration.ellipses.outerDouble);
  const double limit = params.maxResidualFraction * scale;
  std::vector<uchar> inliers;
  // Fitted from board to picture so that RANSAC's threshold is in pixels: with a mean outer-double
  // radius of 300 px and the default fraction, limit is 3 px and a single point may miss by up to
  // 6 px.
  const cv::Mat h =
      cv::findHomography(points.board, points.picture, cv::RANSAC, 2.0 * limit, inliers);
  if (h.empty()) return frame;

  frame.boardToPicture = cv::Matx33d(h);
  double squares = 0.0;
  for (size_t i = 0; i < inliers.size(); ++i) {
    if (!inliers[i]) continue;
    const cv::Point2d p = apply(frame.boardToPicture, cv::Point2d(points.board[i]));
    const cv::Point2d e = p - cv::Point2d(points.picture[i]);
    squares += e.dot(e);
    ++frame.correspondences;
  }
  if (frame.correspondences == 0) return frame;
  frame.residualPx = std::sqrt(squares / frame.correspondences);
  frame.pictureToBoard = frame.boardToPicture.inv();
  const double share = static_cast<double>(frame.correspondences) / points.board.size();
  // The RMS covers the kept points only, so a fit that dropped most of them could still look
  // exact; the share rules that out. With 81 pairs and the default share, 41 inliers pass (0.506)
  // and 40 do not (0.494).
  frame.valid = share >= params.minInlierShare && frame.residualPx <= limit;
  return frame;
}

cv::Mat rectify(const cv::Mat& picture, const BoardFrame& frame, double radiusMm, double pxPerMm,
                cv::Mat* inside) {
  // An odd size puts the bull on a pixel: 170 mm at 2 px per mm gives 681 pixels and c = 340.
  const int size = 2 * static_cast<int>(std::ceil(radiusMm * pxPerMm)) + 1;
  const double c = 0.5 * (size - 1);
  // Rectified pixel -> board mm -> picture px.
  const cv::Matx33d rectifiedToBoard(1.0 / pxPerMm, 0.0, -c / pxPerMm, 0.0, -1.0 / pxPerMm,
                                     c / pxPerMm, 0.0, 0.0, 1.0);
  const cv::Matx33d rectifiedToPicture = frame.boardToPicture * rectifiedToBoard;
  cv::Mat result;
  // The matrix already runs from result to source, which WARP_INVERSE_MAP tells OpenCV; without
  // the flag it would be inverted first.
  cv::warpPerspective(picture, result, cv::Mat(rectifiedToPicture), cv::Size(size, size),
                      cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                      cv::Scalar::all(0));
  if (inside) {
    const cv::Mat full(picture.size(), CV_8UC1, cv::Scalar(255));
    // Nearest neighbour keeps the mask at 0 or 255, with no blended values along the picture's
    // edge.
    cv::warpPerspective(full, *inside, cv::Mat(rectifiedToPicture), cv::Size(size, size),
                        cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                        cv::Scalar(0));
  }
  return result;
}

}  // namespace board_rectification
