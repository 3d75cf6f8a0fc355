// Wire candidates: the segment-area mask of the board and two independent ways of finding
// points where the radial wires meet the outer double ring.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"

namespace wire_processing {

// Tuning of the line-based finder; filled by the caller (no defaults of its own).
struct WireDetectionConfig {
  int cannyLowThreshold;   // first hysteresis threshold of the edge detector
  int cannyHighThreshold;  // second hysteresis threshold of the edge detector
  int houghThreshold;      // accumulator votes a line segment needs
  int minLineLength;       // shortest line segment reported, px
  int maxLineGap;          // largest gap bridged inside one line segment, px
  float radialTolerance;   // largest distance of a line's extension from the bull centre, px
};

// 255 inside the board's segment areas within the playing area, 0 elsewhere (frame size).
cv::Mat detectMetalWires(const cv::Mat& frame, const cv::Mat& colorFrame,
                         const DartboardCalibration& calibration);

// Candidates from radial line segments along the mask's region edges, sorted by angle.
std::vector<cv::Point2f> findWiresByHoughLines(const cv::Mat& frame, const cv::Mat& colorFrame,
                                               const DartboardCalibration& calibration, bool debug,
                                               const WireDetectionConfig& config);

// Candidates from the angular extent of each mask region, two per region, sorted by angle.
std::vector<cv::Point2f> findWiresByColorTransitions(const cv::Mat& frame,
                                                     const cv::Mat& colorFrame,
                                                     const DartboardCalibration& calibration,
                                                     bool debug);

}  // namespace wire_processing

namespace wire_processing {

// Direction of point seen from center, radians in -pi..pi; grows clockwise on the screen.
float angleAroundCenter(cv::Point2f point, cv::Point2f center);

// Orders points by their direction from center, starting just clockwise of straight left.
void sortByAngle(std::vector<cv::Point2f>& points, cv::Point2f center);

}  // namespace wire_processing
