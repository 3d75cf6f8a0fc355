// Grey pictures of camera frames: the motion and board-state stages compare grey levels, and a
// frame set converted once serves both; and their small copies by area means.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace grey_frames {

// The grey picture of a frame: a colour (BGR) frame converted, a grey one as it is (shared, not
// copied), an empty one empty.
cv::Mat greyOf(const cv::Mat& frame);

// greyOf for every frame of a set, in order.
std::vector<cv::Mat> greysOf(const std::vector<cv::Mat>& frames);

// A grey picture shrunk to `small` by area means, to the bit as cv::resize's INTER_AREA shrinks
// it, only faster where the picture divides into whole blocks.
cv::Mat areaMeans(const cv::Mat& picture, const cv::Size& small);

}  // namespace grey_frames
