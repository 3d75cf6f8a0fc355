// Two cameras' sights of one dart crossed on the board: each camera's dart line (from its body's
// centre through its point end) mapped onto the board plane runs through the tip, wherever along
// the dart that camera's tip search stopped, so two such lines cross at the tip.
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace tip_crossing {

// One camera's sight of the newest dart.
struct DartSight {
  const DartboardCalibration& calibration;  // that camera's calibration record
  cv::Point2f tip;                          // the tip it found, frame px
  cv::Point2f center;                       // centroid of the dart's largest piece, frame px
};

struct CrossingParams {
  // Least angle between the two board lines, degrees: where they run nearly alike, a small
  // error across them moves the crossing far along them.
  double minAngleDeg = 10.0;
  // Farthest the crossing may lie from either camera's own tip on the board, mm: a tip search
  // that lost a dart's point and barrel (about 60 mm) stopped that far up the dart, which a
  // camera 60 degrees off the board's axis sees that far times tan 60 degrees along the board.
  double maxShiftMm = 100.0;
};

// Board point (mm from the bull, x right, y up) where the two sights' dart lines cross, on the
// point side of both darts' centres; empty when a record cannot map, the lines cross too flat,
// behind a dart's centre or too far from a camera's own tip.
std::optional<cv::Point2d> crossedTipMm(const DartSight& first, const DartSight& second,
                                        const CrossingParams& params);

}  // namespace tip_crossing
