// Orientation stage of calibration: finds the wires whose outward extension misses the printed
// numbers ("clip wires") and from their spread decides where the camera sits and which wire
// starts segment 20.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace orientation_processing {

// Tuning of the number-ring search; filled by the caller (no defaults of its own).
struct OrientationParams {
  float outerScale;         // number ring's outer boundary relative to the outer double ellipse
  float innerScale;         // number ring's inner boundary relative to the outer double ellipse
  int brightnessThreshold;  // grey level above which a number-ring pixel counts as bright
  int extensionLength;      // how far a wire is extended outwards from its wire point, px
  int extensionSamples;     // points sampled along that extension
};

// A clip wire: its wire point and the end of its outward extension, px.
using ClipWire = std::pair<cv::Point2f, cv::Point2f>;

OrientationData processOrientation(const cv::Mat& frame, const cv::Mat& colorFrame,
                                   const DartboardCalibration& calibration, bool debug,
                                   const OrientationParams& params);

// 255 where bright number text lies in the ring outside the doubles, 0 elsewhere (frame size).
cv::Mat createNumberRegionMask(const cv::Mat& frame, const DartboardCalibration& calibration,
                               bool debug, const OrientationParams& params);

// Wires whose outward extension touches no text, in wire index order.
std::vector<ClipWire> findClipWires(const cv::Mat& frame, const cv::Mat& textMask,
                                    const DartboardCalibration& calibration, bool debug,
                                    const OrientationParams& params);

OrientationData determineCameraPosition(const std::vector<ClipWire>& clipWires,
                                        const DartboardCalibration& calibration);

}  // namespace orientation_processing
