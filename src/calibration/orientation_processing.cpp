// Orientation stage of calibration: number-ring text mask, clip wires, camera position.
#include "calibration/orientation_processing.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace orientation_processing {

namespace {

const char* const kStage = "orientation_processing";
// One wire per segment, so slot indices and segment indices share the range 0 to 19 and wrap at
// the same place.
const int kWireSlots = dartboard::kSegmentCount;

// Segments clockwise next to the south wire and how far wedge 20 lies before it, per position.
struct PositionRule {
  CameraPosition position;
  int wedgeNumber;
  // Steps clockwise from segment 20 to wedgeNumber in the printed order 20, 1, 18, 4, 13, 6, ...:
  // 6 is five steps on, 7 is twelve and 12 is eighteen. The two numbers of a rule must agree in
  // this way, so change them together.
  int wedge20Offset;
};
const PositionRule kMiddle{MIDDLE, 6, 5};
const PositionRule kTop{TOP, 12, 18};
const PositionRule kBottom{BOTTOM, 7, 12};

// The int and double overloads leave a size_t argument ambiguous, which is why callers cast
// container sizes to int.
std::string cyanNumber(double value) { return CYAN(std::to_string(value)); }
std::string cyanNumber(int value) { return CYAN(std::to_string(value)); }

// Unit direction from center to point, or nothing when they coincide.
std::optional<cv::Point2f> unitDirection(cv::Point2f point, cv::Point2f center) {
  const cv::Point2f v = point - center;
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  // Only an exact zero length is refused, since it would divide by zero below. Callers skip such a
  // point instead of giving it a made-up direction.
  if (length == 0.0f) return std::nullopt;
  return v / length;
}

// 0 straight down, 90 right, 180 up, 270 left: counterclockwise on the screen.
float downAngle(cv::Point2f unit) {
  // The arguments are x then y, the reverse of the usual order, which puts zero on the downward y
  // axis. A unit vector (1, 0) gives 90, (0, -1) gives 180, and (-1, 0) gives -90, which the next
  // step wraps to 270.
  float degrees = std::atan2(unit.x, unit.y) * 180.0f / static_cast<float>(CV_PI);
  if (degrees < 0.0f) degrees += 360.0f;
  return degrees;
}

// Scales the outer double ellipse about its own centre, keeping its tilt, then shifts it by 2 *
// (scale - 1) times the perspective offset. At scale 1 nothing moves; at 1.3 a 400 by 300 ellipse
// becomes 520 by 390 and its centre moves by 0.6 of the offset.
cv::RotatedRect numberRingBoundary(const cv::RotatedRect& outerDouble, cv::Point2f offset,
                                   float scale) {
  // The printed ring lies further out than the doubles, so perspective moves its centre by
  // more than the doubles' centre moves from the bull.
  return cv::RotatedRect(
      outerDouble.center + offset * ((scale - 1.0f) * 2.0f),
      cv::Size2f(outerDouble.size.width * scale, outerDouble.size.height * scale),
      outerDouble.angle);
}

std::string pointText(cv::Point2f p) {
  return "(" + cyanNumber(static_cast<double>(p.x)) + "," + cyanNumber(static_cast<double>(p.y)) +
         ")";
}

// Builds the band between two scaled copies of the outer double ellipse. Each copy gets its own
// centre shift, so the band need not be equally wide all round.
cv::Mat numberRingMask(cv::Size size, const DartboardCalibration& calibration,
                       const OrientationParams& params) {
  const cv::Point2f offset(static_cast<float>(calibration.ellipses.offsetX),
                           static_cast<float>(calibration.ellipses.offsetY));
  const cv::RotatedRect& outerDouble = calibration.ellipses.outerDouble;
  const cv::RotatedRect outer = numberRingBoundary(outerDouble, offset, params.outerScale);
  const cv::RotatedRect inner = numberRingBoundary(outerDouble, offset, params.innerScale);
  LOG_DEBUG("Perspective offset: " + pointText(offset));
  LOG_DEBUG("Dartboard outer boundary center: " + pointText(outer.center));
  LOG_DEBUG("Perspective offset: " + pointText(offset));
  LOG_DEBUG("Dartboard inner boundary center: " + pointText(inner.center));

  cv::Mat ring;
  // The subtraction saturates at zero, so a pixel inside the inner ellipse stays clear even where
  // that ellipse reaches past the outer one.
  cv::subtract(math::filledEllipse(size, outer), math::filledEllipse(size, inner), ring);
  LOG_DEBUG("Number region mask created successfully");
  return ring;
}

// Whether the text mask is set at p; a point whose nearest pixel lies outside the picture
// counts as no text.
bool textAt(const cv::Mat& textMask, cv::Point2f p) {
  const int x = cvRound(p.x);
  const int y = cvRound(p.y);
  // Checked after rounding, because a point just inside the border can round to a column or row
  // that does not exist, and the at() access below needs valid indices.
  if (x < 0 || y < 0 || x >= textMask.cols || y >= textMask.rows) return false;
  return textMask.at<uchar>(y, x) > 128;
}

// Walks outwards from the wire point in equal steps and stops at the first text pixel. With a
// length of 50 and 10 samples it looks at 5, 10, ... 50 pixels; the wire point itself is not
// sampled. Text lying wholly between two samples goes unnoticed, so raising the length without the
// sample count makes the test coarser.
bool extensionTouchesText(const cv::Mat& textMask, cv::Point2f wirePoint, cv::Point2f unit,
                          const OrientationParams& params) {
  for (int s = 1; s <= params.extensionSamples; ++s) {
    const float distance = static_cast<float>(params.extensionLength) * s / params.extensionSamples;
    if (textAt(textMask, wirePoint + unit * distance)) return true;
  }
  return false;
}

// The four clip wires' gaps in down angle; a star-like layout has uneven gaps.
bool isStarSpread(const std::vector<ClipWire>& clipWires, cv::Point2f center) {
  // The gap arithmetic below is written for exactly four angles; any other count is reported as no
  // star.
  if (clipWires.size() != 4) return false;
  std::vector<float> angles;
  for (const ClipWire& clip : clipWires) {
    const auto unit = unitDirection(clip.first, center);
    if (unit) angles.push_back(downAngle(*unit));
  }
  if (angles.size() != 4) return false;
  // Sorting makes neighbours in the list neighbours round the board, so each difference is a real
  // gap; the last one closes the circle across 360.
  std::sort(angles.begin(), angles.end());
  const float gaps[4] = {angles[1] - angles[0], angles[2] - angles[1], angles[3] - angles[2],
                         angles[0] + 360.0f - angles[3]};
  float mean = 0.0f;
  for (float gap : gaps) mean += gap / 4.0f;
  float variance = 0.0f;
  for (float gap : gaps) variance += (gap - mean) * (gap - mean) / 4.0f;
  // Four gaps round a full circle sum to 360, so their mean is 90 up to rounding and the deviation
  // decides. Angles 0, 90, 180, 270 deviate by 0 and are no star; 0, 60, 180, 240 have gaps 60,
  // 120, 60, 120, deviate by 30 and are one.
  return std::abs(mean - 90.0f) < 15.0f && std::sqrt(variance) > 15.0f;
}

// First slot with the smallest down angle; slots at the bull centre are skipped.
void findSouthWire(const DartboardCalibration& calibration, OrientationData& result) {
  // Down angles grow counterclockwise, so the wire chosen is the first one met from straight down
  // towards the right, not the nearest. With wires at 355 and 13 degrees the one at 13 wins.
  // Straight down then lies in the segment running clockwise from the chosen wire, which applyRule
  // relies on.
  const cv::Point2f center = math::bullPoint(calibration);
  for (int i = 0; i < kWireSlots; ++i) {
    const auto unit = unitDirection(calibration.wires.wirePoints[i], center);
    if (!unit) continue;
    const float angle = downAngle(*unit);
    // A negative index means no wire has been taken yet, so the result must arrive with its index
    // unset. The strict comparison keeps the lower slot on a tie.
    if (result.southWireIndex < 0 || angle < result.angleOffset) {
      result.southWireIndex = i;
      result.angleOffset = angle;
    }
  }
}

// Mean cross product of the down axis with the clip wires' directions, if any has one.
std::optional<float> crossAverageOf(const std::vector<ClipWire>& clipWires, cv::Point2f center) {
  float sum = 0.0f;
  int count = 0;
  for (const ClipWire& clip : clipWires) {
    const auto unit = unitDirection(clip.first, center);
    if (!unit) continue;
    // The down axis is (0, 1), so its cross product with (x, y) is 0 * y - 1 * x = -x. Clip wires
    // leaning to the right of the picture therefore pull the mean below zero.
    sum += -unit->x;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<float>(count);
}

// Takes rule.wedgeNumber as the segment that begins at the south wire and counts back to segment
// 20. findSouthWire has to run first, since the count starts from its index.
void applyRule(const PositionRule& rule, OrientationData& result) {
  result.position = rule.position;
  result.wedgeNumber = rule.wedgeNumber;
  result.wedge20WireIndex = result.southWireIndex - rule.wedge20Offset;
  // One added turn is enough because no offset exceeds the slot count. With south wire 3 and the
  // top rule, 3 - 18 = -15 becomes 5; with south wire 9 and the middle rule, 9 - 5 = 4 needs no
  // wrap.
  if (result.wedge20WireIndex < 0) result.wedge20WireIndex += kWireSlots;
}

void logPosition(const OrientationData& result) {
  const std::string camera = "Camera " + cyanNumber(result.cameraIndex);
  LOG_DEBUG(camera + " Position: " + cameraPositionToString(result.position));
  LOG_DEBUG(camera + " Wedge Number: " + cyanNumber(result.wedgeNumber));
  LOG_DEBUG(camera + " South Wire Index: " + cyanNumber(result.southWireIndex));
  LOG_DEBUG(camera + " Wedge 20 Wire Index: " + cyanNumber(result.wedge20WireIndex));
  LOG_DEBUG(camera + " Angle Offset: " + cyanNumber(static_cast<double>(result.angleOffset)) + "°");
  LOG_DEBUG("=== END CAMERA POSITION DETERMINATION ===");
}

void saveTextPictures(const cv::Mat& ringPicture, const cv::Mat& brightPicture,
                      const cv::Mat& textMask, int cameraIndex) {
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "number_region_", cameraIndex, ringPicture);
  debug_folder::writeStagePicture(kStage, "bright_region_", cameraIndex, brightPicture);
  debug_folder::writeStagePicture(kStage, "binary_text_", cameraIndex, textMask);
}

void drawClipWires(cv::Mat& picture, const std::vector<ClipWire>& clipWires) {
  for (const ClipWire& clip : clipWires) {
    cv::line(picture, clip.first, clip.second, cv::Scalar(0, 255, 0), 2);
    cv::circle(picture, clip.first, 5, cv::Scalar(255, 0, 0), cv::FILLED);
  }
}

void saveClipWirePicture(const cv::Mat& frame, const std::vector<ClipWire>& clipWires,
                         int cameraIndex) {
  // Drawing goes onto a clone, because a cv::Mat copy shares its pixels and the marks would
  // otherwise end up in the caller's frame.
  cv::Mat picture = frame.clone();
  drawClipWires(picture, clipWires);
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "clip_wires_", cameraIndex, picture);
}

void drawLabelledWire(cv::Mat& picture, const DartboardCalibration& calibration, int index,
                      const cv::Scalar& colour, int thickness, const std::string& label) {
  // An undetermined wire has a negative index and is left out of the picture; the check also
  // guards the array access below.
  if (index < 0 || index >= kWireSlots) return;
  const cv::Point2f wire = calibration.wires.wirePoints[index];
  cv::line(picture, math::bullPoint(calibration), wire, colour, thickness);
  cv::circle(picture, wire, 6, colour, cv::FILLED);
  cv::putText(picture, label, wire + cv::Point2f(8, 0), cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 2);
}

std::string summaryText(const OrientationData& result) {
  return "CAM " + std::to_string(result.cameraIndex) + ": " +
         (result.isStar ? "STAR" : "NON-STAR") + " | " + cameraPositionToString(result.position) +
         " | WEDGE " + std::to_string(result.wedgeNumber) +
         " | S:" + std::to_string(result.southWireIndex) +
         " | W20:" + std::to_string(result.wedge20WireIndex);
}

void saveOrientationPicture(const cv::Mat& frame, const std::vector<ClipWire>& clipWires,
                            const OrientationData& result,
                            const DartboardCalibration& calibration) {
  cv::Mat picture = frame.clone();
  drawClipWires(picture, clipWires);
  drawLabelledWire(picture, calibration, result.southWireIndex, cv::Scalar(255, 0, 0), 2, "SOUTH");
  drawLabelledWire(picture, calibration, result.wedge20WireIndex, cv::Scalar(0, 0, 255), 4,
                   "WEDGE 20");
  const cv::Point2f center = math::bullPoint(calibration);
  // Image y grows downwards, so adding 100 to it points the grey reference line at down angle 0,
  // the direction the south wire is measured from.
  const cv::Point2f below = center + cv::Point2f(0.0f, 100.0f);
  cv::line(picture, center, below, cv::Scalar(128, 128, 128), 2);
  cv::putText(picture, "SOUTH REF", below + cv::Point2f(6, 0), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar(128, 128, 128), 1);
  cv::putText(picture, summaryText(result), cv::Point(20, 30), cv::FONT_HERSHEY_SIMPLEX, 0.7,
              cv::Scalar(0, 0, 0), 2);
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "orientation_result_", calibration.cameraIndex, picture);
}

}  // namespace

// Runs the three steps in order, each feeding the next: the text mask, the wires whose extension
// misses it, and the position from those wires. An empty frame returns a result carrying only the
// camera index. The wedge-20 wire found here is a proposal: decideWedge20 turns to it after the
// user's point and the printed numbers, and only if its segment's colour fits.
OrientationData processOrientation(const cv::Mat& frame, const cv::Mat& /*colorFrame*/,
                                   const DartboardCalibration& calibration, bool debug,
                                   const OrientationParams& params) {
  LOG_DEBUG("STARTING ORIENTATION DETECTION for camera " + cyanNumber(calibration.cameraIndex));
  if (frame.empty()) {
    LOG_ERROR("Invalid input data for orientation detection");
    OrientationData result;
    result.cameraIndex = calibration.cameraIndex;
    return result;
  }
  if (debug) debug_folder::makeStageDirectory(kStage);
  LOG_DEBUG("Available wire count: " + cyanNumber(kWireSlots));

  // 1. Text of the number ring.
  const cv::Mat textMask = createNumberRegionMask(frame, calibration, debug, params);
  // 2. Wires whose extension misses the text.
  const std::vector<ClipWire> clipWires =
      findClipWires(frame, textMask, calibration, debug, params);
  // 3. Position and wedge-20 wire from their spread.
  const OrientationData result = determineCameraPosition(clipWires, calibration);

  if (debug) saveOrientationPicture(frame, clipWires, result, calibration);
  return result;
}

// Narrows the picture in stages: the ring band, its bright pixels, then a contrast-enhanced split
// into text and background. The mask keeps the frame's size, so findClipWires can look up wire
// coordinates in it directly.
cv::Mat createNumberRegionMask(const cv::Mat& frame, const DartboardCalibration& calibration,
                               bool debug, const OrientationParams& params) {
  LOG_DEBUG("1Creating number region mask for camera " + cyanNumber(calibration.cameraIndex));
  const cv::Mat ring = numberRingMask(frame.size(), calibration, params);
  LOG_DEBUG("Preprocessing text region for camera " + cyanNumber(calibration.cameraIndex));

  // The target starts black because a masked copyTo writes only where the mask is set. The frame
  // must be a colour picture for the BGR conversion that follows.
  cv::Mat ringPicture = cv::Mat::zeros(frame.size(), frame.type());
  frame.copyTo(ringPicture, ring);
  cv::Mat grey;
  cv::cvtColor(ringPicture, grey, cv::COLOR_BGR2GRAY);

  cv::Mat bright;
  cv::threshold(grey, bright, params.brightnessThreshold, 255, cv::THRESH_BINARY);
  cv::Mat brightPicture = cv::Mat::zeros(grey.size(), grey.type());
  // Bright pixels keep their grey level instead of becoming plain white, which leaves the contrast
  // step and the second threshold a range to work on.
  grey.copyTo(brightPicture, bright);

  cv::Mat enhanced;
  cv::createCLAHE(3.0, cv::Size(8, 8))->apply(brightPicture, enhanced);
  cv::Mat textMask;
  // With the Otsu flag the 0 passed here is ignored and the level comes from the picture's own
  // histogram, which includes the black area outside the ring.
  cv::threshold(enhanced, textMask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  LOG_DEBUG("Text preprocessing completed");

  if (debug) saveTextPictures(ringPicture, brightPicture, textMask, calibration.cameraIndex);
  return textMask;
}

// Keeps a wire when none of the samples along its outward extension hits text. Samples beyond the
// picture count as no text, so a wire at the frame's edge can qualify without any ring being
// visible there. Each pair holds the wire point first and the far end of the extension second; the
// later steps take directions from the first.
std::vector<ClipWire> findClipWires(const cv::Mat& frame, const cv::Mat& textMask,
                                    const DartboardCalibration& calibration, bool debug,
                                    const OrientationParams& params) {
  LOG_DEBUG("Finding clip wires for camera " + cyanNumber(calibration.cameraIndex));
  const cv::Point2f center = math::bullPoint(calibration);
  std::vector<ClipWire> clipWires;
  for (int i = 0; i < kWireSlots; ++i) {
    const cv::Point2f wire = calibration.wires.wirePoints[i];
    const auto unit = unitDirection(wire, center);
    if (!unit) continue;
    if (extensionTouchesText(textMask, wire, *unit, params)) continue;
    clipWires.emplace_back(wire, wire + *unit * static_cast<float>(params.extensionLength));
    LOG_DEBUG("Found clip wire at " + pointText(wire));
  }
  if (clipWires.empty()) {
    LOG_ERROR("No clip wires found for camera " + cyanNumber(calibration.cameraIndex));
  } else {
    LOG_DEBUG("Found " + cyanNumber(static_cast<int>(clipWires.size())) + " clip wires");
  }
  if (debug) saveClipWirePicture(frame, clipWires, calibration.cameraIndex);
  return clipWires;
}

// Only four clip wires lead to a position. With any other count the south wire and its angle are
// still reported, while the wedge-20 wire stays undetermined and callers must expect that.
OrientationData determineCameraPosition(const std::vector<ClipWire>& clipWires,
                                        const DartboardCalibration& calibration) {
  LOG_DEBUG("=== DETERMINING CAMERA POSITION FOR CAMERA " + cyanNumber(calibration.cameraIndex) +
            " ===");
  const cv::Point2f center = math::bullPoint(calibration);
  OrientationData result;
  result.cameraIndex = calibration.cameraIndex;

  // 1. Spread of the clip wires and the south wire.
  result.isStar = isStarSpread(clipWires, center);
  // Done before any rule is applied and whatever the clip wires say, because the rules subtract
  // from this index.
  findSouthWire(calibration, result);

  // 2. Position, when the clip wires decide it.
  if (result.isStar) {
    applyRule(kMiddle, result);
  } else if (clipWires.size() == 4) {
    const auto cross = crossAverageOf(clipWires, center);
    if (cross) {
      result.crossAverage = *cross;
      // A negative mean, clip wires leaning right, selects the top rule; zero or more selects the
      // bottom one. Horizontal parts of 0.9, 0.8, -0.1 and 0.4 average 0.5, so the mean is -0.5
      // and the top rule applies.
      applyRule(*cross < 0.0f ? kTop : kBottom, result);
    }
  }

  logPosition(result);
  return result;
}

}  // namespace orientation_processing
