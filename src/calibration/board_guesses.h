// First guesses of where the board is, for the board finder's fit: a ring outline taken for the
// treble or the double ring's inner edge, around a bull. Ring holes need a ring seen whole; rays
// cast out of bull candidates need only arcs, so darts and the picture's edges may cut the rings.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/ring_rays.h"

namespace board_guesses {

struct GuessParams {
  int closeKernel = 5;  // least closing of the red-and-green mask before rings are traced, px
  double minRingArea = 150.0;  // smallest ring hole considered, px²
  // 90th percentile of a ring hole's deviation from its ellipse, fraction of the radius.
  double maxEllipseDeviation = 0.04;
  double minBullShare = 0.05;       // least bull radius / ring radius for a bull inside a ring
  double maxBullShare = 0.3;        // largest bull radius / ring radius for a bull inside a ring
  double maxBullOffset = 0.45;      // bull distance from the hole's centre, in hole semi-minor axes
  int maxHypotheses = 4;            // board hypotheses from ring holes fitted, best first
  int maxRayHypotheses = 2;         // further hypotheses from rays fitted, best first
  int maxRayBulls = 4;              // compact regions rays are cast from, most encircled first
  double minEncircled = 0.4;        // least share of a quick look's rays meeting two rings
  double minRayBullPx = 2.0;        // smallest radius of a region rays are cast from, px
  double minBullCompactness = 0.5;  // least equal-area radius / farthest outline point of a bull
  ring_rays::RayParams rays;        // the rays cast from a bull candidate
};

// A first guess: an outline that is the board circle of radiusMm, around a bull.
struct Hypothesis {
  cv::RotatedRect outline;
  double radiusMm;
  cv::Point2d bull;
  double score;  // plausibility, higher first
};

// Guesses from the red-and-green mask (CV_8U, non-zero where a pixel has a ring colour), best
// first: ring holes at the smallest closing that gives any, then the best guesses from rays that
// the holes did not give already.
std::vector<Hypothesis> firstGuesses(const cv::Mat& ringMask, const GuessParams& params);

}  // namespace board_guesses
