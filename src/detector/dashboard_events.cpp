// Event JSON for the dashboard: board points of the tips, each camera's vote, and the
// calibration report that veltrax-inspect gives, per camera.
#include "detector/dashboard_events.h"

#include <cmath>
#include <optional>

#include "calibration/board_position.h"
#include "detector/calibration_hints.h"
#include "detector/orientation_report.h"
#include "runtime/motion_processing.h"

namespace dashboard_events {
namespace {

// Tenths of a millimetre, pixel or frame per second are as fine as anything measured here.
double tenths(double value) { return std::round(value * 10.0) / 10.0; }

// Rounds both coordinates to one decimal: 103.27 becomes 103.3. It serves millimetres on the board
// and pixels in the picture alike.
nlohmann::json pointJson(double x, double y) { return {{"x", tenths(x)}, {"y", tenths(y)}}; }

// A camera without an entry in the judgement gets (-1, -1), which lies outside any picture, so
// callers need no separate check before reading the tip.
cv::Point2f tipOf(const dart_processing::DartStateResult& dartState, int camera) {
  if (camera < 0 || static_cast<size_t>(camera) >= dartState.cameras.size()) return {-1.0f, -1.0f};
  return dartState.cameras[camera].tip;
}

// The camera number is used as a position in the vector; the record's own cameraIndex is not
// consulted. Without a record at that position there is no point. A missing tip is not filtered
// here: its (-1, -1) goes on to boardPointMm.
std::optional<cv::Point2d> boardPointOf(const dart_processing::DartStateResult& dartState,
                                        const std::vector<DartboardCalibration>& calibrations,
                                        int camera) {
  if (camera < 0 || static_cast<size_t>(camera) >= calibrations.size()) return std::nullopt;
  return board_position::boardPointMm(calibrations[camera], tipOf(dartState, camera));
}

// Cameras whose own score is the reported one (the scoring camera is always among them).
std::vector<int> agreeingCameras(const score_processing::ScoreResult& score) {
  std::vector<int> cameras;
  // Scores are compared as whole values: with votes T20, T20 and S20 and a reported T20, the first
  // two cameras are returned.
  for (const auto& vote : score.votes)
    if (vote.score == score.score) cameras.push_back(vote.camera);
  return cameras;
}

nlohmann::json meanBoardPoint(const std::vector<int>& cameras,
                              const dart_processing::DartStateResult& dartState,
                              const std::vector<DartboardCalibration>& calibrations) {
  cv::Point2d sum(0.0, 0.0);
  int count = 0;
  for (int camera : cameras) {
    const std::optional<cv::Point2d> point = boardPointOf(dartState, calibrations, camera);
    // A camera without a board point is left out of both sum and count, so of three agreeing
    // cameras with one missing point, the other two are averaged.
    if (!point) continue;
    sum += *point;
    ++count;
  }
  // Null tells the dashboard that there is no position; dividing by zero would give no usable
  // number.
  if (count == 0) return nullptr;
  // Rounding comes after averaging: x values 10.0 and 10.5 give 10.25, sent as 10.3.
  return pointJson(sum.x / count, sum.y / count);
}

// IDLE has no case of its own and shares the default with unknown values, so a new motion state is
// reported as "idle" until it gets a case here.
const char* motionStateName(int state) {
  switch (state) {
    case motion_processing::TRACKING: return "tracking";
    case motion_processing::SETTLING: return "settling";
    case motion_processing::DETECTED: return "detected";
    case motion_processing::COOLDOWN: return "cooldown";
    default: return "idle";
  }
}

nlohmann::json summaryJson(const DartboardCalibration& calibration) {
  const ellipse_processing::EllipseBoundaryData& rings = calibration.ellipses;
  return {{"frame", {{"width", calibration.frameWidth}, {"height", calibration.frameHeight}}},
          {"bull", {{"x", calibration.bullCenter.x}, {"y", calibration.bullCenter.y}}},
          {"doublesRing", rings.doublesValid},
          {"trebleRing", rings.triplesValid},
          {"bullRings", rings.bullsValid},
          {"twentyWires", calibration.wires.isValid},
          {"segment20Wire", calibration.orientation.wedge20WireIndex}};
}

}  // namespace

nlohmann::json throwEvent(int throwNumber, long frameSet,
                          const score_processing::ScoreResult& score,
                          const dart_processing::DartStateResult& dartState,
                          const std::vector<DartboardCalibration>& calibrations) {
  // Computed once for both the "agreeing" list and the mean point. The "agreed" flag below repeats
  // the same comparison, so the two must change together.
  const std::vector<int> agreeing = agreeingCameras(score);
  nlohmann::json cameras = nlohmann::json::array();
  for (const auto& vote : score.votes) {
    const cv::Point2f tip = tipOf(dartState, vote.camera);
    cameras.push_back({{"camera", vote.camera},
                       {"score", vote.score},
                       {"tip", pointJson(tip.x, tip.y)},
                       {"agreed", vote.score == score.score}});
  }
  // nlohmann::json sorts its keys, so the order written here is not the order sent.
  return {{"type", "throw"},      {"throw", throwNumber},
          {"score", score.score}, {"boardMm", meanBoardPoint(agreeing, dartState, calibrations)},
          {"cameras", cameras},   {"agreeing", agreeing}, {"frameSet", frameSet}};
}

nlohmann::json correctionEvent(int throwNumber, const std::string& oldScore,
                               const std::string& newScore) {
  return {{"type", "correction"}, {"throw", throwNumber}, {"old", oldScore}, {"new", newScore}};
}

nlohmann::json motionEvent(int motionState) {
  return {{"type", "motion"}, {"state", motionStateName(motionState)}};
}

// Both pairs of braces are needed: with a single pair the library would build an array of two
// strings instead of an object.
nlohmann::json takeoutEvent(bool finished) {
  return {{"type", finished ? "takeout_finished" : "takeout_started"}};
}

nlohmann::json camerasEvent(const std::vector<double>& framesPerSecond) {
  nlohmann::json cameras = nlohmann::json::array();
  // The camera number is the position in the vector, counted from 0.
  for (size_t i = 0; i < framesPerSecond.size(); ++i)
    cameras.push_back({{"camera", i}, {"fps", tenths(framesPerSecond[i])}});
  return {{"type", "cameras"}, {"cameras", cameras}};
}

nlohmann::json cameraCalibration(const DartboardCalibration& calibration,
                                 const orientation_decision::Decision& decision) {
  // Only the doubles ring decides "usable"; a camera whose treble or bull rings failed still
  // counts as usable, and the summary shows which failed.
  return {{"camera", calibration.cameraIndex},
          {"usable", calibration.ellipses.doublesValid},
          {"summary", summaryJson(calibration)},
          {"orientation", orientation_report::toJson(decision)},
          {"hints", calibration_hints::hintsFor(calibration, decision)}};
}

nlohmann::json calibrationEvent(const std::vector<DartboardCalibration>& calibrations,
                                const std::vector<orientation_decision::Decision>& decisions) {
  nlohmann::json cameras = nlohmann::json::array();
  for (size_t i = 0; i < calibrations.size(); ++i) {
    // Decisions are matched to records by position. A record beyond the end of the list gets a
    // default decision, so no camera is dropped from the report.
    const orientation_decision::Decision decision =
        i < decisions.size() ? decisions[i] : orientation_decision::Decision{};
    cameras.push_back(cameraCalibration(calibrations[i], decision));
  }
  // EventPublisher::calibrated reads the "cameras" key back out of this event, so renaming it must
  // be done there too.
  return {{"type", "calibration"}, {"cameras", cameras}};
}

}  // namespace dashboard_events
