// One summary picture of a debug-mode calibration: a column per camera, a row per stage.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace debug {

// Reads the stage pictures under baseDir; never runs a stage. A 640x480 black picture when
// camera 0's region-of-interest picture is missing.
cv::Mat createCombinedCalibrationVisualization(int cameraCount, const std::string& baseDir);

}  // namespace debug
