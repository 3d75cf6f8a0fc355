// Ring edges seen from a bull candidate: rays cast outwards through the red-and-green mask meet
// each coloured ring once, and an ellipse fitted robustly to where they enter it is that ring's
// inner edge, even where darts, flights or the picture's edge hide parts of the ring.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ring_rays {

struct RayParams {
  int rayCount = 180;  // rays cast from the bull candidate, evenly over the full turn
  int maxRuns = 4;     // coloured runs followed outwards along each ray, and rings sought
  int minGapPx = 2;    // least uncoloured run between two rings along a ray, px
  int minRunPx = 3;    // shortest coloured run that counts as entering a ring, px
  double inlierTolerance =
      0.025;  // largest deviation of an inlier from the ellipse, share of its radius
  double minInlierShare = 0.3;  // least share of all rays whose entry point fits the ellipse
  double minAxisRatio = 0.2;    // flattest ellipse accepted (minor over major axis)
  int ransacRounds = 250;       // five-point ellipses tried per ring
  int screeningRays = 36;       // rays of the quick look that ranks bull candidates
};

// The inner edge of a coloured ring around a bull candidate.
struct RingEdge {
  cv::RotatedRect ellipse;
  double inlierShare = 0.0;  // share of all rays whose entry point fits the ellipse, 0..1
};

// Inner edges of up to maxRuns rings around `origin` in a binary ring mask (CV_8U, non-zero where
// red or green), smallest first; rings whose entry points fit no ellipse are left out. `startPx`
// is where the rays begin (just outside the bull's own colours); `seed` fixes the random samples.
std::vector<RingEdge> ringEdgesAround(const cv::Mat& ringMask, const cv::Point2d& origin,
                                      double startPx, const RayParams& params, uint64_t seed = 1);

// Share of a few rays from `origin` that enter two rings: near 1 around a board's bull, low
// from a piece of a ring or a speck beside the board.
double encircledShare(const cv::Mat& ringMask, const cv::Point2d& origin, double startPx,
                      const RayParams& params);

}  // namespace ring_rays
