// Diagnostic picture files of the runtime stages.
#include "runtime/debug_pictures.h"

#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

namespace debug_pictures {

namespace {

std::string stageDirectory(const std::string& stage) { return "debug_frames/" + stage; }

}  // namespace

void makeStageDirectory(const std::string& stage) {
  // The stage names are fixed identifiers of this program, never outside input.
  const int status = std::system(("mkdir -p " + stageDirectory(stage)).c_str());
  (void)status;
}

void writePicture(const std::string& stage, const std::string& fileName, const cv::Mat& picture) {
  if (picture.empty()) return;
  try {
    cv::imwrite(stageDirectory(stage) + "/" + fileName, picture);
  } catch (const cv::Exception&) {
    // A picture that cannot be written is only a missing diagnostic.
  }
}

}  // namespace debug_pictures
