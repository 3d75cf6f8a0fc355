// Board finder: locates the board in a calibration picture wherever it sits, however large, and
// fits a board model (homography, lens distortion, ring radii) to the picture's colours.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_guesses.h"
#include "calibration/board_view.h"

namespace board_finder {

struct FinderParams {
  board_guesses::GuessParams guesses;  // first guesses of where the board is
  // Least spread between a ring pixel's brightest and darkest channel, grey levels, tried in
  // turn until a board is found: dim light and strong compression leave a dark green ring less
  // vivid, while the strictest level keeps warm-lit black beds from passing for red.
  std::vector<int> ringChromaLevels = {40, 30, 22};
  double whiteShare = 0.03;  // brightest share of the picture taken for white (cream beds, numbers)
  double maxWhiteGain = 1.4;    // strongest white-balance gain of a channel (or its inverse)
  double minGuessScale = 0.85;  // smallest size tried for a guess, times its own
  double maxGuessScale = 1.15;  // largest size tried for a guess, times its own
  double phaseStepDeg = 0.5;    // step of the search for the board's turn, degrees
  double coarseBlurPx = 2.5;    // colour evidence blur of the first fit, px
  double fineBlurPx = 1.0;      // colour evidence blur of the final fits, px
  double coarseStepPx = 4.0;    // first simplex step of the control points, px
  double fineStepPx = 1.5;      // simplex step of the control points in the final fits, px
  double k1Step = 0.08;         // simplex step of the distortion term
  double maxAbsK1 = 0.2;        // fits with a stronger distortion are refused
  int maxIterations = 500;      // simplex iterations per fit
  // Colour agreement, 0..1: a board whose samples (those outside the picture counted as chance)
  // reach confidentAgreement ends the search at its chroma level; otherwise every level is
  // searched and the best board is accepted when its parts inside the picture reach
  // minAgreement. On the tuning part of the augmented real pictures, right boards agreed from
  // 0.70 up (a colour cast darkens the green ring) and wrong fits at most 0.37.
  double confidentAgreement = 0.85;
  double minAgreement = 0.6;
  double minVisibleDoubles = 0.35;  // least share of the double ring inside the picture, 0..1
  double maxRadiusChange =
      0.15;                    // measured ring radii may differ this much from standard, fraction
  double maxBullChange = 0.3;  // measured bull radii may differ this much from standard, fraction
};

// The fitted board, or a model with found == false (and a log line saying why).
board_view::BoardView findBoard(const cv::Mat& frame, int cameraIndex, bool debug,
                                const FinderParams& params);

}  // namespace board_finder
