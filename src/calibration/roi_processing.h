// Region of interest: blanks everything outside a fixed elliptical window around the picture
// centre, so colour segmentation only sees where the board is expected.
#pragma once

#include <opencv2/core.hpp>

namespace roi_processing {

// The default window's semi-axes as shares of the frame's width and height; the simulator aims
// its cameras so that the board fits this window.
constexpr double kDefaultHalfWidth = 0.38;
constexpr double kDefaultHalfHeight = 0.44;
// Share of the frame's width and height the default window spans before the axis factors.
constexpr float kDefaultScale = 0.8f;

struct ROIParams {
  float scale = kDefaultScale;  // fraction of frame width and height the window spans (before
                                // the axis factors)
  cv::Point center{-1, -1};     // window centre, px; a negative x selects the frame centre
  // extra factor for the horizontal axis (0.95 by default)
  float widthFactor = static_cast<float>(2.0 * kDefaultHalfWidth / kDefaultScale);
  // extra factor for the vertical axis (1.1 by default)
  float heightFactor = static_cast<float>(2.0 * kDefaultHalfHeight / kDefaultScale);
  float sizeMultiplier = 1.0f;  // factor on both axes after the first truncation
};

// Returns a new picture: frame inside the window, black outside. cameraIndex only names the
// debug picture.
cv::Mat processROI(const cv::Mat& frame, bool debug, int cameraIndex, const ROIParams& params);

}  // namespace roi_processing
