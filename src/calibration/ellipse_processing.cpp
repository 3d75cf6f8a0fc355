// Ring ellipse fitting and the doubles ray trace it relies on.
#include "calibration/ellipse_processing.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace ellipse_processing {

namespace {

using Contour = std::vector<cv::Point>;

constexpr int kOuterEdgeGap = 5;   // clear samples that end the ring on a ray
// The same number also serves as the least pixel count in bullseyeOwnRed, where it counts mask
// pixels and not contour points.
constexpr int kMinFitPoints = 5;   // cv::fitEllipse needs five points
constexpr int kRedOverGreen = 20;  // red level above green of a bullseye pixel, grey levels
constexpr double kInnerDoubleScale =
    0.92;  // inner/outer double radius of a standard board, rounded
constexpr double kSimilarAreaRatio =
    0.9;                               // a trebles contour this close to the largest is its twin
// The other 0.3 goes to the ray just accepted: a baseline of 10 px followed by a width of 14 px
// becomes 0.7 * 10 + 0.3 * 14 = 11.2 px.
constexpr double kBaselineKeep = 0.7;  // weight of the old rolling baseline per accepted ray

std::string cyanInt(long long value) { return CYAN(std::to_string(value)); }
std::string cyanReal(double value) { return CYAN(std::to_string(value)); }

// ---- Doubles ray trace -------------------------------------------------------------------

struct Ray {
  // Held by reference, so a Ray must not outlive the mask it samples; traceRay keeps it as a local
  // for that reason.
  const cv::Mat& mask;
  cv::Point center;
  cv::Point2f direction;

  // Offsets are truncated towards zero, so neighbouring radii can land on the same pixel: at 45
  // degrees, radius 10 gives 7.07 and radius 11 gives 7.78, both 7. Callers therefore count
  // samples along the ray, not distinct pixels.
  cv::Point sample(int radius) const {
    const float r = static_cast<float>(radius);
    return cv::Point(center.x + static_cast<int>(r * direction.x),
                     center.y + static_cast<int>(r * direction.y));
  }
  // Must be asked before set(), because cv::Mat::at does not check its range in release builds.
  bool outside(const cv::Point& p) const {
    return p.x < 0 || p.x >= mask.cols || p.y < 0 || p.y >= mask.rows;
  }
  // Reads the mask as single-channel 8-bit; another element type would be misread.
  bool set(const cv::Point& p) const { return mask.at<unsigned char>(p) != 0; }
};

// One ray's result. A ray can have a real inner edge and still be invalid, when no end of the ring
// was found behind it; outer is then still the centre and width stays -1, so readers must test
// valid first.
struct RayMeasurement {
  cv::Point inner;
  cv::Point outer;
  bool valid = false;
  double width = -1.0;
};

// The first set sample at or beyond minRayRadius is the inner edge. Starting away from the centre
// keeps mask pixels right at the bull from being taken for the ring. inner is written only on
// success, so the caller's default survives a miss.
bool findInnerEdge(const Ray& ray, const EllipseParams& params, cv::Point& inner) {
  for (int r = params.minRayRadius; r < params.maxRayRadius; ++r) {
    const cv::Point p = ray.sample(r);
    if (ray.outside(p)) return false;
    if (ray.set(p)) {
      inner = p;
      return true;
    }
  }
  return false;
}

// Walks outwards from the inner edge; the ring ends at the picture edge or after a run of clear
// samples, but only once a set sample beyond the inner edge has been seen.
bool findOuterEdge(const Ray& ray, const cv::Point& inner, const EllipseParams& params,
                   cv::Point& outer) {
  cv::Point last = inner;
  int gap = 0;
  // The inner edge was truncated to whole pixels, so this can start a sample early: an edge met at
  // radius 99 on a 45 degree ray lies 70,70 from the centre, whose distance of 98.99 becomes 98.
  // The walk then passes over the edge again, and a set sample clears the gap count.
  const int start = static_cast<int>(cv::norm(inner - ray.center));
  for (int r = start; r < params.maxRayRadius; ++r) {
    const cv::Point p = ray.sample(r);
    if (ray.outside(p)) {
      // Only the inner edge pixel itself was seen, which gives no width to measure.
      if (last == inner) return false;
      outer = last;
      return true;
    }
    if (ray.set(p)) {
      last = p;
      // A set sample restarts the count, so a hole of up to four clear samples inside the ring is
      // bridged.
      gap = 0;
      continue;
    }
    ++gap;
    // With set samples from radius 200 to 208 at angle 0, the fifth clear one is at 213 and the
    // outer edge is 208, a width of 8 px. If only the inner pixel was set, the walk goes on
    // however long the gap; a lone speck inside the ring thus yields a width reaching to the
    // ring's far side, which validateWidths is there to reject.
    if (gap >= kOuterEdgeGap && last != inner) {
      outer = last;
      return true;
    }
  }
  // The ring was still running, or nothing followed the inner edge, when maxRayRadius was reached.
  // The end was not observed, so the ray is dropped instead of using the last set sample.
  return false;
}

RayMeasurement traceRay(const cv::Mat& mask, const cv::Point& center, double angleDegrees,
                        const EllipseParams& params) {
  const double radians = angleDegrees * CV_PI / 180.0;
  const Ray ray{
      mask, center,
      cv::Point2f(static_cast<float>(std::cos(radians)), static_cast<float>(std::sin(radians)))};
  RayMeasurement measurement;
  // Both edges default to the centre so that even a ray that hits nothing has an entry, which
  // keeps the per-ray vectors aligned by index.
  measurement.inner = center;
  measurement.outer = center;
  if (!findInnerEdge(ray, params, measurement.inner)) return measurement;
  if (!findOuterEdge(ray, measurement.inner, params, measurement.outer)) return measurement;
  measurement.valid = true;
  measurement.width = cv::norm(measurement.outer - measurement.inner);
  return measurement;
}

// Summary of the valid ring widths. The spread is taken around the median, not the mean, so that
// it measures the same deviation withinSpread divides by it.
struct WidthStats {
  double median;
  double spread;  // root mean square deviation from the median
};

// Needs at least one valid ray, since the median is read from the sorted widths without an empty
// check; performDoubleRayTrace returns before this call when fewer than minValidRays were
// measured. For an even count the upper middle value is used: widths 7, 8, 8, 9 give median 8 and
// spread sqrt((1 + 0 + 0 + 1) / 4), about 0.71.
WidthStats widthStats(const std::vector<RayMeasurement>& rays) {
  std::vector<double> widths;
  for (const RayMeasurement& ray : rays) {
    if (ray.valid) widths.push_back(ray.width);
  }
  std::sort(widths.begin(), widths.end());
  const double median = widths[widths.size() / 2];
  double sum = 0.0;
  for (double w : widths) sum += (w - median) * (w - median);
  return WidthStats{median, std::sqrt(sum / static_cast<double>(widths.size()))};
}

// A zero spread means every width equals the median; those widths agree perfectly rather than
// being infinitely far off.
bool withinSpread(double width, const WidthStats& stats, double maxZScore) {
  const double deviation = std::abs(width - stats.median);
  if (stats.spread == 0.0) return deviation == 0.0;
  return deviation / stats.spread <= maxZScore;
}

// Marks the rays whose width agrees with both the global median and the rolling baseline.
std::vector<bool> validateWidths(const std::vector<RayMeasurement>& rays, const WidthStats& stats,
                                 const EllipseParams& params) {
  std::vector<bool> accepted(rays.size(), false);
  // Starting at the median keeps the first ray from setting the standard for those after it. The
  // rays must come in angle order, as the baseline is meant to follow a width that changes
  // gradually around the ring.
  double baseline = stats.median;
  for (size_t k = 0; k < rays.size(); ++k) {
    if (!rays[k].valid) continue;
    const double w = rays[k].width;
    // A rejected ray leaves the baseline untouched, so an outlier cannot pull its neighbours'
    // limit along. With the default limit of 10 px, a width of 21 fails against a baseline of 10
    // but passes against 11.2; it must still pass the global test below.
    if (std::abs(w - baseline) > params.maxBaselineDeviation) continue;
    if (!withinSpread(w, stats, params.maxZScore)) continue;
    accepted[k] = true;
    baseline = kBaselineKeep * baseline + (1.0 - kBaselineKeep) * w;
  }
  return accepted;
}

// chosen needs one entry per ray. It may be the raw validity or the result of validateWidths; ray
// order is kept in both cases.
std::vector<cv::Point> outerEdgesWhere(const std::vector<RayMeasurement>& rays,
                                       const std::vector<bool>& chosen) {
  std::vector<cv::Point> points;
  for (size_t k = 0; k < rays.size(); ++k) {
    if (chosen[k]) points.push_back(rays[k].outer);
  }
  return points;
}

// ---- Contour fits ------------------------------------------------------------------------

// Contours of mask with their areas, largest first.
std::vector<std::pair<double, Contour>> contoursByArea(const cv::Mat& mask, int mode) {
  std::vector<Contour> contours;
  // Older OpenCV releases let findContours alter its input, so it works on a copy and the caller's
  // mask stays intact.
  cv::findContours(mask.clone(), contours, mode, cv::CHAIN_APPROX_SIMPLE);
  std::vector<std::pair<double, Contour>> sorted;
  sorted.reserve(contours.size());
  // The area is computed before the points leave the contour: std::move is only a cast, and the
  // actual move happens when the pair is built.
  for (Contour& contour : contours)
    sorted.emplace_back(cv::contourArea(contour), std::move(contour));
  // Compares areas only, and the stable sort leaves contours of equal area in the order
  // findContours gave them, so the choice is repeatable.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return sorted;
}

// A default cv::RotatedRect has zero size, so this tells a fitted ellipse from one that was never
// assigned.
bool hasArea(const cv::RotatedRect& ellipse) {
  return ellipse.size.width * ellipse.size.height > 0.0f;
}

// The accepted list no longer says which ray a point came from, so inner points are found again by
// their ray's outer coordinates. Rays sharing an accepted outer pixel all contribute their inner
// point. Unmeasured rays carry the centre as outer point and so find no match. innerPoints and
// outerPoints must be aligned by ray.
std::vector<cv::Point> matchingInnerPoints(const std::vector<cv::Point>& accepted,
                                           const std::vector<cv::Point>& innerPoints,
                                           const std::vector<cv::Point>& outerPoints) {
  std::set<std::pair<int, int>> acceptedCoordinates;
  for (const cv::Point& p : accepted) acceptedCoordinates.emplace(p.x, p.y);
  std::vector<cv::Point> inner;
  for (size_t k = 0; k < outerPoints.size(); ++k) {
    if (acceptedCoordinates.count({outerPoints[k].x, outerPoints[k].y}))
      inner.push_back(innerPoints[k]);
  }
  return inner;
}

cv::RotatedRect scaledEllipse(const cv::RotatedRect& ellipse, double factor) {
  cv::RotatedRect scaled = ellipse;
  scaled.size.width = static_cast<float>(ellipse.size.width * factor);
  scaled.size.height = static_cast<float>(ellipse.size.height * factor);
  return scaled;
}

// Fits the outer double first and then the inner one from the same rays. The flag is set only
// after both succeed; if the second fit throws, outerDouble and its count are already filled in,
// so readers must go by doublesValid and not by the ellipse.
void fitDoubles(const cv::Mat& doublesMask, const cv::Point& bullCenter,
                const EllipseParams& params, EllipseBoundaryData& result) {
  LOG_DEBUG("Processing doubles ring with ray tracing...");
  const int pixels = cv::countNonZero(doublesMask);
  LOG_DEBUG("Doubles mask has " + cyanInt(pixels) + " white pixels");
  // Leaves result untouched, so the doubles keep the state they came in with.
  if (pixels < params.minDoublesPixels) return;

  std::vector<cv::Point> innerPoints;
  std::vector<cv::Point> outerPoints;
  std::vector<bool> rayValid;
  const std::vector<cv::Point> accepted =
      performDoubleRayTrace(doublesMask, bullCenter, params, innerPoints, outerPoints, rayValid);
  // With the default 3 degree step there are 120 rays, so the default minimum of 50 asks for a
  // little over two fifths of the ring.
  if (static_cast<int>(accepted.size()) < params.minBoundaryPoints) {
    LOG_DEBUG("Not enough boundary points for doubles: " +
              cyanInt(static_cast<long long>(accepted.size())));
    result.doublesValid = false;
    return;
  }
  try {
    result.outerDouble = cv::fitEllipse(accepted);
    result.outerDoublePointCount = static_cast<int32_t>(accepted.size());
    LOG_DEBUG("SUCCESS - Fitted outer double ellipse from " +
              cyanInt(static_cast<long long>(accepted.size())) + " boundary points");
    const std::vector<cv::Point> inner = matchingInnerPoints(accepted, innerPoints, outerPoints);
    if (static_cast<int>(inner.size()) < kMinFitPoints) {
      result.innerDouble = scaledEllipse(result.outerDouble, kInnerDoubleScale);
      result.innerDoublePointCount = 0;
      LOG_DEBUG("FALLBACK - Calculated inner double ellipse from outer");
    } else {
      result.innerDouble = cv::fitEllipse(inner);
      result.innerDoublePointCount = static_cast<int32_t>(inner.size());
      LOG_DEBUG("SUCCESS - Fitted inner double ellipse from " +
                cyanInt(static_cast<long long>(inner.size())) + " inner points");
    }
    result.doublesValid = true;
  } catch (const cv::Exception& e) {
    LOG_DEBUG(std::string("Double ellipse fitting failed: ") + e.what());
    result.doublesValid = false;
  }
}

// The trebles mask is a band, whose outer border and hole appear as two separate contours; the
// largest is fitted as the outer ellipse and a clearly smaller one as the inner.
void fitTriples(const cv::Mat& triplesMask, EllipseBoundaryData& result) {
  LOG_DEBUG("Processing triples ring with contour fitting...");
  // RETR_LIST returns hole borders as well as outer ones. With external contours alone the inner
  // edge of the ring would never appear.
  const auto contours = contoursByArea(triplesMask, cv::RETR_LIST);
  LOG_DEBUG("Found " + cyanInt(static_cast<long long>(contours.size())) + " total contours");
  for (size_t i = 0; i < contours.size(); ++i) {
    LOG_DEBUG("Contour " + cyanInt(static_cast<long long>(i)) +
              " area: " + cyanReal(contours[i].first));
  }
  try {
    // If the largest contour has too few points, outerTriple stays empty and the area check at the
    // end keeps the ring from being marked valid, even if an inner ellipse is fitted.
    if (!contours.empty() && contours[0].second.size() >= kMinFitPoints) {
      result.outerTriple = cv::fitEllipse(contours[0].second);
      LOG_DEBUG("SUCCESS - Fitted outer triple ellipse from largest contour (area: " +
                cyanReal(contours[0].first) + ")");
    }
    bool innerFitted = false;
    // Contours come largest first, so the loop stops at the largest one that has enough points and
    // is clearly smaller than contour 0.
    for (size_t i = 1; i < contours.size() && !innerFitted; ++i) {
      if (contours[i].second.size() < kMinFitPoints) continue;
      const double ratio = contours[i].first / contours[0].first;
      LOG_DEBUG("Checking contour " + cyanInt(static_cast<long long>(i)) +
                " - area ratio: " + cyanReal(ratio));
      // With a largest area of 50000, a contour of 46000 (0.92) is passed over as another trace of
      // the same edge, while one of 40000 (0.8) is taken as the inner edge.
      if (ratio >= kSimilarAreaRatio) continue;
      result.innerTriple = cv::fitEllipse(contours[i].second);
      LOG_DEBUG("SUCCESS - Fitted inner triple ellipse from contour " +
                cyanInt(static_cast<long long>(i)) + " (area: " + cyanReal(contours[i].first) +
                ")");
      innerFitted = true;
    }
    if (!innerFitted)
      LOG_DEBUG("FAILED - No suitable inner contour found, all contours too similar");
    // Both ellipses are needed. A fit that throws skips this line, and the handler clears the flag
    // even though outerTriple may already be set.
    result.triplesValid = hasArea(result.outerTriple) && hasArea(result.innerTriple);
  } catch (const cv::Exception& e) {
    LOG_DEBUG(std::string("FAIL - Triple ellipse fitting failed: ") + e.what());
    result.triplesValid = false;
  }
}

// Log texts that let one fit routine serve both bull regions. The failure text is a prefix: the
// exception's message is appended to it.
struct BullSection {
  const char* startMessage;
  const char* successMessage;
  const char* failureMessage;
};

// Fits the largest outer contour of one bull mask into target; leaves it empty otherwise.
void fitBullRegion(const cv::Mat& mask, const BullSection& section, cv::RotatedRect& target) {
  LOG_DEBUG(section.startMessage);
  std::vector<Contour> contours;
  // Only outer borders are wanted: the outer bull's mask has the bullseye cut out of it, and that
  // hole must not compete as a contour.
  cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return;
  try {
    std::stable_sort(contours.begin(), contours.end(), [](const Contour& a, const Contour& b) {
      return cv::contourArea(a) > cv::contourArea(b);
    });
    // Failure is reported only through target keeping its zero size, which processEllipse later
    // tests with hasArea.
    if (contours[0].size() < kMinFitPoints) return;
    target = cv::fitEllipse(contours[0]);
    LOG_DEBUG(section.successMessage);
  } catch (const cv::Exception& e) {
    LOG_DEBUG(std::string(section.failureMessage) + e.what());
  }
}

// The bull mask is the bullseye grown twice (the colour stage's central dilation, then the mask
// stage's own), which made the fitted bullseye about 1.4 times too large and scored darts in the
// outer bull next to it as "BULL". The fit takes only the mask pixels the frame itself shows
// red: the bullseye is red, the outer bull around it green and the wire between them grey.
cv::Mat bullseyeOwnRed(const cv::Mat& frame, const cv::Mat& bullMask) {
  // The colour test needs a three-channel 8-bit frame that matches the mask pixel for pixel;
  // otherwise the mask is used as it is.
  if (frame.type() != CV_8UC3 || frame.size() != bullMask.size()) return bullMask;
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  // OpenCV stores BGR, so channel 2 is red and channel 1 green. Red 120 passes over green 90
  // (limit 110) but not over green 100 (limit 120). The sum saturates at 255, so pixels with green
  // of 235 or more never count as red. The result is a 0/255 mask, ready for the bitwise AND.
  const cv::Mat red = channels[2] > channels[1] + kRedOverGreen;
  const cv::Mat own = bullMask & red;
  // When the frame shows almost no red here, the full mask still gives a bullseye to fit. Enough
  // pixels do not guarantee enough contour points, so fitBullRegion checks again.
  return cv::countNonZero(own) >= kMinFitPoints ? own : bullMask;
}

// Needs outerDouble to be filled in first. The offset points from the bull to the doubles centre,
// in whole pixels: an ellipse centre of (642.4, 355.6) rounds to (642, 356), and against a bull at
// (638, 359) gives X 4, Y -3, magnitude 5 and an angle of about -36.9 degrees. Y grows downwards,
// so a negative angle points up on screen.
void setPerspectiveOffset(const cv::Point& bullCenter, EllipseBoundaryData& result) {
  const cv::Point centre(cvRound(result.outerDouble.center.x),
                         cvRound(result.outerDouble.center.y));
  result.offsetX = static_cast<double>(centre.x - bullCenter.x);
  result.offsetY = static_cast<double>(centre.y - bullCenter.y);
  const float x = static_cast<float>(result.offsetX);
  const float y = static_cast<float>(result.offsetY);
  result.offsetMagnitude = std::sqrt(x * x + y * y);
  result.offsetAngle = std::atan2(result.offsetY, result.offsetX) * 180.0 / CV_PI;
  LOG_DEBUG("Perspective offset - X=" + cyanReal(result.offsetX) + ", Y=" +
            cyanReal(result.offsetY) + ", magnitude=" + cyanReal(result.offsetMagnitude) + "px");
}

// Colours are in BGR order: the outer ellipse is magenta and the inner one cyan.
void drawEllipsePair(cv::Mat& picture, const cv::RotatedRect& outer, const cv::RotatedRect& inner,
                     int outerThickness) {
  cv::ellipse(picture, outer, cv::Scalar(255, 0, 255), outerThickness, cv::LINE_8);
  cv::ellipse(picture, inner, cv::Scalar(255, 255, 0), 2, cv::LINE_8);
}

void writeDebugPicture(const cv::Mat& frame, const EllipseBoundaryData& result, int cameraIndex) {
  // Draws on a copy, because the frame shares its pixels with the caller.
  cv::Mat picture = frame.clone();
  if (result.doublesValid) drawEllipsePair(picture, result.outerDouble, result.innerDouble, 3);
  if (result.triplesValid) drawEllipsePair(picture, result.outerTriple, result.innerTriple, 2);
  if (result.bullsValid) drawEllipsePair(picture, result.outerBull, result.bullseye, 2);
  // The folder has to exist before the picture is written into it.
  debug_folder::makeStageDirectory("ellipse_processing");
  debug_folder::writeStagePicture("ellipse_processing", "ellipse_result_", cameraIndex, picture);
  LOG_DEBUG("Saved ellipse visualization with all ring types");
}

}  // namespace

std::vector<cv::Point> performDoubleRayTrace(const cv::Mat& doublesMask, const cv::Point& center,
                                             const EllipseParams& params,
                                             std::vector<cv::Point>& innerPoints,
                                             std::vector<cv::Point>& outerPoints,
                                             std::vector<bool>& rayValid) {
  innerPoints.clear();
  outerPoints.clear();
  rayValid.clear();
  LOG_DEBUG("Starting double ray trace from (" + cyanInt(center.x) + "," + cyanInt(center.y) + ")");

  // 1. One measurement per ray, in angle order.
  std::vector<RayMeasurement> rays;
  // The step must be positive or the loop never ends. The default of 3 degrees gives 120 rays,
  // from 0 to 357.
  for (double angle = 0.0; angle < 360.0; angle += params.rayAngleStep) {
    rays.push_back(traceRay(doublesMask, center, angle, params));
  }
  int validCount = 0;
  for (const RayMeasurement& ray : rays) {
    // Every ray adds an entry, measured or not, so index k means the same ray in all three
    // vectors.
    innerPoints.push_back(ray.inner);
    outerPoints.push_back(ray.outer);
    rayValid.push_back(ray.valid);
    validCount += ray.valid ? 1 : 0;
  }
  LOG_DEBUG("Double ray trace completed. Found " + cyanInt(validCount) + " valid rays");

  // 2. Too few widths for statistics: pass every measured ray on unvalidated.
  if (validCount < params.minValidRays) {
    LOG_DEBUG("Insufficient ring width measurements, using all valid rays");
    // rayValid keeps the raw validity here. With the default parameters fewer than 20 points come
    // back, which fitDoubles then turns down because it asks for 50.
    return outerEdgesWhere(rays, rayValid);
  }

  // 3. Keep the rays whose ring width agrees with the median and with its neighbours.
  const WidthStats stats = widthStats(rays);
  LOG_DEBUG("Global ring width stats - median: " + cyanReal(stats.median) +
            ", stdDev: " + cyanReal(stats.spread));
  // From here on rayValid means accepted, not merely measured. The edge points of rejected rays
  // stay in the inner and outer vectors.
  rayValid = validateWidths(rays, stats, params);
  const std::vector<cv::Point> accepted = outerEdgesWhere(rays, rayValid);
  LOG_DEBUG(
      "Rolling baseline validation result: " + cyanInt(static_cast<long long>(accepted.size())) +
      " validated rays from " + cyanInt(static_cast<long long>(rays.size())) + " total rays");
  return accepted;
}

// Runs the ring fits independently: an empty mask or a failed fit leaves its own ellipses unset
// and the others still run. The order matters only for the offset, which needs the outer double
// ellipse, and for the flags and picture, which need all fits done.
EllipseBoundaryData processEllipse(const cv::Mat& frame, const mask_processing::MaskBundle& masks,
                                   const cv::Point& bullCenter, const cv::Point& /*frameCenter*/,
                                   int cameraIndex, bool debug, const EllipseParams& params) {
  LOG_DEBUG("Ellipse processing camera " + cyanInt(cameraIndex) + " starting...");
  EllipseBoundaryData result;
  // 1. Doubles by ray trace.
  if (!masks.doublesMask.empty()) fitDoubles(masks.doublesMask, bullCenter, params, result);
  // 2. Trebles by contours.
  if (!masks.triplesMask.empty()) fitTriples(masks.triplesMask, result);
  // 3. Outer bull and bullseye.
  if (!masks.outerBullMask.empty()) {
    fitBullRegion(
        masks.outerBullMask,
        {"Processing outer bull (25-point) with contour fitting...",
         "SUCCESS - Fitted outer bull ellipse from contour", "Outer bull ellipse fitting failed: "},
        result.outerBull);
  }
  if (!masks.bullMask.empty()) {
    fitBullRegion(
        bullseyeOwnRed(frame, masks.bullMask),
        {"Processing bullseye (50-point) with contour fitting...",
         "SUCCESS - Fitted bullseye ellipse from contour", "Bullseye ellipse fitting failed: "},
        result.bullseye);
  }
  // One fitted bull region is enough, so a set flag does not promise both; whoever needs a
  // particular one must check that ellipse's size.
  result.bullsValid = hasArea(result.outerBull) || hasArea(result.bullseye);
  // 4. Perspective offset of the scoring area against the bull.
  if (result.doublesValid) setPerspectiveOffset(bullCenter, result);
  // Stricter than the single flags: all three ring groups must be usable, while a caller can still
  // use the groups that succeeded when this is false.
  result.isValid = result.doublesValid && result.triplesValid && result.bullsValid;
  // 5. Debug picture.
  if (debug) writeDebugPicture(frame, result, cameraIndex);
  return result;
}

// Fills the same structure as processEllipse without looking at any mask, so later code can take
// either source. Nothing is checked here: the flags are set unconditionally, and the result is
// only as good as the board model passed in.
EllipseBoundaryData ellipsesFromBoard(const board_view::BoardView& board,
                                      const cv::Point& bullCenter) {
  const dartboard::RingRadii& rings = board.rings;
  EllipseBoundaryData result;
  result.outerDouble = board_view::circleEllipse(board, rings.outerDouble);
  result.innerDouble = board_view::circleEllipse(board, rings.innerDouble);
  result.outerTriple = board_view::circleEllipse(board, rings.outerTriple);
  result.innerTriple = board_view::circleEllipse(board, rings.innerTriple);
  result.outerBull = board_view::circleEllipse(board, rings.outerBull);
  result.bullseye = board_view::circleEllipse(board, rings.bullseye);
  result.outerDoublePointCount = board_view::kOutlinePoints;
  result.innerDoublePointCount = board_view::kOutlinePoints;
  result.doublesValid = true;
  result.triplesValid = true;
  result.bullsValid = true;
  // Must follow the assignment of outerDouble, whose centre it reads.
  setPerspectiveOffset(bullCenter, result);
  result.isValid = true;
  return result;
}

}  // namespace ellipse_processing
