// Runs the board calibration stages of one camera in the calibration driver's order
// (region of interest, colours, bull, ring masks, ray trace and ellipses) with the driver's
// parameters, keeping every intermediate result for inspection.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/bull_processing.h"
#include "calibration/color_processing.h"
#include "calibration/ellipse_processing.h"
#include "calibration/mask_processing.h"
#include "calibration/roi_processing.h"
#include "detector/geometry_calibration.h"

namespace calibration_stages {

struct StageResults {
  cv::Mat region;
  cv::Mat colours;
  cv::Point bullCenter;
  mask_processing::MaskBundle masks;
  ellipse_processing::EllipseBoundaryData ellipses;
};

inline StageResults runStages(const cv::Mat& frame, int cameraIndex, bool debug = false) {
  StageResults results;
  const cv::Point frameCenter(frame.cols / 2, frame.rows / 2);
  results.region =
      roi_processing::processROI(frame, debug, cameraIndex, roi_processing::ROIParams());
  results.colours = color_processing::processColors(results.region, cameraIndex, debug,
                                                    color_processing::ColorParams());
  results.bullCenter = bull_processing::processBull(results.colours, frameCenter, cameraIndex,
                                                    debug, bull_processing::BullParams());
  results.masks = mask_processing::processMask(results.colours, results.bullCenter, cameraIndex,
                                               debug, geometry_calibration::kMaskParams);
  results.ellipses =
      ellipse_processing::processEllipse(frame, results.masks, results.bullCenter, frameCenter,
                                         cameraIndex, debug, ellipse_processing::EllipseParams());
  return results;
}

}  // namespace calibration_stages
