// Reads which way the board is turned from the shapes of its numbers: for every turn the board
// could have, each sector's number is cut out upright and compared with the number that turn
// puts there. Works on wire numbers and on numbers printed on the board face, whatever their ink.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"

namespace number_shapes {

struct ShapeParams {
  double numberRadiiMm[3] = {188.0, 200.0, 212.0};  // radii tried for the numbers' middle, mm
  double digitHeightsMm[2] = {17.0, 23.0};          // digit heights tried, mm
  int digitPx = 16;                 // digit height in the cut-out pictures, px
  double patchWidth = 2.6;          // cut-out width, digit heights
  double patchHeight = 1.7;         // cut-out height, digit heights
  double strokeShare = 0.12;        // stroke of the drawn numbers, digit heights
  double maxShift = 0.35;           // how far a number may sit from the cut-out's middle, digit heights
  double blurShare = 0.15;          // blur of cut-outs and drawn numbers, digit heights
  int minSectors = 8;               // sectors whose number lies in the picture, needed for an answer
  // Acceptance, from the wrong turns of simulated rigs and real photos (see the README's table):
  // both limits must hold.
  double minBestScore = 0.35;       // least mean agreement of the best turn, -1..1
  double acceptMargin = 0.12;       // least lead of the best turn over the next dark one
};

// Candidate k: segment 20 is sector k (between calibrated wires k and k + 1). Only sectors k
// with k % 2 == darkParity (the dark ones, from the bed colours) are candidates; without a
// parity (-1) there is no answer.
number_reading::Reading readOrientation(const cv::Mat& frame,
                                        const board_rectification::BoardFrame& boardFrame,
                                        int darkParity, const ShapeParams& params = {});

}  // namespace number_shapes
