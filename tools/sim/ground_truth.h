// Ground truth of a simulated camera view: where the bull, the wires and the rings land in the
// picture (through the camera's lens), for comparison with what calibration finds.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "sim/board_model.h"
#include "sim/camera_rig.h"

namespace ground_truth {

// Pixel of the bull centre.
cv::Point2d bullPixel(const camera_rig::CameraModel& camera);

// Pixels where the 20 wires meet the outer double ring (radius 170 mm). Entry k is wire k of
// the board: wire 0 is where segment 20 begins, the others follow clockwise on the board
// (so with the board turned, entry 0 still starts segment 20).
std::vector<cv::Point2d> wireOuterEnds(const camera_rig::CameraModel& camera);

// Same points in ascending picture angle atan2(y - bull.y, x - bull.x), the order the
// calibration records wires in; wire0Position (optional) receives the position of board wire 0.
std::vector<cv::Point2f> wireOuterEndsByPictureAngle(const camera_rig::CameraModel& camera,
                                                     int* wire0Position = nullptr);

// Ellipse fitted to the projected outer double circle (radius 170 mm).
cv::RotatedRect outerDoubleEllipse(const camera_rig::CameraModel& camera);

// Ellipse fitted to the projected circle of any radius (mm) around the bull (with a lens
// distortion, the best ellipse through the slightly bent ring).
cv::RotatedRect ringEllipse(const camera_rig::CameraModel& camera, double radiusMm);

// The calibration record a perfect calibration of this camera would give: true bull, ring
// ellipses of the board's rings, wires and segment-20 wire. Lets runtime stages be judged apart
// from calibration.
DartboardCalibration perfectCalibration(
    const camera_rig::CameraModel& camera, int cameraIndex,
    const board_model::BoardDimensions& board = board_model::kStandardBoard);

}  // namespace ground_truth
