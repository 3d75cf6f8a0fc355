// Geometry of steel-tip dartboards (tournament and budget) in millimetres: rings, segment order and the score
// of a point. Board points use x right, y up as seen from the front, origin at the bull.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/dartboard.h"

namespace board_model {

// Ring radii of a tournament board from the board centre, millimetres.
constexpr double kBullseyeRadius = dartboard::kStandardRings.bullseye;
constexpr double kOuterBullRadius = dartboard::kStandardRings.outerBull;
constexpr double kInnerTrebleRadius = dartboard::kStandardRings.innerTriple;
constexpr double kOuterTrebleRadius = dartboard::kStandardRings.outerTriple;
constexpr double kInnerDoubleRadius = dartboard::kStandardRings.innerDouble;
constexpr double kOuterDoubleRadius = dartboard::kStandardRings.outerDouble;
// Outer edge of the black number ring, millimetres.
constexpr double kNumberRingRadius = 1.4 * kOuterDoubleRadius;
// Outer edge of the surround that frames the board on the wall, millimetres.
constexpr double kSurroundRadius = 330.0;
using dartboard::kSegmentDegrees;

// Ring radii of one make of board, millimetres from the bull.
struct BoardDimensions {
  double bullseye;     // outer edge of the bullseye
  double outerBull;    // outer edge of the outer bull (25 ring)
  double innerTreble;  // inner edge of the treble ring
  double outerTreble;  // outer edge of the treble ring
  double innerDouble;  // inner edge of the double ring
  double outerDouble;  // outer edge of the double ring, where the scoring area ends
  double numberRing;   // outer edge of the black ring or board face that carries the numbers
};

// A tournament board (the radii above).
constexpr BoardDimensions kStandardBoard{kBullseyeRadius,    kOuterBullRadius,   kInnerTrebleRadius,
                                         kOuterTrebleRadius, kInnerDoubleRadius, kOuterDoubleRadius,
                                         kNumberRingRadius};
// An inexpensive printed board as measured on a photo of one: treble and double rings narrower
// and the treble ring nearer the bull; the numbers are printed on the black face out to 225 mm.
constexpr BoardDimensions kBudgetBoard{6.0, 13.0, 91.0, 97.0, 164.0, 170.0, 225.0};

// Names of the board styles, "standard" first.
std::vector<std::string> boardStyles();

// Dimensions of a board style; throws std::invalid_argument for an unknown name.
const BoardDimensions& boardDimensions(const std::string& style);

// The six ring boundary radii, innermost first, millimetres.
std::array<double, 6> ringBoundaryRadii(const BoardDimensions& board = kStandardBoard);

// Clockwise angle from the top, degrees in [0, 360), of a board point (x right, y up).
double clockwiseAngleFromTop(const cv::Point2d& pointMm);

// Rotates a point clockwise (as seen from the front) about the bull by angleDeg degrees.
cv::Point2d rotateClockwise(const cv::Point2d& pointMm, double angleDeg);

// Board point at a clockwise angle from the top (degrees) and a radius (mm).
cv::Point2d polarPoint(double clockwiseDeg, double radiusMm);

// Index into kSegmentOrder of the segment under a point of the board turned clockwise by
// rotationDeg degrees.
int segmentIndexAt(const cv::Point2d& pointMm, double rotationDeg);

// Score text of a point: "S20", "D16", "T5", "BULL" (bullseye), "OUTER" (outer bull) or
// "MISS" (outside the outer double ring). rotationDeg turns the board clockwise.
std::string scoreText(const cv::Point2d& pointMm, double rotationDeg,
                      const BoardDimensions& board = kStandardBoard);

// Distance in mm from a point to the nearest wire or ring boundary (radial wires counted only
// between the outer bull and the outer double ring, where they exist).
double distanceToNearestWire(const cv::Point2d& pointMm, double rotationDeg,
                             const BoardDimensions& board = kStandardBoard);

// Clockwise angle from the top (degrees, board turned by rotationDeg) of wire k, k = 0..19;
// wire 0 is where segment 20 begins, the others follow clockwise.
double wireAngleDeg(int wireIndex, double rotationDeg);

}  // namespace board_model
