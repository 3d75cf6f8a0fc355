// Pixel-to-board mapping: a homography fitted to the bull and the twenty wire ends, whose board
// places are known once segment 20's wire is.
#include "detector/board_position.h"

#include <vector>

#include <opencv2/calib3d.hpp>

#include "calibration/board_view.h"

namespace board_position {

std::optional<cv::Point2d> boardPointMm(const DartboardCalibration& calibration,
                                        cv::Point2f pixel) {
  const int start = calibration.orientation.wedge20WireIndex;
  if (!calibration.ellipses.doublesValid || !calibration.wires.isValid || start < 0 || start >= 20)
    return std::nullopt;
  // Segment 20 begins at wire `start` (clockwise); wire start + k lies at board angle 18 k - 9.
  std::vector<cv::Point2f> pixels{cv::Point2f(calibration.bullCenter)};
  std::vector<cv::Point2f> board{cv::Point2f(0.0f, 0.0f)};
  for (int k = 0; k < 20; ++k) {
    pixels.push_back(calibration.wires.wirePoints[(start + k) % 20]);
    board.push_back(cv::Point2f(board_view::polarPoint(
        dartboard::kStandardRings.outerDouble, dartboard::kSegmentDegrees * k - 9.0)));
  }
  const cv::Mat homography = cv::findHomography(pixels, board);
  if (homography.empty()) return std::nullopt;
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(std::vector<cv::Point2f>{pixel}, mapped, homography);
  // The board plane's y points down like a picture's; report it pointing up.
  return cv::Point2d(mapped[0].x, -mapped[0].y);
}

}  // namespace board_position
