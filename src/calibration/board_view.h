// The board as one camera sees it: a standard board's rings and wires on the board plane, mapped
// to picture pixels by a homography and one radial lens-distortion term. Calibration fills the
// record's ellipses and wires from such a model when the board finder found one.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "common/dartboard.h"

namespace board_view {

// Points on each projected circle outline that its picture ellipse is fitted to.
constexpr int kOutlinePoints = 72;

// Board plane: mm, origin at the bull, x to the right and y downwards as a picture's axes, so a
// board angle runs clockwise from the top. Segment k (0..19) spans board angles
// 18 k - 9 to 18 k + 9 degrees; even segments are dark with red rings, odd ones light with green
// rings. Which dark segment is 20 is not part of the model (orientation decides it).
struct BoardView {
  bool found = false;          // a board was fitted and passed the acceptance checks
  cv::Matx33d homography;      // board plane (x, y, 1), mm -> undistorted pixel (homogeneous)
  double k1 = 0.0;             // radial distortion: r_d = r_u (1 + k1 r_u^2), r in units of `unit`
  cv::Point2d center;          // distortion centre, px (the picture centre)
  double unit = 1.0;           // distortion radius unit, px (half the picture width)
  dartboard::RingRadii rings;  // ring radii of this board, mm
  double agreement = 0.0;      // mean colour agreement of the fitted board, 0..1
  double inViewAgreement = 0.0;  // the same over the board's parts inside the picture, 0..1
  double visibleDoubles = 0.0;   // share of the double ring inside the picture, 0..1
};

// Picture pixel of a board point (mm).
cv::Point2d project(const BoardView& model, const cv::Point2d& boardMm);

// Board point (mm) under a picture pixel: the inverse of project (a few fixed-point steps undo
// the distortion).
cv::Point2d unproject(const BoardView& model, const cv::Point2d& pixel);

// The picture ellipse of a board circle of the given radius, fitted to its projected outline.
cv::RotatedRect circleEllipse(const BoardView& model, double radiusMm);

// The picture points where the twenty wires meet a circle of the given radius, in board order:
// entry k lies between segments k and k + 1.
std::array<cv::Point2f, 20> wirePoints(const BoardView& model, double radiusMm);

}  // namespace board_view
