// The runtime stages' diagnostic pictures: files under debug_frames/ and mosaics for the MJPEG
// streams. Diagnostics must never disturb scoring: a file that cannot be written is logged once
// and otherwise ignored.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

class streamer;

namespace debug_pictures {

// Writes picture as debug_frames/<stage>/<fileName> (the folder is made by
// debug_folder::makeStageDirectory); an empty picture is ignored, a failed write only
// logged (debug_folder::writePictureFile).
void writePicture(const std::string& stage, const std::string& fileName, const cv::Mat& picture);

// Pushes the labelled camera mosaic unless every picture is empty (an empty slot is a camera
// without a picture). Encoding errors propagate so that each stage reports them its own way.
void pushMosaic(streamer& target, const std::vector<cv::Mat>& pictures, const std::string& label);

}  // namespace debug_pictures
