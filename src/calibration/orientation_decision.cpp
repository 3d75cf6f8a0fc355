// Order of the orientation sources, the user's point, the upright default and their log lines.
#include "calibration/orientation_decision.h"

#include <cmath>

#include "calibration/board_rectification.h"
#include "calibration/math_utils.h"
#include "calibration/number_shapes.h"
#include "calibration/number_strip.h"
#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace orientation_decision {

namespace {

const int kSectors = dartboard::kSegmentCount;
const double kSectorDeg = 18.0;

std::string cyan(int value) { return CYAN(std::to_string(value)); }

// Counted from 1, as the calibration's other lines count cameras.
std::string cameraText(int cameraIndex) { return "Camera " + cyan(cameraIndex + 1); }

double pictureAngle(cv::Point2f point, cv::Point2f centre) {
  double angle = std::atan2(point.y - centre.y, point.x - centre.x);
  if (angle < 0.0) angle += 2.0 * CV_PI;
  return angle;
}

double circularGapDeg(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

bool sectorAllowed(int sector, int darkParity) {
  return darkParity < 0 || sector % 2 == darkParity;
}

// Picture-angle middle of each sector, for boards that could not be rectified.
int uprightSectorInPicture(const DartboardCalibration& calibration, int darkParity) {
  const cv::Point2f bull(calibration.bullCenter);
  const double up = 1.5 * CV_PI;  // straight up in picture angles (y grows downwards)
  int best = -1;
  double bestGap = HUGE_VAL;
  for (int k = 0; k < kSectors; ++k) {
    if (!sectorAllowed(k, darkParity)) continue;
    const double a1 = pictureAngle(calibration.wires.wirePoints[k], bull);
    double a2 = pictureAngle(calibration.wires.wirePoints[(k + 1) % kSectors], bull);
    if (a2 < a1) a2 += 2.0 * CV_PI;
    const double gap = circularGapDeg(0.5 * (a1 + a2) * 180.0 / CV_PI, up * 180.0 / CV_PI);
    if (gap < bestGap) {
      bestGap = gap;
      best = k;
    }
  }
  return best;
}

void logDecision(int cameraIndex, const Decision& decision) {
  std::string detail;
  if (decision.source == Source::BOARD_NUMBERS)
    detail = " (margin " + CYAN(std::to_string(decision.reading.margin)) + ")";
  LOG_INFO(cameraText(cameraIndex) + ": segment 20 begins at wire " +
           cyan(decision.wedge20WireIndex) + ", decided by " + sourceName(decision.source) +
           detail);
}

void saveReadingPicture(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                        const number_reading::Reading& reading,
                        const number_reading::ReadingParams& params, int cameraIndex) {
  const cv::Mat picture = number_reading::drawReading(frame, boardFrame, reading, params);
  if (picture.empty()) return;
  debug_folder::makeStageDirectory("orientation_processing");
  debug_folder::writeStagePicture("orientation_processing", "board_numbers_", cameraIndex, picture);
  const cv::Mat strip = number_strip::drawStrip(frame, boardFrame, reading);
  if (!strip.empty())
    debug_folder::writeStagePicture("orientation_processing", "number_strip_", cameraIndex, strip);
  const cv::Mat shapes = number_shapes::drawCutOuts(frame, boardFrame, reading);
  if (!shapes.empty())
    debug_folder::writeStagePicture("orientation_processing", "number_shapes_", cameraIndex,
                                    shapes);
}

// A later reader's answer replaces the count's reading only when it gives one; `what` names the
// reader in the log.
void takeIfAnswered(const number_reading::Reading& other, const std::string& what, int cameraIndex,
                    Decision& decision) {
  LOG_DEBUG(cameraText(cameraIndex) + ": " + what + " best sector " + cyan(other.bestCandidate) +
            ", score " + CYAN(cv::format("%.3f", other.bestScore)) + ", margin " +
            CYAN(cv::format("%.3f", other.margin)) + ", sectors " + cyan(other.sectorsRead) +
            (other.wedge20WireIndex >= 0 ? "" : ": " + other.reason));
  if (other.wedge20WireIndex >= 0) decision.reading = other;
}

void warnDefault(int cameraIndex) {
  LOG_WARN(cameraText(cameraIndex) +
           ": could not tell from the board which way it is turned, so the camera is assumed "
           "upright and segment 20 is taken to be the dark segment nearest the top of the "
           "picture. If darts score in the wrong segment, start with --seg20 " +
           std::to_string(cameraIndex) +
           ":X,Y (cameras count from 0 there) where X,Y is a pixel inside segment 20 of this "
           "camera's picture");
}

}  // namespace

std::string sourceName(Source source) {
  switch (source) {
    case Source::USER_POINT: return "override";
    case Source::BOARD_NUMBERS: return "board numbers";
    case Source::CLIP_WIRES: return "clip wires";
    case Source::UPRIGHT_DEFAULT: return "upright default";
    case Source::NO_BOARD: break;
  }
  return "none";
}

number_reading::Reading unlessContradicted(number_reading::Reading shapes,
                                           const number_reading::Reading& strip) {
  if (shapes.wedge20WireIndex < 0) return shapes;
  if (strip.bestCandidate >= 0 && shapes.wedge20WireIndex != strip.bestCandidate) {
    shapes.wedge20WireIndex = -1;
    shapes.reason =
        "the number shapes name another turn than the one the numbers along the "
        "ring prefer";
  } else if (strip.bestCandidate < 0 && strip.sectorsUnderCover > 0) {
    // The shapes would read a flight's squares over the ring as digits.
    shapes.wedge20WireIndex = -1;
    shapes.reason =
        "flights or barrels lie over the number ring, and the numbers along the "
        "ring that are left prefer no turn";
  }
  return shapes;
}

int sectorAtPoint(const DartboardCalibration& calibration, cv::Point2f point,
                  double numberRingScale) {
  const ellipse_processing::EllipseBoundaryData& ellipses = calibration.ellipses;
  if (!ellipses.doublesValid) return -1;
  if (math::ellipseRadius(point, ellipses.outerBull) <= 1.0 ||
      math::ellipseRadius(point, ellipses.bullseye) <= 1.0)
    return -1;
  if (math::ellipseRadius(point, ellipses.outerDouble) > numberRingScale) return -1;
  // The same walk scoring makes: sector k runs clockwise from wire k to wire k + 1.
  const cv::Point2f bull(calibration.bullCenter);
  const double alpha = pictureAngle(point, bull);
  for (int k = 0; k < kSectors; ++k) {
    const double a1 = pictureAngle(calibration.wires.wirePoints[k], bull);
    double a2 = pictureAngle(calibration.wires.wirePoints[(k + 1) % kSectors], bull);
    if (a1 > a2) a2 += 2.0 * CV_PI;
    const double beta = alpha < a1 ? alpha + 2.0 * CV_PI : alpha;
    if (beta >= a1 && beta <= a2) return k;
  }
  return -1;
}

int uprightSector(const DartboardCalibration& calibration, int darkParity) {
  const board_rectification::BoardFrame frame = board_rectification::fitBoardFrame(calibration);
  if (!frame.valid) return uprightSectorInPicture(calibration, darkParity);
  // Which board direction the picture's "up" takes at the bull.
  const cv::Point2d bull(calibration.bullCenter);
  const cv::Point2d step = board_rectification::toBoard(frame, bull + cv::Point2d(0.0, -10.0)) -
                           board_rectification::toBoard(frame, bull);
  const double up = board_rectification::clockwiseAngleDeg(step);
  int best = -1;
  double bestGap = HUGE_VAL;
  for (int k = 0; k < kSectors; ++k) {
    if (!sectorAllowed(k, darkParity)) continue;
    const double gap = circularGapDeg(kSectorDeg * (k + 0.5), up);
    if (gap < bestGap) {
      bestGap = gap;
      best = k;
    }
  }
  return best;
}

Decision decideWedge20(const cv::Mat& frame, const DartboardCalibration& calibration,
                       const std::optional<cv::Point2f>& segment20Point, bool debug,
                       const DecisionParams& params) {
  const int camera = calibration.cameraIndex;
  Decision decision;
  decision.stageWedge20WireIndex = calibration.orientation.wedge20WireIndex;
  // Every source below counts sectors between the twenty wires: without them there is nothing
  // to decide, and a default would index wire slots that were never found.
  if (!calibration.ellipses.doublesValid || !calibration.wires.isValid) {
    decision.wedge20WireIndex = calibration.orientation.wedge20WireIndex;
    return decision;
  }
  // 1. The user's point wins when it lies on the board.
  if (segment20Point) {
    const int sector = sectorAtPoint(calibration, *segment20Point, params.numberRingScale);
    if (sector >= 0) {
      decision.wedge20WireIndex = sector;
      decision.source = Source::USER_POINT;
      logDecision(camera, decision);
      return decision;
    }
    decision.pointRefused = true;
    LOG_ERROR(cameraText(camera) + ": the --seg20 point (" +
              std::to_string(static_cast<int>(std::lround(segment20Point->x))) + "," +
              std::to_string(static_cast<int>(std::lround(segment20Point->y))) +
              ") is not on the calibrated board (it must lie inside segment 20, outside the "
              "bull); the point is ignored");
  }
  // 2. The printed numbers, read off the face-on board, when they leave no doubt.
  const board_rectification::BoardFrame boardFrame =
      board_rectification::fitBoardFrame(calibration);
  decision.reading = number_reading::readOrientation(frame, boardFrame, params.reading);
  // Numbers standing along their sectors (wire numbers hanging from the ring's wire) read as a
  // line of text round the ring; numbers no count can read may still be read by their shapes.
  const int parity = decision.reading.darkParity;
  number_reading::Reading strip;
  if (decision.reading.wedge20WireIndex < 0) {
    strip = number_strip::readOrientation(frame, boardFrame, parity);
    takeIfAnswered(strip, "numbers along the ring", camera, decision);
  }
  if (decision.reading.wedge20WireIndex < 0)
    takeIfAnswered(
        unlessContradicted(number_shapes::readOrientation(frame, boardFrame, parity), strip),
        "number shapes", camera, decision);
  if (debug) saveReadingPicture(frame, boardFrame, decision.reading, params.reading, camera);
  if (decision.reading.wedge20WireIndex >= 0) {
    decision.wedge20WireIndex = decision.reading.wedge20WireIndex;
    decision.source = Source::BOARD_NUMBERS;
    logDecision(camera, decision);
    return decision;
  }
  LOG_DEBUG(cameraText(camera) + ": board numbers give no answer: " + decision.reading.reason);
  // 3. The clip-wire rule, when it found its four wires and names a dark segment (20 is dark;
  // on real boards the rule often lands on a light one).
  if (calibration.orientation.wedge20WireIndex >= 0 &&
      sectorAllowed(calibration.orientation.wedge20WireIndex, decision.reading.darkParity)) {
    decision.wedge20WireIndex = calibration.orientation.wedge20WireIndex;
    decision.source = Source::CLIP_WIRES;
    logDecision(camera, decision);
    return decision;
  }
  // 4. The plain assumption, said out loud.
  decision.wedge20WireIndex = uprightSector(calibration, decision.reading.darkParity);
  decision.source = Source::UPRIGHT_DEFAULT;
  warnDefault(camera);
  logDecision(camera, decision);
  return decision;
}

}  // namespace orientation_decision
