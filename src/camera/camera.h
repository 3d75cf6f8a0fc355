// Camera input: opens V4L2 devices (MJPG at the requested mode) or video files standing in for
// them, captures one frame set per pass and averages frame sets for calibration.
//
// Frame sets keep a fixed position per camera: entry i belongs to camera i. When a camera's
// read fails its entry is an empty cv::Mat, so every consumer of a frame set must check
// frame.empty() before using an entry. A pass in which every camera failed gives an empty set.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace camera {

// True when the path ends in .mp4, .avi, .mkv, .mov or .wmv (any letter case).
bool isVideoFile(const std::string& path);

// The four characters of a FOURCC code, lowest byte first; a zero byte ends the text.
std::string decodeFourCC(int code);

// Video files start this far into the clip (seconds), each further file this much earlier, so
// clips recorded together play in step.
constexpr double kFirstSeekSeconds = 3.0;
constexpr double kSeekStepSeconds = 0.18;

// Where video file `index` (from 0) starts, seconds into its stream: 3.0 s, 2.82 s, 2.64 s ...
double seekSeconds(int index);

// Opens every source in order into `cameras` (cleared first). Video files are positioned
// seekSeconds(i) into their stream. Stops at the first source that does not open;
// false then, or when there are no sources at all.
bool initializeCameras(std::vector<cv::VideoCapture>& cameras,
                       const std::vector<std::string>& sources, int width, int height, int fps);

// Puts every video file back at the position initializeCameras gave it, so a recorded scene
// plays again in step. False (nothing moved) when a source is a device, which cannot rewind.
bool rewindVideos(std::vector<cv::VideoCapture>& cameras, const std::vector<std::string>& sources);

// One frame per camera, in camera order (empty entries for failed reads), then a 16 ms pause.
std::vector<cv::Mat> captureFrames(std::vector<cv::VideoCapture>& cameras);

// Runs `count` capture passes and averages each camera's frames over the passes in which that
// camera delivered one. A camera that never delivered gets an empty frame; no pass delivered
// anything: empty result.
std::vector<cv::Mat> captureAndAverageFrames(std::vector<cv::VideoCapture>& cameras, int count);

}  // namespace camera
