// Reads which way the board is turned from the shapes of its numbers: for every turn the board
// could have, each sector's number is cut out the way it stands and compared with the number
// that turn puts there. Works on wire numbers and on numbers printed on the board face.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"

namespace number_shapes {

struct ShapeParams {
  double numberRadiiMm[3] = {188.0, 200.0, 212.0};  // radii tried for the numbers' middle, mm
  double digitHeightsMm[2] = {17.0, 23.0};          // digit heights tried, mm
  int digitPx = 16;                                 // digit height in the cut-out pictures, px
  double patchWidth = 2.6;                          // cut-out width, digit heights
  double patchHeight = 1.7;                         // cut-out height, digit heights
  double strokeShare = 0.12;                        // stroke of the drawn numbers, digit heights
  double maxShift = 0.35;   // how far a number may sit from the cut-out's middle, digit heights
  double blurShare = 0.15;  // blur of cut-outs and drawn numbers, digit heights
  int minSectors = 8;       // sectors whose number lies in the picture, needed for an answer
  // Acceptance, from impostors. Mirrored pictures (where no turn is right) of 36 rendered views
  // (4 realistic rigs and 2 presets, 2 turns, 3 cameras) and of 4 real photos reached scores up
  // to 0.77 and leads up to 0.50, as high as right readings of real wire numbers (0.69, 0.46),
  // so a reading must also beat the mirrored picture, which no mirrored picture can. Wrong best
  // turns of real boards led by 0.13 at most.
  double minBestScore = 0.5;        // least mean standardised likeness of the best turn
  double acceptMargin = 0.3;        // least lead of the best turn over the next dark one
  double minMirrorContrast = 0.05;  // least lead of the best turn over the mirrored picture's best
};

// Candidate k: segment 20 is sector k (between calibrated wires k and k + 1). Only sectors k
// with k % 2 == darkParity (the dark ones, from the bed colours) are candidates; without a
// parity (-1) there is no answer.
number_reading::Reading readOrientation(const cv::Mat& frame,
                                        const board_rectification::BoardFrame& boardFrame,
                                        int darkParity, const ShapeParams& params = {});

// Debug picture: for the reading's best turn, each sector's cut-out (top row) over the number
// that turn puts there (bottom row), in the stance and band the reading used.
cv::Mat drawCutOuts(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                    const number_reading::Reading& reading, const ShapeParams& params = {});

}  // namespace number_shapes
