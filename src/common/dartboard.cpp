// The board's polar frame, segment lookup and the score of a board point.
#include "common/dartboard.h"

#include <cmath>

namespace dartboard {

namespace {

double wrapDegrees(double deg) {
  double wrapped = std::fmod(deg, 360.0);
  return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

}  // namespace

cv::Point2d polarPoint(double clockwiseDeg, double radiusMm) {
  const double a = clockwiseDeg * CV_PI / 180.0;
  return {radiusMm * std::sin(a), radiusMm * std::cos(a)};
}

cv::Point2d polarPointYDown(double clockwiseDeg, double radiusMm) {
  const double a = clockwiseDeg * CV_PI / 180.0;
  return {radiusMm * std::sin(a), -radiusMm * std::cos(a)};
}

double clockwiseAngleDeg(const cv::Point2d& boardMm) {
  return wrapDegrees(std::atan2(boardMm.x, boardMm.y) * 180.0 / CV_PI);
}

int segmentIndexAt(const cv::Point2d& boardMm, double rotationDeg) {
  const double boardAngle = wrapDegrees(clockwiseAngleDeg(boardMm) - rotationDeg);
  return static_cast<int>(
             std::floor(wrapDegrees(boardAngle + kSegmentDegrees / 2) / kSegmentDegrees)) %
         kSegmentCount;
}

double wireAngleDeg(int wireIndex, double rotationDeg) {
  return wrapDegrees(-kSegmentDegrees / 2 + kSegmentDegrees * wireIndex + rotationDeg);
}

std::string scoreText(const cv::Point2d& boardMm, double rotationDeg, const RingRadii& rings) {
  const double r = std::hypot(boardMm.x, boardMm.y);
  if (r <= rings.bullseye) return "BULL";
  if (r <= rings.outerBull) return "OUTER";
  if (r > rings.outerDouble) return "MISS";
  const std::string number = std::to_string(kSegmentNumbers[segmentIndexAt(boardMm, rotationDeg)]);
  if (r >= rings.innerDouble) return "D" + number;
  if (r >= rings.innerTriple && r <= rings.outerTriple) return "T" + number;
  return "S" + number;
}

}  // namespace dartboard
