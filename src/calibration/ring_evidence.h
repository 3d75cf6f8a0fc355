// Colour evidence of the board finder: the picture white-balanced by its brightest pixels, the
// red and green rings' pixels, and per pixel the share of each colour class a board shows.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "calibration/board_finder.h"

namespace ring_evidence {

enum ColourClass { kRed = 0, kGreen = 1, kLight = 2, kDark = 3 };

// Per-pixel share of each colour class (they add up to 1), CV_32F each.
struct Evidence {
  std::array<cv::Mat, 4> maps;
};

// The rings' pixels: red or green by the colour stage's hue ranges, and vivid. Saturation alone
// does not tell a ring from a black bed, whose few grey levels under a warm light give a high
// saturation; the spread between the brightest and darkest channel (chroma) does.
struct RingColours {
  cv::Mat red;    // 255 where red, CV_8U
  cv::Mat green;  // 255 where green (and not red), CV_8U
  cv::Mat value;  // HSV value, CV_8U
};

// The picture with its white balance set by its brightest pixels: on a board those are the cream
// beds and the numbers, which are white, so a colour cast of the light or the camera shows there
// and is divided out before hues are judged. Gains stay within the given range.
cv::Mat whiteBalanced(const cv::Mat& frame, const board_finder::FinderParams& params);

// The rings' pixels of a picture, with at least minChroma grey levels between the brightest and
// darkest channel.
RingColours ringColours(const cv::Mat& frame, int minChroma);

// Per pixel the share of red, green, light and dark (light against dark among the uncoloured
// pixels, split where the picture's own brightness histogram splits).
Evidence colourEvidence(const RingColours& colours);

// The evidence blurred by a Gaussian of sigma px.
Evidence blurred(const Evidence& evidence, double sigma);

}  // namespace ring_evidence
