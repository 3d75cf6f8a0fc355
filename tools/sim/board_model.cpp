// The simulator's boards: board styles, ring boundaries and the distance to the nearest wire.
#include "sim/board_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace board_model {

namespace {

double wrapDegrees(double deg) {
  // fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330.
  double wrapped = std::fmod(deg, 360.0);
  return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

// Signed angular distance between two angles, degrees in [-180, 180).
double angleDifference(double a, double b) { return wrapDegrees(a - b + 180.0) - 180.0; }

}  // namespace

std::vector<std::string> boardStyles() { return {"standard", "budget"}; }

// The reference is to a namespace constant, so callers may keep it.
const BoardDimensions& boardDimensions(const std::string& style) {
  if (style == "standard") return kStandardBoard;
  if (style == "budget") return kBudgetBoard;
  throw std::invalid_argument("unknown board style: " + style);
}

std::array<double, 6> ringBoundaryRadii(const BoardDimensions& board) {
  const dartboard::RingRadii& r = board.rings;
  return {r.bullseye, r.outerBull, r.innerTriple, r.outerTriple, r.innerDouble, r.outerDouble};
}

cv::Point2d rotateClockwise(const cv::Point2d& pointMm, double angleDeg) {
  double a = angleDeg * CV_PI / 180.0;
  // With x right and y up, 90 degrees takes (0, 1) to (1, 0).
  return {pointMm.x * std::cos(a) + pointMm.y * std::sin(a),
          -pointMm.x * std::sin(a) + pointMm.y * std::cos(a)};
}

double distanceToNearestWire(const cv::Point2d& pointMm, double rotationDeg,
                             const BoardDimensions& board) {
  double r = std::hypot(pointMm.x, pointMm.y);
  double nearest = 1e9;
  // Rings are full circles, so only the radius matters; at the bull itself r is 0 and the bullseye
  // ring is nearest.
  for (double ring : ringBoundaryRadii(board)) nearest = std::min(nearest, std::abs(r - ring));
  double angle = dartboard::clockwiseAngleDeg(pointMm);
  for (int k = 0; k < 20; ++k) {
    // Wrapping keeps neighbours across zero close: 359 against 9 gives -10, not 350.
    double delta = angleDifference(angle, dartboard::wireAngleDeg(k, rotationDeg)) * CV_PI / 180.0;
    // From a quarter turn on, the point no longer projects onto the wire's outward side.
    if (std::abs(delta) >= CV_PI / 2) continue;
    // Perpendicular distance to the wire's line, or to its nearest end outside its span.
    double along = r * std::cos(delta);
    double across = std::abs(r * std::sin(delta));
    // A point 3 mm beside the line and 4 mm short of the wire's inner end is 5 mm away.
    if (along < board.rings.outerBull) across = std::hypot(across, board.rings.outerBull - along);
    if (along > board.rings.outerDouble) across = std::hypot(across, along - board.rings.outerDouble);
    nearest = std::min(nearest, across);
  }
  return nearest;
}

}  // namespace board_model
