// Frame counting per camera and period.
#include "camera/delivery_meter.h"

bool DeliveryMeter::count(const std::vector<cv::Mat>& frames) {
  const auto now = std::chrono::steady_clock::now();
  if (framesCounted.size() != frames.size()) {
    framesCounted.assign(frames.size(), 0);
    lastSizes.resize(frames.size());
    periodStart = now;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].empty()) continue;
    ++framesCounted[i];
    lastSizes[i] = frames[i].size();
  }
  if (now - periodStart < kPeriod) return false;
  const double seconds = std::chrono::duration<double>(now - periodStart).count();
  lastRates.clear();
  for (int count : framesCounted) lastRates.push_back(count / seconds);
  framesCounted.assign(frames.size(), 0);
  periodStart = now;
  return true;
}
