// Example detector plug-in "brightness": reports a dart whenever a clear part of the first
// camera's picture changes brightness from one frame set to the next. The dart's position is
// the centre of the changed pixels; the scores follow the board's segment order as S20, S1,
// S18, ... one per detected change, wrapping after S5. A template for real plug-ins, not a
// scorer of real darts.
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/dartboard.h"
#include "common/detector_interface.h"

namespace {

// A pixel counts as changed when its grey level moved by more than this (0-255).
constexpr int kChangedLevel = 40;
// A change is reported when more than this fraction of the picture changed.
constexpr double kChangedFraction = 0.05;

class BrightnessDetector : public DetectorInterface {
 public:
  bool initialize(std::vector<cv::VideoCapture>& cameras) override {
    initialized = !cameras.empty() && cameras.front().isOpened();
    return initialized;
  }

  bool isInitialized() const override { return initialized; }

  DetectorResult process(const std::vector<cv::Mat>& frames) override {
    // An empty entry means the first camera's read failed this pass; keep the last picture.
    if (frames.empty() || frames.front().empty()) return {};
    cv::Mat grey;
    cv::cvtColor(frames.front(), grey, cv::COLOR_BGR2GRAY);
    const bool comparable = previous.size() == grey.size();
    cv::Mat changed;
    if (comparable) {
      cv::Mat difference;
      cv::absdiff(grey, previous, difference);
      changed = difference > kChangedLevel;
    }
    previous = grey;
    if (!comparable) return {};
    const double fraction = cv::countNonZero(changed) / static_cast<double>(changed.total());
    if (fraction <= kChangedFraction) return {};
    return scoreChange(changed, fraction);
  }

 private:
  DetectorResult scoreChange(const cv::Mat& changed, double fraction) {
    const cv::Moments moments = cv::moments(changed, true);
    DetectorResult result;
    result.dartDetected = true;
    result.score = "S" + std::to_string(dartboard::kSegmentNumbers[nextSegment]);
    result.position = cv::Point2f(static_cast<float>(moments.m10 / moments.m00),
                                  static_cast<float>(moments.m01 / moments.m00));
    result.confidence = static_cast<float>(fraction);
    result.cameraIndex = 0;
    nextSegment = (nextSegment + 1) % dartboard::kSegmentNumbers.size();
    return result;
  }

  bool initialized = false;
  cv::Mat previous;        // grey picture of the first camera's last delivered frame
  size_t nextSegment = 0;  // index into dartboard::kSegmentNumbers of the next reported score
};

}  // namespace

extern "C" DetectorInterface* create_detector(bool /*debug*/, int /*width*/, int /*height*/,
                                              int /*fps*/) {
  return new BrightnessDetector();
}
