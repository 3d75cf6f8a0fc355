// The standard steel-tip dartboard: ring radii, the order of the segment numbers and the width of
// a segment. The one home of these facts for calibration, scoring, drawing, the dashboard and the
// simulator.
#pragma once

#include <array>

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

// Number of segments (and of wires) around the board.
constexpr int kSegmentCount = 20;

// Board numbers clockwise from the top of a board that hangs upright.
inline constexpr std::array<int, kSegmentCount> kSegmentNumbers = {
    20, 1, 18, 4, 13, 6, 10, 15, 2, 17, 3, 19, 7, 16, 8, 11, 14, 9, 12, 5};

// Angle of one segment, degrees.
constexpr double kSegmentDegrees = 360.0 / kSegmentCount;

}  // namespace dartboard
