// Hints derived from the record's own flags and positions only, so each one states a fact about
// this calibration rather than a guess.
#include "detector/calibration_hints.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/dartboard.h"
#include "detector/orientation_report.h"
#include "runtime/score_processing.h"

namespace calibration_hints {
namespace {

// Share of the doubles ring's outline that may lie outside the picture before it is worth a hint
// (a fitted ring can overshoot the picture's edge by a pixel or two where it only grazes it).
constexpr double kOutsideShareTolerance = 0.01;
// Outer double over outer bull diameter on a board is 170 / 15.9 = 10.7; for the treble ring it
// is 107 / 15.9 = 6.7. Below the midpoint the ring taken for the doubles is the treble ring.
constexpr dartboard::RingRadii kRings = dartboard::kStandardRings;
constexpr double kBoardDoublesToBullRatio = kRings.outerDouble / kRings.outerBull;
// Works out as (170 + 107) / 2 / 15.9 = 8.7, halfway between the two ratios above.
constexpr double kSmallestDoublesToBullRatio =
    (kRings.outerDouble + kRings.outerTriple) / 2.0 / kRings.outerBull;
// Larger frames or ellipses come only from a damaged cache record; the region test skips them.
constexpr int kLargestFrameSide = 16384;
// Applies to centre, size and angle alike and keeps the rounding to int in ellipseOutline within
// range.
constexpr float kLargestEllipseValue = 1.0e6f;

bool hasFrame(const DartboardCalibration& calibration) {
  return calibration.frameWidth > 0 && calibration.frameHeight > 0;
}

// The finite test turns away NaN and infinity. The lower limit is a parameter because a centre or
// angle may be negative while a size may not.
bool withinBounds(float value, float low) {
  return std::isfinite(value) && value >= low && value <= kLargestEllipseValue;
}

// Has to hold before ellipseOutline is called, since the numbers may come from a cache file whose
// field values are not checked on loading.
bool isMeasurable(const DartboardCalibration& calibration) {
  const cv::RotatedRect& outer = calibration.ellipses.outerDouble;
  return hasFrame(calibration) && calibration.frameWidth <= kLargestFrameSide &&
         calibration.frameHeight <= kLargestFrameSide &&
         withinBounds(outer.center.x, -kLargestEllipseValue) &&
         withinBounds(outer.center.y, -kLargestEllipseValue) &&
         withinBounds(outer.size.width, 0.0f) && withinBounds(outer.size.height, 0.0f) &&
         withinBounds(outer.angle, -kLargestEllipseValue);
}

// ellipse2Poly wants half axes and whole degrees, while RotatedRect holds full widths, hence the
// division by 2. One point per 2 degrees gives about 180 points for a large ring.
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

// Without a doubles ring there is no outline to measure, so the first hint stands alone and the
// function returns.
void addDoublesHints(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (!calibration.ellipses.doublesValid) {
    hints.push_back(
        "doubles ring not found: this calibration is unusable and every dart would score MISS. "
        "Aim the camera so the whole board, with its outer double ring, is in view and not tiny "
        "(the doubles ring at least 150 px across), and light it evenly without coloured light.");
    return;
  }
  // The tolerance works on outline points: of 181 points, one outside is 0.6 % and gives no hint,
  // two are 1.1 % and do.
  const double outside = doublesShareOutsidePicture(calibration);
  if (outside > kOutsideShareTolerance)
    hints.push_back("part of the doubles ring (" + cv::format("%.0f", 100.0 * outside) +
                    " % of it) lies outside the picture: darts there cannot be seen or scored. "
                    "Aim the camera at the bull or move it back so the whole board is in view.");
}

// Bull detection falls back to the picture centre; a board whose bull really sits there is told
// apart by a bull ring fitted around that point.
bool bullFellBack(const DartboardCalibration& calibration) {
  // A centre even one pixel away from the picture centre counts as found.
  if (calibration.bullCenter != calibration.frameCenter) return false;
  const cv::Point2f bull(calibration.bullCenter);
  // Both rings must miss the point; either one around it is enough to show a real bull.
  return !score_processing::isPointInEllipse(bull, calibration.ellipses.bullseye) &&
         !score_processing::isPointInEllipse(bull, calibration.ellipses.outerBull);
}

// Averaging both axes gives one size for a ring that looks oval because the camera views it at an
// angle.
double meanDiameter(const cv::RotatedRect& ellipse) {
  return (ellipse.size.width + ellipse.size.height) / 2.0;
}

// Compares two rings from the same picture, so the camera's distance cancels out. With an outer
// bull of 60 px, a ring of 640 px gives 10.7 and no hint, while one of 400 px gives 6.7 and is
// reported as probably the treble ring.
void addRingSizeHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  const double bull = meanDiameter(calibration.ellipses.outerBull);
  // Written as a negated "greater than" so that NaN is turned away along with zero, which would
  // otherwise be a divisor below.
  if (!calibration.ellipses.doublesValid || !(bull > 0.0)) return;
  const double ratio = meanDiameter(calibration.ellipses.outerDouble) / bull;
  // Negated for the same reason: a ratio that is NaN produces no hint.
  if (!(ratio < kSmallestDoublesToBullRatio)) return;
  hints.push_back(
      "the ring taken for the doubles is only " + cv::format("%.1f", ratio) +
      " times the outer bull's size (a board's doubles ring is " +
      cv::format("%.1f", kBoardDoublesToBullRatio) +
      "): the real doubles ring is probably cut off. Move the camera back or aim it so the whole "
      "board is centred in the picture.");
}

// Runs whether or not the doubles ring was found, as the bull centre is judged by its own position
// and rings.
void addBullHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (!bullFellBack(calibration)) return;
  hints.push_back("no bull found: the bull centre fell back to the picture centre " +
                  pixelText(calibration.frameCenter) +
                  ". Make sure the bull is in view, lit and not covered by a dart, and centre the "
                  "board in the picture.");
}

// Silent without a doubles ring, because addDoublesHints has already called the calibration
// unusable. Otherwise both hints can appear together.
void addRingHints(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (!calibration.ellipses.doublesValid) return;
  if (!calibration.ellipses.triplesValid)
    hints.push_back("treble ring not found: darts in the treble ring will score as singles.");
  if (!calibration.ellipses.bullsValid)
    hints.push_back("bull rings not found: darts in the bull will score as singles of a segment.");
}

void addWireHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  if (calibration.wires.isValid) return;
  // Separates cause from effect: without the doubles ring the wires were not looked for, so advice
  // about light and glare would mislead.
  if (!calibration.ellipses.doublesValid) {
    hints.push_back("wires not searched: wire detection needs the doubles ring.");
    return;
  }
  hints.push_back(
      "fewer than twenty wires found: segment numbers will be wrong. Light the board evenly "
      "without glare on the wires and keep the whole board in view.");
}

void addOrientationHint(const DartboardCalibration& calibration, std::vector<std::string>& hints) {
  // A negative index is the mark for an unknown segment 20; 0 is a valid wire.
  if (calibration.orientation.wedge20WireIndex >= 0) return;
  hints.push_back(
      "orientation not determined (camera position " +
      orientation_processing::cameraPositionToString(calibration.orientation.position) +
      "): every dart in the board scores as segment 20 of its ring. Keep the ring of printed "
      "numbers around the board in view and well lit.");
}

}  // namespace

// Returns a share from 0 to 1, counted in outline points rather than in arc length. 0.0 also
// stands for a ring that cannot be measured, so it does not prove that the ring is in view.
double doublesShareOutsidePicture(const DartboardCalibration& calibration) {
  if (!isMeasurable(calibration)) return 0.0;
  const std::vector<cv::Point> outline = ellipseOutline(calibration.ellipses.outerDouble);
  // Keeps the division below from being 0 / 0.
  if (outline.empty()) return 0.0;
  // The right and bottom edges are exclusive: in a frame 1280 wide, x = 1279 is inside and x =
  // 1280 is outside.
  const cv::Rect frame(0, 0, calibration.frameWidth, calibration.frameHeight);
  const auto outside = std::count_if(outline.begin(), outline.end(),
                                     [&](const cv::Point& p) { return !frame.contains(p); });
  return static_cast<double>(outside) / static_cast<double>(outline.size());
}

// Collects the hints in a fixed order, doubles ring first because the other findings depend on it.
// An empty list means that none of the checks found anything to report.
std::vector<std::string> hintsFor(const DartboardCalibration& calibration) {
  // Without a picture the other checks would only report consequences, so this hint is returned
  // alone.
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

// Puts the calibration's own hints first and then those drawn from the orientation decision. The
// latter are added even when the first part is just the empty-frame hint.
std::vector<std::string> hintsFor(const DartboardCalibration& calibration,
                                  const orientation_decision::Decision& decision) {
  std::vector<std::string> hints = hintsFor(calibration);
  for (const std::string& hint : orientation_report::hintsFor(decision, calibration.cameraIndex))
    hints.push_back(hint);
  return hints;
}

}  // namespace calibration_hints
