// Grey pictures of camera frames, converted only where a frame is in colour.
#include "runtime/grey_frames.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// The picture shrunk to `small` by area means, as cv::resize's INTER_AREA shrinks it. Where the
// picture divides into whole blocks, each mean is the block's sum times the reciprocal of its
// area in single precision, rounded half to even: resize's own formula for whole blocks. Summing
// the block's rows first, in 16 bits, lets the compiler take many pixels at a time, where resize
// takes them one by one; other sizes, and blocks too tall for 16-bit sums, are left to resize.
cv::Mat areaMeans(const cv::Mat& picture, const cv::Size& small) {
  cv::Mat means;
  const int across = picture.cols / small.width;
  const int down = picture.rows / small.height;
  if (picture.cols != across * small.width || picture.rows != down * small.height ||
      down * 255 > UINT16_MAX) {
    cv::resize(picture, means, small, 0, 0, cv::INTER_AREA);
    return means;
  }
  means.create(small, CV_8UC1);
  const float reciprocal = 1.0f / static_cast<float>(across * down);
  std::vector<uint16_t> columnSums(picture.cols);
  for (int row = 0; row < small.height; ++row) {
    std::fill(columnSums.begin(), columnSums.end(), 0);
    for (int y = row * down; y < (row + 1) * down; ++y) {
      const uchar* pixels = picture.ptr<uchar>(y);
      for (int x = 0; x < picture.cols; ++x) columnSums[x] += pixels[x];
    }
    uchar* out = means.ptr<uchar>(row);
    for (int col = 0; col < small.width; ++col) {
      int sum = 0;
      for (int x = col * across; x < (col + 1) * across; ++x) sum += columnSums[x];
      out[col] = cv::saturate_cast<uchar>(static_cast<float>(sum) * reciprocal);
    }
  }
  return means;
}

}  // namespace grey_frames
