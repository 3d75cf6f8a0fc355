// The debug folder: every stage's diagnostic pictures live under "debug_frames/", one folder per
// stage. Writing them is best effort; no stage ever fails because a picture could not be saved.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace debug_folder {

// Folder of the debug pictures and the log file, relative to the working directory.
inline constexpr char kRoot[] = "debug_frames";

// "debug_frames/<stage>".
std::string stageDirectory(const std::string& stage);

// Runs "mkdir -p debug_frames/<stage>" through the shell; the outcome is ignored.
void makeStageDirectory(const std::string& stage);

// Writes picture to path (format from its extension). The first failure of the process is
// logged, as a full disk would otherwise flood the log; no failure stops the caller. True when
// written.
bool writePictureFile(const std::string& path, const cv::Mat& picture);

// Writes picture as JPEG to "debug_frames/<stage>/<prefix><cameraIndex>.jpg" (writePictureFile).
void writeStagePicture(const std::string& stage, const std::string& prefix, int cameraIndex,
                       const cv::Mat& picture);

}  // namespace debug_folder
