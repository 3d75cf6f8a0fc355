// Face-on view of the board for one camera: a homography between the board plane and the
// picture, fitted from the bull, the ring ellipses and the calibrated wires, so that angles on
// the board can be measured without the perspective's distortion.
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "common/dartboard.h"

namespace board_rectification {

// The board plane in millimetres, x right and y up as seen from the front, origin at the bull,
// turned so that calibrated wire k lies at the clockwise angle 18 k degrees from +y. Which way
// the real board is turned is not known here: segment 20 lies in one of its twenty sectors.
struct BoardFrame {
  bool valid = false;          // a homography was fitted and agrees with the calibration
  cv::Matx33d boardToPicture;  // board mm (x, y, 1) -> picture px, homogeneous
  cv::Matx33d pictureToBoard;  // its inverse
  double residualPx = 0.0;     // RMS distance of the correspondences used, px
  int correspondences = 0;     // points the fit used (inliers)
};

// Rejection limits of the fit.
struct FitParams {
  double maxResidualFraction =
      0.01;  // RMS residual allowed, fraction of the outer double's mean radius
  double minInlierShare =
      0.5;  // share of the correspondences the fit must keep (a ring fitted to the wrong edge loses a quarter)
};

// Needs valid doubles and twenty wires; otherwise (or when the fit disagrees) `valid` is false.
BoardFrame fitBoardFrame(const DartboardCalibration& calibration, const FitParams& params = {});

// The rectified board's polar frame (y up) is the board's own, as common/dartboard.h defines it.
using dartboard::clockwiseAngleDeg;
using dartboard::polarPoint;

cv::Point2d toPicture(const BoardFrame& frame, const cv::Point2d& boardMm);
cv::Point2d toBoard(const BoardFrame& frame, const cv::Point2d& picturePx);

// Where the ray from origin through `through` leaves the ellipse; nothing when it does not.
std::optional<cv::Point2f> rayExit(const cv::RotatedRect& ellipse, cv::Point2f origin,
                                   cv::Point2f through);

// Face-on picture of the board disc of radiusMm at pxPerMm: pixel (u, v) shows the board point
// ((u - c) / pxPerMm, (c - v) / pxPerMm) with c the picture's centre. `inside` (optional)
// receives 255 where the board point lies inside the source picture.
cv::Mat rectify(const cv::Mat& picture, const BoardFrame& frame, double radiusMm, double pxPerMm,
                cv::Mat* inside = nullptr);

}  // namespace board_rectification
