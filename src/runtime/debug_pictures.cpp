// Diagnostic picture files of the runtime stages.
#include "runtime/debug_pictures.h"

#include <algorithm>

#include "common/debug_folder.h"
#include "service/combined_frame.h"
#include "service/streamer.h"

namespace debug_pictures {

namespace {

// False for a list of no pictures too, so pushMosaic then returns before building anything.
bool hasPicture(const std::vector<cv::Mat>& pictures) {
  return std::any_of(pictures.begin(), pictures.end(),
                     [](const cv::Mat& picture) { return !picture.empty(); });
}

}  // namespace

void writePicture(const std::string& stage, const std::string& fileName, const cv::Mat& picture) {
  if (picture.empty()) return;
  debug_folder::writePictureFile(debug_folder::stageDirectory(stage) + "/" + fileName, picture);
}

void pushMosaic(streamer& target, const std::vector<cv::Mat>& pictures, const std::string& label) {
  if (!hasPicture(pictures)) return;
  // The list goes in whole, empty slots included: with one picture from three cameras, all three
  // entries are passed on.
  const cv::Mat mosaic = debug::createCombinedFrame(pictures, label);
  // The first check covers only the inputs; this one keeps an empty mosaic off the stream.
  if (!mosaic.empty()) target.push(mosaic);
}

}  // namespace debug_pictures
