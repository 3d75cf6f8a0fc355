// Placing a real empty board from its calibration, and the drift between two pictures of a pair.
#include "tools/augment/real_pair.h"

#include <cmath>

#include "calibration/board_rectification.h"
#include "common/dartboard.h"
#include "detector/geometry_calibration.h"

namespace real_pair {

bool sourceBoard(const cv::Mat& empty, cv::Matx33d& boardToPixel) {
  const DartboardCalibration calibration =
      geometry_calibration::calibrateSingleCamera(empty, 0, false);
  const int wedge20 = calibration.orientation.wedge20WireIndex;
  const board_rectification::BoardFrame frame = board_rectification::fitBoardFrame(calibration);
  if (!frame.valid || wedge20 < 0) return false;
  // The board frame counts angles from wire 0 with y up; the views count them from the middle
  // of segment 20 with y down. Flip y, then turn clockwise to where segment 20's middle lies.
  const double t = (dartboard::kSegmentDegrees * (wedge20 + 0.5)) * CV_PI / 180.0;
  const cv::Matx33d turn(std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t), 0, 0, 0, 1);
  const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, 1);
  boardToPixel = frame.boardToPicture * turn * flip;
  return true;
}

real_view::View drifted(const real_view::View& view, uint64_t seed,
                        const real_view::ViewRanges& light, const DriftRanges& ranges) {
  cv::RNG rng(seed * 2654435761ULL + 97);
  real_view::View moved = view;
  const double direction = rng.uniform(0.0, 2.0 * CV_PI);
  const double shift = rng.uniform(ranges.minShiftPx, ranges.maxShiftPx);
  const double turn = rng.uniform(-ranges.maxTurnDeg, ranges.maxTurnDeg) * CV_PI / 180.0;
  // A turn about the picture centre and a shift, applied to the undistorted pixels.
  const cv::Point2d c = view.camera.center;
  const double cs = std::cos(turn), sn = std::sin(turn);
  const cv::Matx33d drift(cs, -sn, c.x - cs * c.x + sn * c.y + shift * std::cos(direction), sn, cs,
                          c.y - sn * c.x - cs * c.y + shift * std::sin(direction), 0, 0, 1);
  moved.camera.homography = drift * view.camera.homography;
  moved.brightness *= 1.0 + rng.uniform(-ranges.maxBrightnessStep, ranges.maxBrightnessStep);
  for (int k = 0; k < 3; ++k)
    moved.channelGains[k] *= 1.0 + rng.uniform(-ranges.maxGainStep, ranges.maxGainStep);
  moved.noise = rng.uniform(0.0, light.maxNoise);
  moved.jpegQuality = rng.uniform(light.minJpegQuality, 96);
  return moved;
}

}  // namespace real_pair
