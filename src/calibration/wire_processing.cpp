// Wire stage of calibration: candidate pooling, grouping by direction and averaging.
#include "calibration/wire_processing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace wire_processing {

namespace {

const char* const kStage = "wire_processing";
// Candidates of one wire from both finders lie within a few degrees of each other, while
// neighbouring wires are 18 degrees apart on a face-on board.
const float kGroupToleranceDegrees = 9.0f;
const size_t kWireCount = dartboard::kSegmentCount;

std::string number(size_t value) { return CYAN(std::to_string(value)); }

// Converts the radians of angleAroundCenter to degrees, so results run from -180 to 180 and jump
// at straight left. Differences of two such values must go through withinTolerance, which handles
// the jump.
float degreesAround(cv::Point2f point, cv::Point2f center) {
  return angleAroundCenter(point, center) * 180.0f / static_cast<float>(CV_PI);
}

// Compares two directions the short way round the circle. Both inputs lie in -180..180, so their
// difference is at most 360 and one fold is enough: 175 and -178 differ by 353, which folds to 7
// and passes a tolerance of 9. A difference equal to the tolerance still counts as inside.
bool withinTolerance(float seedDegrees, float otherDegrees, float toleranceDegrees) {
  float difference = std::abs(seedDegrees - otherDegrees);
  if (difference > 180.0f) difference = 360.0f - difference;
  return difference <= toleranceDegrees;
}

const cv::Scalar kYellow(0, 255, 255);
const cv::Scalar kWhite(255, 255, 255);

// Draws in layers on a copy of the frame: raw candidates first in thin lines, then group members,
// then the averaged wires on top, so the final choice stays visible where they overlap.
void saveEnsemblePicture(const cv::Mat& frame, const std::vector<cv::Point2f>& pooled,
                         const std::vector<std::vector<cv::Point2f>>& groups,
                         const std::vector<cv::Point2f>& wires,
                         const DartboardCalibration& calibration) {
  const cv::Point2f center = math::bullPoint(calibration);
  // Group colours repeat after six, so groups 0 and 6 look the same. Groups are numbered by
  // seeding order, not clockwise, so equal colours need not lie at regular distances.
  const cv::Scalar palette[] = {cv::Scalar(255, 0, 0),   cv::Scalar(0, 255, 0),
                                cv::Scalar(0, 0, 255),   cv::Scalar(255, 255, 0),
                                cv::Scalar(255, 0, 255), cv::Scalar(0, 255, 255)};
  cv::Mat picture = frame.clone();
  for (const cv::Point2f& candidate : pooled) {
    cv::line(picture, center, candidate, cv::Scalar(255, 255, 0), 1);
    cv::circle(picture, candidate, 3, cv::Scalar(128, 128, 128), 1);
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const cv::Point2f& member : groups[g]) cv::circle(picture, member, 6, palette[g % 6], 2);
  }
  for (size_t i = 0; i < wires.size(); ++i) {
    cv::line(picture, center, wires[i], kYellow, 2);
    cv::circle(picture, wires[i], 8, kYellow, 2);
    // The label is the wire's place in the sorted list, which is also its slot in wirePoints as
    // long as it is below twenty.
    cv::putText(picture, std::to_string(i), wires[i] + cv::Point2f(10, -10),
                cv::FONT_HERSHEY_SIMPLEX, 0.5, kYellow, 1);
  }
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "ensemble_average_result_", calibration.cameraIndex,
                                  picture);
}

// Pictures the result as the caller will receive it, labelled by slot. The mask is computed afresh
// for its own picture, because the finders return only points and keep no mask to pass along.
void saveWirePictures(const cv::Mat& frame, const cv::Mat& colorFrame, const WireData& wires,
                      const DartboardCalibration& calibration) {
  const cv::Point2f center = math::bullPoint(calibration);
  cv::Mat picture = frame.clone();
  for (size_t i = 0; i < wires.wirePoints.size(); ++i) {
    cv::line(picture, center, wires.wirePoints[i], cv::Scalar(0, 0, 255), 2);
    cv::circle(picture, wires.wirePoints[i], 5, kYellow, cv::FILLED);
    cv::putText(picture, std::to_string(i), wires.wirePoints[i] + cv::Point2f(8, -8),
                cv::FONT_HERSHEY_SIMPLEX, 0.5, kWhite, 1);
  }
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "wire_result_", calibration.cameraIndex, picture);
  debug_folder::writeStagePicture(kStage, "wire_edges_", calibration.cameraIndex,
                                  detectMetalWires(frame, colorFrame, calibration));
}

}  // namespace

// Runs the ensemble and packs its sorted list into the fixed slots of WireData. A caller has to
// test isValid before using the points, since a result is returned on every path, including
// rejected input and a wrong number of wires.
WireData processWires(const cv::Mat& frame, const cv::Mat& colorFrame,
                      const DartboardCalibration& calibration, bool debug,
                      const WireDetectionConfig& config) {
  WireData result;
  // Set ahead of the input check so that a rejected call still returns a result that names its
  // camera.
  result.cameraIndex = calibration.cameraIndex;
  if (!calibration.ellipses.doublesValid || frame.empty() || colorFrame.empty()) {
    LOG_ERROR("Invalid input data");
    return result;
  }
  LOG_DEBUG("Starting wire detection for camera " + CYAN(std::to_string(calibration.cameraIndex)));
  LOG_DEBUG("Frame size: " + CYAN(std::to_string(frame.cols)) + "x" +
            CYAN(std::to_string(frame.rows)));
  LOG_DEBUG("Using ENSEMBLE detection method (Contour + Hough + Scoring)");

  const std::vector<cv::Point2f> wires =
      findWiresByEnsemble(frame, colorFrame, calibration, debug, config);
  // Beyond twenty, the extra wires in angle order are dropped.
  std::copy_n(wires.begin(), std::min(wires.size(), kWireCount), result.wirePoints.begin());
  // Judged on the full count, not on the number copied. With 22 wires all twenty slots are filled
  // and the result is still invalid; with 18 the last two slots keep their initial values and it
  // is invalid too.
  result.isValid = wires.size() == kWireCount;
  LOG_DEBUG("Found " + number(wires.size()) + " wire boundaries using ensemble");
  LOG_DEBUG("Wire detection completed successfully");

  if (debug) {
    LOG_DEBUG("Saving debug images");
    saveWirePictures(frame, colorFrame, result, calibration);
  }
  return result;
}

// Takes the wires from the fitted board model instead of searching the image, so the count is
// fixed at twenty and the result can be marked valid without a check.
WireData wiresFromBoard(const board_view::BoardView& board, int cameraIndex) {
  const std::array<cv::Point2f, 20> points = board_view::wirePoints(board, board.rings.outerDouble);
  std::vector<cv::Point2f> wires(points.begin(), points.end());
  // The board's origin projected into the image is the centre for sorting. Using the same sort as
  // findWiresByEnsemble keeps the starting direction and the order of slots alike for both
  // sources.
  const cv::Point2d bull = board_view::project(board, {0.0, 0.0});
  sortByAngle(wires, cv::Point2f(static_cast<float>(bull.x), static_cast<float>(bull.y)));
  WireData result;
  std::copy(wires.begin(), wires.end(), result.wirePoints.begin());
  result.cameraIndex = cameraIndex;
  result.isValid = true;
  return result;
}

// Neither finder is trusted alone: both lists go into one pool, and points that share a direction
// become one averaged wire. A wire seen by just one finder still survives as a group of its own,
// so the count can fall below or rise above twenty.
std::vector<cv::Point2f> findWiresByEnsemble(const cv::Mat& frame, const cv::Mat& colorFrame,
                                             const DartboardCalibration& calibration, bool debug,
                                             const WireDetectionConfig& config) {
  LOG_DEBUG("STARTING ENSEMBLE WIRE DETECTION (AVERAGE) for camera " +
            CYAN(std::to_string(calibration.cameraIndex)));
  const cv::Point2f center = math::bullPoint(calibration);

  // 1. Both finders, without their own pictures.
  const std::vector<cv::Point2f> contour =
      findWiresByColorTransitions(frame, colorFrame, calibration, false);
  const std::vector<cv::Point2f> hough =
      findWiresByHoughLines(frame, colorFrame, calibration, false, config);
  LOG_DEBUG("Contour method found " + number(contour.size()) + " wires");
  LOG_DEBUG("Hough method found " + number(hough.size()) + " wires");

  // 2. Pool them; contour candidates seed the groups first.
  std::vector<cv::Point2f> pooled = contour;
  // The order of the pool matters, because groupWiresByAngle lets earlier points seed. A line
  // candidate starts a group only where no earlier seed lies within the tolerance.
  pooled.insert(pooled.end(), hough.begin(), hough.end());
  LOG_DEBUG("Combined total: " + number(pooled.size()) + " wire candidates");

  // 3. Group by direction and average each group.
  const std::vector<std::vector<cv::Point2f>> groups =
      groupWiresByAngle(pooled, center, kGroupToleranceDegrees);
  LOG_DEBUG("Grouped into " + number(groups.size()) + " angular groups");
  // Filled in group order, which follows the seeds: first those from the contour list, then
  // leftovers from the line finder. That is not clockwise overall, hence the sort after the loop.
  std::vector<cv::Point2f> wires;
  for (size_t g = 0; g < groups.size(); ++g) {
    wires.push_back(selectAverageWireFromGroup(groups[g], center));
    LOG_DEBUG("Group " + number(g) + " has " + number(groups[g].size()) +
              " candidates, selected average");
  }

  // 4. Clockwise order.
  sortByAngle(wires, center);
  if (debug) saveEnsemblePicture(frame, pooled, groups, wires, calibration);
  LOG_DEBUG("ENSEMBLE AVERAGE DETECTION COMPLETE: Selected " + number(wires.size()) +
            " averaged wires from " + number(pooled.size()) + " candidates");
  return wires;
}

// Distance is measured from the seed, not from the last member or a running mean, so a group
// cannot creep along the circle. With a tolerance of 9, points at 0, 8 and 16 degrees in that
// order give {0, 8} and {16}, while the order 8, 0, 16 gives one group. Every point lands in
// exactly one group, and no group is empty.
std::vector<std::vector<cv::Point2f>> groupWiresByAngle(const std::vector<cv::Point2f>& points,
                                                        cv::Point2f center,
                                                        float toleranceDegrees) {
  std::vector<bool> assigned(points.size(), false);
  std::vector<std::vector<cv::Point2f>> groups;
  for (size_t i = 0; i < points.size(); ++i) {
    if (assigned[i]) continue;
    assigned[i] = true;
    std::vector<cv::Point2f> group{points[i]};
    const float seedDegrees = degreesAround(points[i], center);
    // Starting behind the seed is enough, since every earlier point has already seeded or joined a
    // group.
    for (size_t j = i + 1; j < points.size(); ++j) {
      if (assigned[j]) continue;
      if (withinTolerance(seedDegrees, degreesAround(points[j], center), toleranceDegrees)) {
        group.push_back(points[j]);
        assigned[j] = true;
      }
    }
    groups.push_back(group);
  }
  return groups;
}

// Averages coordinates rather than angles, so the jump at straight left does no harm: equally
// distant points at 179 and -179 degrees average to a point straight left, where the mean of the
// angles would be 0. The mean of spread points lies slightly nearer the centre than they do. The
// centre itself only serves the log message.
cv::Point2f selectAverageWireFromGroup(const std::vector<cv::Point2f>& group, cv::Point2f center) {
  // Keeps the division below from a zero count; groups from groupWiresByAngle have at least their
  // seed.
  if (group.empty()) return cv::Point2f(0.0f, 0.0f);
  if (group.size() == 1) return group.front();
  cv::Point2f sum(0.0f, 0.0f);
  for (const cv::Point2f& point : group) sum += point;
  const cv::Point2f mean = sum / static_cast<float>(group.size());
  LOG_DEBUG("Average wire from group of " + number(group.size()) +
            " at angle: " + CYAN(std::to_string(degreesAround(mean, center))) + "°");
  return mean;
}

}  // namespace wire_processing
