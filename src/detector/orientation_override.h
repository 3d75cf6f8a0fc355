// The user's points inside segment 20, one per camera at most ("--seg20 CAM:X,Y"), which tell
// calibration how the board is turned when it cannot tell by itself. Set once at start-up,
// before calibration, and read by the calibration driver (both on the main thread).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace orientation_override {

// Camera index (from 0, the order of the cameras) -> picture point inside segment 20, px.
using Segment20Points = std::map<int, cv::Point2f>;

// Parses the values of every "--seg20" given, each "CAM:X,Y" (CAM a whole number from 0,
// X and Y finite numbers of pixels, at least 0). Nothing and a message in `error` when a value
// is malformed or a camera is named twice.
std::optional<Segment20Points> parseSegment20Points(const std::vector<std::string>& values,
                                                    std::string& error);

// Replaces the process-wide points.
void setSegment20Points(const Segment20Points& points);

// The point for one camera, if the user gave one.
std::optional<cv::Point2f> segment20PointFor(int cameraIndex);

}  // namespace orientation_override
