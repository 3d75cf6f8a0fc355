// Debug pictures of the calibration stages: one folder per stage under "debug_frames/".
// Writing them is best effort; a calibration never fails because a picture could not be saved.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace calibration_debug {

// Runs "mkdir -p debug_frames/<stage>" through the shell; the outcome is ignored.
void makeStageDirectory(const std::string& stage);

// Writes picture to path (format from its extension). The first failure of the process is
// logged, as a full disk would otherwise flood the log; no failure stops the caller. True when
// written.
bool writePictureFile(const std::string& path, const cv::Mat& picture);

// Writes picture as JPEG to "debug_frames/<stage>/<prefix><cameraIndex>.jpg" (writePictureFile).
void writeStagePicture(const std::string& stage, const std::string& prefix, int cameraIndex,
                       const cv::Mat& picture);

}  // namespace calibration_debug
