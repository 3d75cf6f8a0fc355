// Pixel-to-board mapping and back: a homography fitted to the bull and the twenty wire ends,
// whose board places are known once segment 20's wire is.
#include "calibration/board_position.h"

#include <vector>

#include <opencv2/calib3d.hpp>

#include "calibration/board_view.h"

namespace board_position {

namespace {

// Picture to board plane (mm, y down), fitted to the bull and the twenty wire ends, whose board
// places are known once segment 20's wire is; empty when the record cannot give them.
cv::Mat boardHomography(const DartboardCalibration& calibration) {
  const int start = calibration.orientation.wedge20WireIndex;
  if (!calibration.ellipses.doublesValid || !calibration.wires.isValid || start < 0 || start >= 20)
    return cv::Mat();
  // Segment 20 begins at wire `start` (clockwise); wire start + k lies at board angle 18 k - 9.
  std::vector<cv::Point2f> pixels{cv::Point2f(calibration.bullCenter)};
  std::vector<cv::Point2f> board{cv::Point2f(0.0f, 0.0f)};
  for (int k = 0; k < 20; ++k) {
    pixels.push_back(calibration.wires.wirePoints[(start + k) % 20]);
    board.push_back(cv::Point2f(dartboard::polarPointYDown(dartboard::kSegmentDegrees * k - 9.0,
                                                           dartboard::kStandardRings.outerDouble)));
  }
  return cv::findHomography(pixels, board);
}

}  // namespace

std::optional<cv::Point2d> boardPointMm(const DartboardCalibration& calibration,
                                        cv::Point2f pixel) {
  const cv::Mat homography = boardHomography(calibration);
  if (homography.empty()) return std::nullopt;
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(std::vector<cv::Point2f>{pixel}, mapped, homography);
  // The board plane's y points down like a picture's; report it pointing up.
  return cv::Point2d(mapped[0].x, -mapped[0].y);
}

std::optional<cv::Point2f> pixelOfBoardPointMm(const DartboardCalibration& calibration,
                                               cv::Point2d boardMm) {
  const cv::Mat homography = boardHomography(calibration);
  if (homography.empty()) return std::nullopt;
  std::vector<cv::Point2f> mapped;
  const cv::Point2f onPlane(static_cast<float>(boardMm.x), static_cast<float>(-boardMm.y));
  cv::perspectiveTransform(std::vector<cv::Point2f>{onPlane}, mapped, homography.inv());
  return mapped[0];
}

}  // namespace board_position
