// Ring ellipse fitting: the doubles ring measured by rays cast from the bull, the trebles ring
// and the two bull regions from their mask contours, and the perspective offset.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_view.h"
#include "calibration/dartboard_calibration.h"
#include "calibration/mask_processing.h"

namespace ellipse_processing {

struct EllipseParams {
  int minDoublesPixels = 1000;         // the ray trace runs only on a doubles mask this large, px
  double rayAngleStep = 3.0;           // angle between consecutive rays, degrees
  int maxRayRadius = 800;              // rays are sampled only below this radius, px
  int minBoundaryPoints = 50;          // least accepted outer points for the outer double fit
  int minRayRadius = 10;               // first radius sampled on each ray, px
  double maxBaselineDeviation = 10.0;  // largest |width - rolling baseline|, px
  double maxZScore = 2.0;              // largest |width - median| in units of the width spread
  int minValidRays = 20;               // least measured rays for the width validation to run
};

// Casts rays from center over doublesMask (0, step, ... degrees, clockwise on screen) and returns
// the accepted outer-edge points in ray order. The three vectors are cleared, then get one entry
// per ray: inner edge (or center), outer edge (or center), and acceptance (raw validity when too
// few rays were measured to validate the widths).
std::vector<cv::Point> performDoubleRayTrace(const cv::Mat& doublesMask, const cv::Point& center,
                                             const EllipseParams& params,
                                             std::vector<cv::Point>& innerPoints,
                                             std::vector<cv::Point>& outerPoints,
                                             std::vector<bool>& rayValid);

// Fits the six ring ellipses from the mask bundle. frame is used only for the debug picture,
// frameCenter is not used; cameraIndex appears in the first message and the debug file name.
EllipseBoundaryData processEllipse(const cv::Mat& frame, const mask_processing::MaskBundle& masks,
                                   const cv::Point& bullCenter, const cv::Point& frameCenter,
                                   int cameraIndex, bool debug, const EllipseParams& params);

// The six ring ellipses of a fitted board: each ring's circle projected through the board model,
// with the perspective offset against bullCenter. Every flag is set; the point counts are the
// outline points each ellipse was fitted to.
EllipseBoundaryData ellipsesFromBoard(const board_view::BoardView& board,
                                      const cv::Point& bullCenter);

}  // namespace ellipse_processing
