// What each camera really delivers: its frames per second, measured over whole periods, and the
// size of its latest frame. Fed once per frame set by one thread.
#pragma once

#include <chrono>
#include <vector>

#include <opencv2/core.hpp>

class DeliveryMeter {
 public:
  // Rates are measured over periods of this length.
  static constexpr std::chrono::milliseconds kPeriod{1000};

  // Counts one frame set (camera order; an empty frame counts nothing). True when a period has
  // just ended, so rates() holds new figures.
  bool count(const std::vector<cv::Mat>& frames);
  // Per camera, frames per second over the last whole period; empty before the first.
  const std::vector<double>& rates() const { return lastRates; }
  // Per camera, the size of the latest frame it delivered; empty size before any, px.
  const std::vector<cv::Size>& sizes() const { return lastSizes; }

 private:
  std::vector<int> framesCounted;                       // per camera, this period
  std::chrono::steady_clock::time_point periodStart{};  // start of this period
  std::vector<double> lastRates;                        // frames per second, last period
  std::vector<cv::Size> lastSizes;                      // latest frame's size per camera, px
};
