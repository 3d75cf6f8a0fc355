// Where on the board a camera pixel lies, in millimetres from the bull, and back, from that
// camera's calibration record (bull, the twenty wires on the outer double ring, segment 20's wire).
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace board_position {

// Board point under the pixel: mm from the bull, x to the right and y up on a board hung with 20
// at the top (the simulator's truth uses the same axes). Empty when the record has no doubles
// ring, fewer than twenty wires or no segment-20 wire. Lens distortion is not undone, so points
// far from the wires' ring may be off by a few mm.
std::optional<cv::Point2d> boardPointMm(const DartboardCalibration& calibration, cv::Point2f pixel);

// Picture pixel of a board point (mm, axes as above) by the same mapping; empty when the record
// cannot map.
std::optional<cv::Point2f> pixelOfBoardPointMm(const DartboardCalibration& calibration,
                                               cv::Point2d boardMm);

}  // namespace board_position
