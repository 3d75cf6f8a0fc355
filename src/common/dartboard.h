// The standard steel-tip dartboard: ring radii, the order of the segment numbers, the width of a
// segment, the polar frame of board points and the score of a board point. The one home of these
// facts for calibration, scoring, drawing, the dashboard, the simulator and the tools.
#pragma once

#include <array>
#include <string>

#include <opencv2/core.hpp>

namespace dartboard {

// Radii of the ring edges, mm, from the bull outwards. The standard set is a tournament board's.
struct RingRadii {
  double bullseye = 6.35;      // edge of the 50-point bull
  double outerBull = 15.9;     // edge of the 25-point ring
  double innerTriple = 99.0;   // inner edge of the treble ring
  double outerTriple = 107.0;  // outer edge of the treble ring
  double innerDouble = 162.0;  // inner edge of the double ring
  double outerDouble = 170.0;  // outer edge of the double ring: the edge of the scoring area
};

inline constexpr RingRadii kStandardRings{};

// An inexpensive printed board as measured on a photo of one: treble and double rings narrower
// and the treble ring nearer the bull.
inline constexpr RingRadii kBudgetRings{6.0, 13.0, 91.0, 97.0, 164.0, 170.0};

// Number of segments (and of wires) around the board.
constexpr int kSegmentCount = 20;

// Board numbers clockwise from the top of a board that hangs upright.
inline constexpr std::array<int, kSegmentCount> kSegmentNumbers = {
    20, 1, 18, 4, 13, 6, 10, 15, 2, 17, 3, 19, 7, 16, 8, 11, 14, 9, 12, 5};

// Angle of one segment, degrees.
constexpr double kSegmentDegrees = 360.0 / kSegmentCount;

// Board points are millimetres from the bull, x to the right as seen from the front. Board
// angles are degrees clockwise from the top (the middle of segment 20 on an upright board).
// y points up; only the board view (calibration) keeps y down, as picture rows run.

// Board point (y up) at a board angle and a radius.
cv::Point2d polarPoint(double clockwiseDeg, double radiusMm);

// Board point with y down at a board angle and a radius.
cv::Point2d polarPointYDown(double clockwiseDeg, double radiusMm);

// Board angle of a point (y up), degrees in [0, 360).
double clockwiseAngleDeg(const cv::Point2d& boardMm);

// Index into kSegmentNumbers of the segment under a point (y up) of a board turned clockwise by
// rotationDeg degrees.
int segmentIndexAt(const cv::Point2d& boardMm, double rotationDeg);

// Board angle (board turned clockwise by rotationDeg) of wire k, k = 0..19; wire 0 is where
// segment 20 begins, the others follow clockwise.
double wireAngleDeg(int wireIndex, double rotationDeg);

// Score text of a point (y up): "S20", "D16", "T5", "BULL" (bullseye), "OUTER" (outer bull) or
// "MISS" (outside the outer double ring). rotationDeg turns the board clockwise.
std::string scoreText(const cv::Point2d& boardMm, double rotationDeg,
                      const RingRadii& rings = kStandardRings);

}  // namespace dartboard
