// The mosaic most streamers show: up to three camera pictures side by side, each labelled.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace debug {

// Frames of the first frame's size and type, at most three, left to right; empty frames
// leave a black slot. No frames give an empty picture.
cv::Mat createCombinedFrame(const std::vector<cv::Mat>& frames, const std::string& label);

}  // namespace debug
