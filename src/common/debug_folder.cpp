// Best-effort writing of the stages' debug pictures.
#include "common/debug_folder.h"

#include <atomic>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

#include "common/logging.h"

namespace debug_folder {

namespace {

bool tryWrite(const std::string& path, const cv::Mat& picture) {
  try {
    return cv::imwrite(path, picture);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

std::string stageDirectory(const std::string& stage) { return std::string(kRoot) + "/" + stage; }

bool writePictureFile(const std::string& path, const cv::Mat& picture) {
  static std::atomic<bool> failureReported{false};
  if (tryWrite(path, picture)) return true;
  if (failureReported.exchange(true)) return false;
  LOG_WARN("Could not write debug picture " + path +
           " (disk full or folder not writable?); scoring goes on, further failed debug "
           "pictures are not reported");
  return false;
}

void makeStageDirectory(const std::string& stage) {
  // Stage names are compile-time constants of this program, never outside input.
  const std::string command = "mkdir -p " + stageDirectory(stage);
  const int status = std::system(command.c_str());
  (void)status;  // a missing folder only makes the picture write fail, which is ignored too
}

void writeStagePicture(const std::string& stage, const std::string& prefix, int cameraIndex,
                       const cv::Mat& picture) {
  writePictureFile(stageDirectory(stage) + "/" + prefix + std::to_string(cameraIndex) + ".jpg",
                   picture);
}

}  // namespace debug_folder
