// Test plug-in whose detector never becomes ready, so a Scorer built with it must not run.
#include "common/detector_interface.h"

namespace {

class RefusingDetector : public DetectorInterface {
 public:
  bool initialize(std::vector<cv::VideoCapture>&) override { return false; }
  bool isInitialized() const override { return false; }
  DetectorResult process(const std::vector<cv::Mat>&) override { return {}; }
};

}  // namespace

extern "C" DetectorInterface* create_detector(bool, int, int, int) {
  return new RefusingDetector();
}
