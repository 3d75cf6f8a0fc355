// Dartboard geometry and scoring for the simulator's ground truth.
#include "sim/board_model.h"

#include <cmath>
#include <stdexcept>

namespace board_model {

namespace {

constexpr double kPi = 3.14159265358979323846;

double wrapDegrees(double deg) {
  double wrapped = std::fmod(deg, 360.0);
  return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

// Signed angular distance between two angles, degrees in [-180, 180).
double angleDifference(double a, double b) { return wrapDegrees(a - b + 180.0) - 180.0; }

}  // namespace

std::vector<std::string> boardStyles() { return {"standard", "budget"}; }

const BoardDimensions& boardDimensions(const std::string& style) {
  if (style == "standard") return kStandardBoard;
  if (style == "budget") return kBudgetBoard;
  throw std::invalid_argument("unknown board style: " + style);
}

std::array<double, 6> ringBoundaryRadii(const BoardDimensions& board) {
  return {board.bullseye,    board.outerBull,   board.innerTreble,
          board.outerTreble, board.innerDouble, board.outerDouble};
}

double clockwiseAngleFromTop(const cv::Point2d& pointMm) {
  return wrapDegrees(std::atan2(pointMm.x, pointMm.y) * 180.0 / kPi);
}

cv::Point2d rotateClockwise(const cv::Point2d& pointMm, double angleDeg) {
  double a = angleDeg * kPi / 180.0;
  return {pointMm.x * std::cos(a) + pointMm.y * std::sin(a),
          -pointMm.x * std::sin(a) + pointMm.y * std::cos(a)};
}

cv::Point2d polarPoint(double clockwiseDeg, double radiusMm) {
  double a = clockwiseDeg * kPi / 180.0;
  return {radiusMm * std::sin(a), radiusMm * std::cos(a)};
}

int segmentIndexAt(const cv::Point2d& pointMm, double rotationDeg) {
  double boardAngle = wrapDegrees(clockwiseAngleFromTop(pointMm) - rotationDeg);
  return static_cast<int>(
             std::floor(wrapDegrees(boardAngle + kSegmentDegrees / 2) / kSegmentDegrees)) %
         20;
}

std::string scoreText(const cv::Point2d& pointMm, double rotationDeg,
                      const BoardDimensions& board) {
  double r = std::hypot(pointMm.x, pointMm.y);
  if (r <= board.bullseye) return "BULL";
  if (r <= board.outerBull) return "OUTER";
  if (r > board.outerDouble) return "MISS";
  std::string number =
      std::to_string(dartboard::kSegmentNumbers[segmentIndexAt(pointMm, rotationDeg)]);
  if (r >= board.innerDouble) return "D" + number;
  if (r >= board.innerTreble && r <= board.outerTreble) return "T" + number;
  return "S" + number;
}

double wireAngleDeg(int wireIndex, double rotationDeg) {
  return wrapDegrees(-kSegmentDegrees / 2 + kSegmentDegrees * wireIndex + rotationDeg);
}

double distanceToNearestWire(const cv::Point2d& pointMm, double rotationDeg,
                             const BoardDimensions& board) {
  double r = std::hypot(pointMm.x, pointMm.y);
  double nearest = 1e9;
  for (double ring : ringBoundaryRadii(board)) nearest = std::min(nearest, std::abs(r - ring));
  double angle = clockwiseAngleFromTop(pointMm);
  for (int k = 0; k < 20; ++k) {
    double delta = angleDifference(angle, wireAngleDeg(k, rotationDeg)) * kPi / 180.0;
    if (std::abs(delta) >= kPi / 2) continue;
    // Perpendicular distance to the wire's line, or to its nearest end outside its span.
    double along = r * std::cos(delta);
    double across = std::abs(r * std::sin(delta));
    if (along < board.outerBull) across = std::hypot(across, board.outerBull - along);
    if (along > board.outerDouble) across = std::hypot(across, along - board.outerDouble);
    nearest = std::min(nearest, across);
  }
  return nearest;
}

}  // namespace board_model
