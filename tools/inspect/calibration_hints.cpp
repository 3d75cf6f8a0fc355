// Hints derived from the record's own flags and positions only, so each one states a fact about
// this calibration rather than a guess.
#include "calibration_hints.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "calibration/roi_processing.h"
#include "runtime/score_processing.h"

namespace calibration_hints {
namespace {

// Closer than this to the window edge the doubles ring is likely cut off by the window (a fitted
// ring can lie a few pixels inside the board's true edge).
constexpr int kRegionEdgeMarginPx = 10;
// Outer double over outer bull diameter on a board is 170 / 15.9 = 10.7; for the treble ring it
// is 107 / 15.9 = 6.7. Below the midpoint the ring taken for the doubles is the treble ring.
constexpr double kBoardDoublesToBullRatio = 170.0 / 15.9;
constexpr double kSmallestDoublesToBullRatio = (170.0 + 107.0) / 2.0 / 15.9;
// Larger frames or ellipses come only from a damaged cache record; the region test skips them.
constexpr int kLargestFrameSide = 16384;
constexpr float kLargestEllipseValue = 1.0e6f;

bool hasFrame(const DartboardCalibration& calibration) {
  return calibration.frameWidth > 0 && calibration.frameHeight > 0;
}

bool withinBounds(float value, float low) {
  return std::isfinite(value) && value >= low && value <= kLargestEllipseValue;
}

bool isMeasurable(const DartboardCalibration& calibration) {
  const cv::RotatedRect& outer = calibration.ellipses.outerDouble;
  return hasFrame(calibration) && calibration.frameWidth <= kLargestFrameSide &&
         calibration.frameHeight <= kLargestFrameSide &&
         withinBounds(outer.center.x, -kLargestEllipseValue) &&
         withinBounds(outer.center.y, -kLargestEllipseValue) &&
         withinBounds(outer.size.width, 0.0f) && withinBounds(outer.size.height, 0.0f) &&
         withinBounds(outer.angle, -kLargestEllipseValue);
}

// The window of the region-of-interest stage, taken from the stage itself on a blank frame.
cv::Mat regionWindow(int width, int height) {
  const cv::Mat blank(height, width, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat region = roi_processing::processROI(blank, false, 0, roi_processing::ROIParams{});
  cv::Mat window;
  cv::extractChannel(region, window, 0);
  return window;
}

std::vector<cv::Point> ellipseOutline(const cv::RotatedRect& ellipse) {
  std::vector<cv::Point> outline;
  cv::ellipse2Poly(cv::Point(cvRound(ellipse.center.x), cvRound(ellipse.center.y)),
                   cv::Size(cvRound(ellipse.size.width / 2), cvRound(ellipse.size.height / 2)),
                   cvRound(ellipse.angle), 0, 360, 2, outline);
  return outline;
}

std::string pixelText(const cv::Point& point) {
  return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
}

void addDoublesHints(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (!calibration.ellipses.doublesValid) {
    hints.push_back(
        "doubles ring not found: this calibration is unusable and every dart would score MISS. "
        "Aim the camera so the whole board, with its outer double ring, is in view and centred "
        "in the picture, and light it evenly.");
    return;
  }
  if (doublesTouchRegionEdge(calibration, kRegionEdgeMarginPx))
    hints.push_back(
        "the doubles ring touches the edge of the region that calibration looks at (an "
        "ellipse around the picture centre; the ring comes within " +
        std::to_string(kRegionEdgeMarginPx) +
        " px of it): aim the camera so the board is centred, or move it back so the board looks "
        "smaller.");
}

// Bull detection falls back to the picture centre; a board whose bull really sits there is told
// apart by a bull ring fitted around that point.
bool bullFellBack(const DartboardCalibration& calibration) {
  if (calibration.bullCenter != calibration.frameCenter) return false;
  const cv::Point2f bull(calibration.bullCenter);
  return !score_processing::isPointInEllipse(bull, calibration.ellipses.bullseye) &&
         !score_processing::isPointInEllipse(bull, calibration.ellipses.outerBull);
}

double meanDiameter(const cv::RotatedRect& ellipse) {
  return (ellipse.size.width + ellipse.size.height) / 2.0;
}

void addRingSizeHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  const double bull = meanDiameter(calibration.ellipses.outerBull);
  if (!calibration.ellipses.doublesValid || !(bull > 0.0)) return;
  const double ratio = meanDiameter(calibration.ellipses.outerDouble) / bull;
  if (!(ratio < kSmallestDoublesToBullRatio)) return;
  hints.push_back(
      "the ring taken for the doubles is only " + cv::format("%.1f", ratio) +
      " times the outer bull's size (a board's doubles ring is " +
      cv::format("%.1f", kBoardDoublesToBullRatio) +
      "): the real doubles ring is probably cut off. Move the camera back or aim it so the whole "
      "board is centred in the picture.");
}

void addBullHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (!bullFellBack(calibration)) return;
  hints.push_back("no bull found: the bull centre fell back to the picture centre " +
                  pixelText(calibration.frameCenter) +
                  ". Make sure the bull is in view, lit and not covered by a dart, and centre the "
                  "board in the picture.");
}

void addRingHints(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (!calibration.ellipses.doublesValid) return;
  if (!calibration.ellipses.triplesValid)
    hints.push_back("treble ring not found: darts in the treble ring will score as singles.");
  if (!calibration.ellipses.bullsValid)
    hints.push_back(
        "bull rings not found: darts in the bull will score as singles of a segment.");
}

void addWireHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (calibration.wires.isValid) return;
  if (!calibration.ellipses.doublesValid) {
    hints.push_back("wires not searched: wire detection needs the doubles ring.");
    return;
  }
  hints.push_back(
      "fewer than twenty wires found: segment numbers will be wrong. Light the board evenly "
      "without glare on the wires and keep the whole board in view.");
}

void addOrientationHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (calibration.orientation.wedge20WireIndex >= 0) return;
  hints.push_back(
      "orientation not determined (camera position " +
      orientation_processing::cameraPositionToString(calibration.orientation.position) +
      "): every dart in the board scores as segment 20 of its ring. Keep the ring of printed "
      "numbers around the board in view and well lit.");
}

}  // namespace

bool doublesTouchRegionEdge(const DartboardCalibration& calibration, int marginPx) {
  if (!isMeasurable(calibration)) return false;
  const cv::RotatedRect& outer = calibration.ellipses.outerDouble;
  const cv::Mat window = regionWindow(calibration.frameWidth, calibration.frameHeight);
  cv::Mat inner;
  const int kernelSize = 2 * marginPx + 1;
  cv::erode(window, inner,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kernelSize, kernelSize)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  const cv::Rect frame(0, 0, calibration.frameWidth, calibration.frameHeight);
  for (const cv::Point& point : ellipseOutline(outer))
    if (!frame.contains(point) || inner.at<uchar>(point) == 0) return true;
  return false;
}

std::vector<std::string> hintsFor(const DartboardCalibration& calibration) {
  if (!hasFrame(calibration))
    return {"no picture was calibrated for this camera (empty frame): check the camera or file."};
  std::vector<std::string> hints;
  addDoublesHints(calibration, hints);
  addRingSizeHint(calibration, hints);
  addBullHint(calibration, hints);
  addRingHints(calibration, hints);
  addWireHint(calibration, hints);
  addOrientationHint(calibration, hints);
  return hints;
}

}  // namespace calibration_hints
