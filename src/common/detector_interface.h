// The abstract detector the run loop talks to; plug-ins derive from it too.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "common/detector_result.h"

class DetectorInterface {
 public:
  virtual ~DetectorInterface() = default;
  // Prepare for detection with the opened cameras; true when ready.
  virtual bool initialize(std::vector<cv::VideoCapture>& cameras) = 0;
  virtual bool isInitialized() const = 0;
  // One frame set: entry i is camera i's frame, in camera order. The entry of a camera whose
  // read failed this pass is an empty cv::Mat (check frame.empty()); a set is never empty.
  virtual DetectorResult process(const std::vector<cv::Mat>& frames) = 0;
};

// Signature of the factory function a plug-in exports as "create_detector".
extern "C" {
typedef DetectorInterface* (*CreateDetectorFunction)(bool debug, int width, int height, int fps);
}
