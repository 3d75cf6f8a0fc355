// A hand with forearm that reaches over the board to pull the darts, as convex pieces.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "sim/dart_model.h"

namespace takeout_hand {

// Pieces of a hand whose palm centre is over the board point palmMm (board plane mm), held
// heightMm in front of the board, with the forearm reaching back towards the player.
std::vector<dart_model::Piece> handPieces(const cv::Point2d& palmMm, double heightMm);

// Palm position of a takeout at progress t in [0, 1]: in from the lower right, over the
// grabPointMm at t = 0.5, and out again.
cv::Point2d palmPath(const cv::Point2d& grabPointMm, double t);

}  // namespace takeout_hand
