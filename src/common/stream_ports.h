// The MJPEG streams' TCP ports in one table, each named by what it streams; the stages that
// stream, the runtime options and the benchmarks read them from here.
#pragma once

#include <cstdint>

namespace stream_ports {

constexpr uint16_t kRawMosaic = 8081;       // "RAW": the cameras side by side, from calibration on
constexpr uint16_t kMotionDiff = 8082;      // "diff": motion difference (--debug)
constexpr uint16_t kMotionMask = 8083;      // "thresh": thresholded motion mask (--debug)
constexpr uint16_t kDartDiff = 8084;        // "dart_diffs": difference to the empty board
constexpr uint16_t kDartMask = 8085;        // "dart_threshs": darts-on-board mask
constexpr uint16_t kNewestDartMask = 8086;  // "dart_thresh_diffs": the newest dart's mask
constexpr uint16_t kDartTips = 8087;        // "dart_tips": tip detection
constexpr uint16_t kPointsOnScreen = 8088;  // "points_on_screen": tip and score per camera

}  // namespace stream_ports
