// Best-effort writing of the calibration stages' debug pictures.
#include "calibration/debug_pictures.h"

#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

namespace calibration_debug {

namespace {

std::string stageDirectory(const std::string& stage) { return "debug_frames/" + stage; }

}  // namespace

void makeStageDirectory(const std::string& stage) {
  // Stage names are compile-time constants of this program, never outside input.
  const std::string command = "mkdir -p " + stageDirectory(stage);
  const int status = std::system(command.c_str());
  (void)status;  // a missing folder only makes the picture write fail, which is ignored too
}

void writeStagePicture(const std::string& stage, const std::string& prefix, int cameraIndex,
                       const cv::Mat& picture) {
  const std::string path =
      stageDirectory(stage) + "/" + prefix + std::to_string(cameraIndex) + ".jpg";
  try {
    cv::imwrite(path, picture);
  } catch (const cv::Exception&) {
    // Debug output must never disturb the calibration.
  }
}

}  // namespace calibration_debug
