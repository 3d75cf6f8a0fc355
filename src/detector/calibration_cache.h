// Calibration cache: the calibration records of all cameras in one little-endian binary file and
// the averaged empty-board frames as one JPEG per camera, under "cache/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace cache::geometry {

constexpr uint32_t MAGIC = 0x42554C4C;  // bytes 4C 4C 55 42 on disk
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_SIZE = 12;   // magic, version, record count
constexpr size_t RECORD_SIZE = 424;  // one DartboardCalibration

// Runs "mkdir -p cache" and returns "cache/geometry_calibration.dat".
std::string generateFilename();

// Replaces the calibration file with the given records. The file is written beside its final
// name and renamed into place, so a failed save never leaves a truncated cache behind.
bool save(const std::vector<DartboardCalibration>& calibrations);

// Writes each non-empty frame to "cache/backgrounds/camera_<i>_background.jpg"; stops at the
// first failure.
bool saveBackgroundFrames(const std::vector<cv::Mat>& frames);

// Reads the reference frames of cameras 0, 1, 2 up to the first one missing.
std::vector<cv::Mat> loadBackgroundFrames();

// Reads a calibration file written by save. Returns false, with the reason in error and out
// left empty, unless magic, version and length (12 + count x 424 bytes) all match.
bool load(const std::string& path, std::vector<DartboardCalibration>& out, std::string& error);

}  // namespace cache::geometry
