// Calibration driver: runs the board-analysis stages over one averaged frame per camera and
// collects what they find into one calibration record per camera.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "calibration/mask_processing.h"
#include "calibration/orientation_decision.h"
#include "calibration/orientation_processing.h"
#include "calibration/perspective_processing.h"
#include "calibration/wire_candidates.h"
#include "common/dartboard.h"
#include "common/runtime_options.h"

namespace geometry_calibration {

// The parameter values the driver runs its stages with (the other stages take their defaults).
inline const mask_processing::MaskParams kMaskParams{1, 7, 3, 5};
inline const wire_processing::WireDetectionConfig kWireConfig{50, 150, 30, 50, 10, 20.0f};
inline const perspective_processing::DartboardSpec kBoardSpec{
    static_cast<float>(dartboard::kStandardRings.bullseye),
    static_cast<float>(dartboard::kStandardRings.outerBull),
    static_cast<float>(dartboard::kStandardRings.innerTriple),
    static_cast<float>(dartboard::kStandardRings.outerTriple),
    static_cast<float>(dartboard::kStandardRings.innerDouble),
    static_cast<float>(dartboard::kStandardRings.outerDouble),
    800};
inline const orientation_processing::OrientationParams kOrientationParams{1.37f, 1.1f, 100, 200,
                                                                          50};

// One record per non-empty frame, in frame order. `width` and `height` are not used.
// `decisions` (optional) receives how each record's segment-20 wire was decided, record order;
// `segment20Points` are the user's points, by camera index.
std::vector<DartboardCalibration> calibrateMultipleCameras(
    const std::vector<cv::Mat>& frames, bool debug, int width, int height,
    std::vector<orientation_decision::Decision>* decisions = nullptr,
    const Segment20Points& segment20Points = {});

// Every stage runs even when an earlier one failed; the validity flags tell what was found.
// The segment-20 wire comes from the user's point for this camera, the board's numbers, the
// orientation stage or the upright default, in that order; `decision` (optional) receives which.
DartboardCalibration calibrateSingleCamera(
    const cv::Mat& frame, int cameraIndex, bool debug,
    orientation_decision::Decision* decision = nullptr,
    const std::optional<cv::Point2f>& segment20Point = std::nullopt);

}  // namespace geometry_calibration

namespace math {

// (columns / 2, rows / 2), integer division.
cv::Point calculateFrameCenter(const cv::Mat& frame);

}  // namespace math
