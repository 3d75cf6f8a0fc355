// A pair of real pictures (the empty board and the same board with darts) seen through one new
// camera: the board is placed from the runtime's own calibration of the empty picture, and the
// dart picture is taken after a small camera drift and with its own light.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "tools/augment/real_view.h"

namespace real_pair {

// How much the camera and the light may change between the empty and the dart picture.
struct DriftRanges {
  double minShiftPx = 1.0;         // least shift of the picture, px
  double maxShiftPx = 4.0;         // largest shift of the picture, px
  double maxTurnDeg = 0.3;         // largest turn of the camera about its axis, degrees
  double maxBrightnessStep = 0.1;  // largest change of the overall gain, times the gain
  double maxGainStep = 0.05;       // largest change of each channel's gain, times the gain
};

// Board plane (mm, y down, segment 20 at the top) -> pixel of `empty`, from its calibration;
// false when the board or which way it is turned is not found.
bool sourceBoard(const cv::Mat& empty, cv::Matx33d& boardToPixel);

// The view after a drift drawn from the seed: the picture shifted and turned a little about its
// centre, its light changed a little, and its own noise and JPEG quality drawn from `light`.
real_view::View drifted(const real_view::View& view, uint64_t seed,
                        const real_view::ViewRanges& light, const DriftRanges& ranges = {});

}  // namespace real_pair
