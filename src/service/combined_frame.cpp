// Side-by-side mosaic of up to three camera pictures with a camera number and a label.
#include "service/combined_frame.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace debug {

namespace {

constexpr size_t kMaxSlots = 3;

void drawSlotTexts(cv::Mat& combined, int left, size_t index, const std::string& label) {
  cv::putText(combined, "Camera " + std::to_string(index), cv::Point(left + 10, 30),
              cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0, 255, 0), 2, cv::LINE_8);
  cv::putText(combined, label, cv::Point(left + 10, 60), cv::FONT_HERSHEY_SIMPLEX, 0.6,
              cv::Scalar(255, 255, 255), 2, cv::LINE_8);
}

}  // namespace

cv::Mat createCombinedFrame(const std::vector<cv::Mat>& frames, const std::string& label) {
  // The first frame fixes the slot size; without it there is nothing to lay out.
  if (frames.empty() || frames[0].empty()) return cv::Mat();
  const size_t slots = std::min(kMaxSlots, frames.size());
  const int width = frames[0].cols;
  const int height = frames[0].rows;
  cv::Mat combined = cv::Mat::zeros(height, static_cast<int>(slots) * width, frames[0].type());
  for (size_t i = 0; i < slots; ++i) {
    if (frames[i].empty()) continue;  // the slot stays black
    const int left = static_cast<int>(i) * width;
    frames[i].copyTo(combined(cv::Rect(left, 0, width, height)));
    drawSlotTexts(combined, left, i, label);
  }
  return combined;
}

}  // namespace debug
