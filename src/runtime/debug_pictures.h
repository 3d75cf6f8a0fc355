// Writing the runtime stages' diagnostic pictures under debug_frames/. Diagnostics must never
// disturb scoring, so every failure here is swallowed.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace debug_pictures {

// "mkdir -p debug_frames/<stage>" through the shell; the result is ignored.
void makeStageDirectory(const std::string& stage);

// Writes picture as debug_frames/<stage>/<fileName>; an empty picture or a failed write is ignored.
void writePicture(const std::string& stage, const std::string& fileName, const cv::Mat& picture);

}  // namespace debug_pictures
