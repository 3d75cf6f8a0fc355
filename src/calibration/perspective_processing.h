// Perspective stage of calibration: estimates the board's pose from the outer double ellipse and
// the wires under a fixed pinhole camera, and warps the frame into a face-on board picture.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace perspective_processing {

// Physical board dimensions; filled by the caller (no defaults of its own).
struct DartboardSpec {
  float bullseyeRadius;     // radius of the 50-point bull, mm
  float outerBullRadius;    // radius of the 25-point ring, mm
  float innerTripleRadius;  // inner edge of the treble ring, mm
  float outerTripleRadius;  // outer edge of the treble ring, mm
  float innerDoubleRadius;  // inner edge of the double ring, mm
  float outerDoubleRadius;  // outer edge of the double ring, mm: the model circle
  int outputSize;           // width and height of the rectified picture, px
};

// Point correspondences: row i is wire i, column j a ring.
struct RingIntersections {
  std::vector<std::vector<cv::Point2f>> imagePoints;  // where wire i meets ring j, frame px
  std::vector<std::vector<cv::Point3f>> modelPoints;  // matching board point, mm, z = 0
  bool isValid = false;                               // the correspondences were computed
};

// Rectified outputSize x outputSize picture, or a copy of the frame when no pose was found.
cv::Mat processPerspective(const cv::Mat& frame, const DartboardCalibration& calibration,
                           bool debug, const DartboardSpec& spec);

RingIntersections findAllRingWireIntersections(const DartboardCalibration& calibration,
                                               const DartboardSpec& spec);

// Where the ray from `from` towards `through` leaves the ellipse (fallback as the ray helper).
cv::Point2f findEllipseLineIntersection(const cv::RotatedRect& ellipse, cv::Point2f from,
                                        cv::Point2f through);

// Warps the frame so the model square of 1.5 outer double radii around the board centre fills
// the output picture.
cv::Mat rectifyBoard(const cv::Mat& frame, const cv::Mat& rvec, const cv::Mat& tvec,
                     const cv::Mat& cameraMatrix, const DartboardSpec& spec);

}  // namespace perspective_processing
