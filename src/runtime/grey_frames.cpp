// Grey pictures of camera frames, converted only where a frame is in colour.
#include "runtime/grey_frames.h"

#include <opencv2/imgproc.hpp>

namespace grey_frames {

cv::Mat greyOf(const cv::Mat& frame) {
  if (frame.empty() || frame.channels() == 1) return frame;
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

std::vector<cv::Mat> greysOf(const std::vector<cv::Mat>& frames) {
  std::vector<cv::Mat> greys;
  greys.reserve(frames.size());
  for (const cv::Mat& frame : frames) greys.push_back(greyOf(frame));
  return greys;
}

}  // namespace grey_frames
