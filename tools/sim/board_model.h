// The simulator's boards (tournament and budget) in millimetres: how far the numbers and the
// surround reach, the board styles, and the distance of a point to the nearest wire. Rings,
// segments, the polar frame and scoring are common/dartboard.h's.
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

// One make of board as the simulator draws it.
struct BoardDimensions {
  dartboard::RingRadii rings;  // ring radii, mm
  double numberRing;           // outer edge of the black ring or board face that carries the
                               // numbers, mm
};

// A tournament board.
constexpr BoardDimensions kStandardBoard{dartboard::kStandardRings, kNumberRingRadius};
// An inexpensive printed board; its numbers are printed on the black face out to 225 mm.
constexpr BoardDimensions kBudgetBoard{dartboard::kBudgetRings, 225.0};

// Names of the board styles, "standard" first.
std::vector<std::string> boardStyles();

// Dimensions of a board style; throws std::invalid_argument for an unknown name.
const BoardDimensions& boardDimensions(const std::string& style);

// The six ring boundary radii, innermost first, millimetres.
std::array<double, 6> ringBoundaryRadii(const BoardDimensions& board = kStandardBoard);

// Rotates a point clockwise (as seen from the front) about the bull by angleDeg degrees.
cv::Point2d rotateClockwise(const cv::Point2d& pointMm, double angleDeg);

// Distance in mm from a point to the nearest wire or ring boundary (radial wires counted only
// between the outer bull and the outer double ring, where they exist).
double distanceToNearestWire(const cv::Point2d& pointMm, double rotationDeg,
                             const BoardDimensions& board = kStandardBoard);

}  // namespace board_model
