// Wire stage of calibration: pools the candidates of both wire finders, merges those that point
// the same way from the bull, and delivers the twenty wires in clockwise order.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_view.h"
#include "calibration/dartboard_calibration.h"
#include "calibration/wire_candidates.h"

namespace wire_processing {

// The twenty wire points of one camera; isValid only when exactly twenty wires were found.
WireData processWires(const cv::Mat& frame, const cv::Mat& colorFrame,
                      const DartboardCalibration& calibration, bool debug,
                      const WireDetectionConfig& config);

// The twenty wires of a fitted board where they meet its outer double ring, in the clockwise
// order processWires delivers.
WireData wiresFromBoard(const board_view::BoardView& board, int cameraIndex);

// One averaged point per direction group of both finders' candidates, sorted by angle.
std::vector<cv::Point2f> findWiresByEnsemble(const cv::Mat& frame, const cv::Mat& colorFrame,
                                             const DartboardCalibration& calibration, bool debug,
                                             const WireDetectionConfig& config);

// Greedy grouping: each unassigned point in order seeds a group that takes every later
// unassigned point within toleranceDegrees of the seed's direction from center.
std::vector<std::vector<cv::Point2f>> groupWiresByAngle(const std::vector<cv::Point2f>& points,
                                                        cv::Point2f center, float toleranceDegrees);

// Mean of the group's points; (0, 0) for an empty group.
cv::Point2f selectAverageWireFromGroup(const std::vector<cv::Point2f>& group, cv::Point2f center);

}  // namespace wire_processing
