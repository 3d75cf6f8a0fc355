// Rendered three-camera views shared by the benchmarks: empty-board stills, the same boards
// with one dart, and calibration records made from the stills, one set per frame size.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace bench_scene {

struct Scene {
  int width = 0;                                   // frame width, px
  int height = 0;                                  // frame height, px
  std::vector<cv::Mat> emptyFrames;                // empty board per camera, BGR
  std::vector<cv::Mat> dartFrames;                 // one dart in the treble 20 per camera, BGR
  std::vector<DartboardCalibration> calibrations;  // calibrated from emptyFrames
};

// Rendered and calibrated on first use, then kept for the process.
const Scene& scene(int width, int height);

// Writes each camera's empty still as a 30-frame image sequence under the working directory
// and returns the sequence patterns, for cv::VideoCapture.
std::vector<std::string> writeStillSequences(const Scene& scene);

}  // namespace bench_scene
