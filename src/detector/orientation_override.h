// Reading of the user's points inside segment 20, one per camera at most ("--seg20 CAM:X,Y"),
// which tell calibration how the board is turned when it cannot tell by itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/runtime_options.h"

namespace orientation_override {

// Parses the values of every "--seg20" given, each "CAM:X,Y" (CAM a whole number from 0,
// X and Y finite numbers of pixels, at least 0). Nothing and a message in `error` when a value
// is malformed or a camera is named twice.
std::optional<Segment20Points> parseSegment20Points(const std::vector<std::string>& values,
                                                    std::string& error);

// The point for one camera, if the user gave one.
std::optional<cv::Point2f> segment20PointFor(const Segment20Points& points, int cameraIndex);

}  // namespace orientation_override
