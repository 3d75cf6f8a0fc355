// Region of interest: blanks everything outside a fixed elliptical window around the picture
// centre, so colour segmentation only sees where the board is expected.
#pragma once

#include <opencv2/core.hpp>

namespace roi_processing {

struct ROIParams {
  float scale =
      0.8f;  // fraction of frame width and height the window spans (before the axis factors)
  cv::Point center{-1, -1};     // window centre, px; a negative x selects the frame centre
  float widthFactor = 0.95f;    // extra factor for the horizontal axis
  float heightFactor = 1.1f;    // extra factor for the vertical axis
  float sizeMultiplier = 1.0f;  // factor on both axes after the first truncation
};

// Returns a new picture: frame inside the window, black outside. cameraIndex only names the
// debug picture.
cv::Mat processROI(const cv::Mat& frame, bool debug, int cameraIndex, const ROIParams& params);

}  // namespace roi_processing
