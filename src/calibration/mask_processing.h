// Ring masks: splits the colour picture into the doubles ring, trebles ring, outer bull and
// bullseye, taken from the outside in as the largest remaining region.
#pragma once

#include <opencv2/core.hpp>

namespace mask_processing {

// Filled in by the caller; no defaults of its own.
struct MaskParams {
  int binaryThreshold;  // grey level above which a colour-picture pixel is board (0..255)
  int closeKernel;      // closing kernel of the ring clean-up, px
  int openKernel;       // opening kernel of the ring clean-up, px
  int dilateKernel;     // dilation kernel of the ring clean-up, px
};

// Single-channel 8-bit masks of the colour picture's size, 255 = set.
struct MaskBundle {
  cv::Mat fullMask;       // every board pixel minus the bullseye
  cv::Mat doublesMask;    // the doubles ring: board pixels of the largest cleaned region
  cv::Mat triplesMask;    // the trebles ring: board pixels of the next cleaned region
  cv::Mat outerBullMask;  // the outer bull (25): board pixels of the third cleaned region
  cv::Mat bullMask;       // the bullseye (50), dilated
  bool valid = false;     // processMask filled the bundle
};

// Closes, opens and dilates a copy of mask and returns its largest region (all clear when none).
cv::Mat preprocessMask(const cv::Mat& mask, const MaskParams& params);

// cameraIndex only names the debug pictures.
MaskBundle processMask(const cv::Mat& colorFrame, cv::Point bullCenter, int cameraIndex, bool debug,
                       const MaskParams& params);

}  // namespace mask_processing
