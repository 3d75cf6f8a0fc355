// Bull detection: the most nearly circular region of the colour picture, small ones preferred,
// is taken as the bull; the frame centre stands in when nothing qualifies.
#pragma once

#include <opencv2/core.hpp>

namespace bull_processing {

// Kept for the stage calling convention; every constant of the stage is fixed.
struct BullParams {};

// Score of a candidate region: roundness first, and of equally round regions the smaller.
double bullScore(double area, double circularity);

// Returns the bull centre in frame pixels, or frameCenter when no region qualifies.
cv::Point processBull(const cv::Mat& colorFrame, const cv::Point& frameCenter, int cameraIndex,
                      bool debug, const BullParams& params);

}  // namespace bull_processing
