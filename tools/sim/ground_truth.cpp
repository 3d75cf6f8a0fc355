// Ground-truth pixels of the simulated board in each camera.
#include "sim/ground_truth.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "sim/board_model.h"

namespace ground_truth {

// The bull is the origin of the board plane, so projecting (0, 0) is enough. The result keeps its
// fraction of a pixel, which the angle sort in wireOuterEndsByPictureAngle uses;
// perfectCalibration rounds it only for its own record.
cv::Point2d bullPixel(const camera_rig::CameraModel& camera) {
  return camera_rig::projectBoardPoint(camera, {0.0, 0.0});
}

std::vector<cv::Point2d> wireOuterEnds(const camera_rig::CameraModel& camera) {
  std::vector<cv::Point2d> ends;
  for (int k = 0; k < 20; ++k) {
    // The board's turn goes into the angle here, so k stays tied to the same physical wire however
    // the board hangs.
    double angle = dartboard::wireAngleDeg(k, camera.boardRotationDeg);
    ends.push_back(camera_rig::projectBoardPoint(
        camera, dartboard::polarPoint(angle, board_model::kOuterDoubleRadius)));
  }
  return ends;
}

std::vector<cv::Point2f> wireOuterEndsByPictureAngle(const camera_rig::CameraModel& camera,
                                                     int* wire0Position) {
  std::vector<cv::Point2d> ends = wireOuterEnds(camera);
  cv::Point2d bull = bullPixel(camera);
  std::vector<int> order(ends.size());
  std::iota(order.begin(), order.end(), 0);
  // Picture y grows downwards, so ascending angles run clockwise as seen: right of the bull is 0,
  // straight below is pi/2, and the order starts and ends at the left, where atan2 jumps from pi
  // to -pi.
  auto angleOf = [&](int i) { return std::atan2(ends[i].y - bull.y, ends[i].x - bull.x); };
  // Sorting indices instead of points keeps each wire's board number, which is needed below to
  // find wire 0.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return angleOf(a) < angleOf(b); });
  std::vector<cv::Point2f> sorted;
  for (size_t i = 0; i < order.size(); ++i) {
    sorted.emplace_back(ends[order[i]]);
    if (order[i] == 0 && wire0Position) *wire0Position = static_cast<int>(i);
  }
  return sorted;
}

cv::RotatedRect ringEllipse(const camera_rig::CameraModel& camera, double radiusMm) {
  // One point per degree traces the whole ring, far more than the five points cv::fitEllipse
  // needs.
  std::vector<cv::Point2f> points;
  for (int step = 0; step < 360; ++step)
    points.emplace_back(
        camera_rig::projectBoardPoint(camera, dartboard::polarPoint(step, radiusMm)));
  return cv::fitEllipse(points);
}

cv::RotatedRect outerDoubleEllipse(const camera_rig::CameraModel& camera) {
  return ringEllipse(camera, board_model::kOuterDoubleRadius);
}

DartboardCalibration perfectCalibration(const camera_rig::CameraModel& camera, int cameraIndex,
                                        const board_model::BoardDimensions& board) {
  DartboardCalibration calibration;
  calibration.cameraIndex = cameraIndex;
  calibration.frameWidth = camera.width;
  calibration.frameHeight = camera.height;
  const cv::Point2d bull = bullPixel(camera);
  calibration.bullCenter = cv::Point(cvRound(bull.x), cvRound(bull.y));
  auto& rings = calibration.ellipses;
  rings.bullseye = ringEllipse(camera, board.rings.bullseye);
  rings.outerBull = ringEllipse(camera, board.rings.outerBull);
  rings.innerTriple = ringEllipse(camera, board.rings.innerTriple);
  rings.outerTriple = ringEllipse(camera, board.rings.outerTriple);
  rings.innerDouble = ringEllipse(camera, board.rings.innerDouble);
  rings.outerDouble = ringEllipse(camera, board.rings.outerDouble);
  // The flags are set without a test because the ellipses are computed from the camera model and
  // not detected in a picture.
  rings.doublesValid = rings.triplesValid = rings.bullsValid = rings.isValid = true;
  int wire0 = -1;
  const std::vector<cv::Point2f> wires = wireOuterEndsByPictureAngle(camera, &wire0);
  for (size_t k = 0; k < wires.size() && k < 20; ++k) calibration.wires.wirePoints[k] = wires[k];
  calibration.wires.isValid = true;
  // This index counts in picture-angle order, the same order as wirePoints, and not in board
  // order. If wire 0 sorts to place 13, the record holds 13.
  calibration.orientation.wedge20WireIndex = wire0;
  return calibration;
}

}  // namespace ground_truth
