// Scoring stage: ring and segment of each camera's tip, the cameras' vote, and "END" when the
// board has been cleared.
#include "runtime/score_processing.h"

#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "calibration/board_position.h"
#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"
#include "common/stream_ports.h"
#include "runtime/camera_quorum.h"
#include "runtime/debug_pictures.h"
#include "runtime/number_text.h"
#include "runtime/tip_crossing.h"
#include "service/streamer.h"

namespace score_processing {

// Stage memory: one instance per process, used from the run-loop thread only.
static bool initialized = false;
static std::unique_ptr<streamer> point_on_screen_streamer;

namespace {

const char* const kStage = "score_processing";
const float kPi = static_cast<float>(CV_PI);
const float kTwoPi = 2.0f * kPi;
// Clockwise from the segment that begins at the orientation's wedge-20 wire.

// One camera's usable score; camera -1 means the camera does not vote.
using Vote = CameraVote;

float degrees(float radians) { return radians * 180.0f / kPi; }

// Direction from the bull in 0..2*pi, growing clockwise on screen (image y points down).
float angleAround(cv::Point2f point, cv::Point2f center) {
  float angle = std::atan2(point.y - center.y, point.x - center.x);
  if (angle < 0.0f) angle += kTwoPi;
  return angle;
}

std::string flag(bool value) { return CYAN(std::string(value ? "1" : "0")); }

// "D", "T", "S", or empty when the point lies outside the scoring area.
std::string ringLetter(cv::Point2f point, const ellipse_processing::EllipseBoundaryData& rings) {
  const bool innerT = isPointInEllipse(point, rings.innerTriple);
  const bool outerT = isPointInEllipse(point, rings.outerTriple);
  const bool innerD = isPointInEllipse(point, rings.innerDouble);
  const bool outerD = isPointInEllipse(point, rings.outerDouble);
  LOG_DEBUG("SCORE: Ellipse tests - Inner_T:" + flag(innerT) + " Outer_T:" + flag(outerT) +
            " Inner_D:" + flag(innerD) + " Outer_D:" + flag(outerD));
  if (outerD && !innerD) {
    LOG_DEBUG("SCORE: Ring type = DOUBLE");
    return "D";
  }
  if (outerT && !innerT) {
    LOG_DEBUG("SCORE: Ring type = TRIPLE");
    return "T";
  }
  if (!outerD) {
    LOG_DEBUG("SCORE: Point outside dartboard");
    return "";
  }
  LOG_DEBUG("SCORE: Ring type = SINGLE");
  return "S";
}

// Segment number by walking the wires clockwise from segment 20; empty when none holds the point.
std::string segmentText(cv::Point2f point, cv::Point2f center,
                        const DartboardCalibration& calibration) {
  const float alpha = angleAround(point, center);
  LOG_DEBUG("SCORE: Point angle = " + CYAN(number_text::decimals(degrees(alpha), 6)) + " degrees");
  const int start = calibration.orientation.wedge20WireIndex;
  const auto& wires = calibration.wires.wirePoints;
  for (int i = 0; i < 20; ++i) {
    const float a1 = angleAround(wires[(start + i) % 20], center);
    float a2 = angleAround(wires[(start + i + 1) % 20], center);
    if (a1 > a2) a2 += kTwoPi;  // the segment crosses the zero direction
    const float beta = alpha < a1 ? alpha + kTwoPi : alpha;
    if (a1 <= beta && beta <= a2) {
      const std::string number = std::to_string(dartboard::kSegmentNumbers[i]);
      LOG_DEBUG("SCORE: Found wedge " + CYAN(number) +
                " (angle1=" + CYAN(number_text::decimals(degrees(a1), 6)) +
                ", angle2=" + CYAN(number_text::decimals(degrees(a2), 6)) + ")");
      return number;
    }
  }
  return "";
}

void createStreamer() { point_on_screen_streamer = std::make_unique<streamer>(stream_ports::kPointsOnScreen, 1); }

// Diagnostics only: a failed push must not stop scoring.
void pushMosaic(const std::vector<cv::Mat>& views) {
  try {
    debug_pictures::pushMosaic(*point_on_screen_streamer, views, "points_on_screen");
  } catch (const std::exception& error) {
    LOG_ERROR(std::string("Failed to push points_on_screen frame: ") + error.what());
  }
}

void initialise() {
  LOG_DEBUG("SCORE: Initializing score processing");
  createStreamer();
  initialized = true;
}

cv::Mat drawCameraView(const cv::Mat& frame, cv::Point2f tip, const std::string& score) {
  cv::Mat view = frame.clone();
  cv::circle(view, tip, 5, cv::Scalar(0, 255, 0), cv::FILLED);
  cv::putText(view, score, tip + cv::Point2f(10.0f, 10.0f), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar(255, 0, 0), 1);
  return view;
}

cv::Mat saveCameraView(const std::vector<cv::Mat>& frames, size_t i, cv::Point2f tip,
                       const std::string& score) {
  if (i >= frames.size() || frames[i].empty()) return cv::Mat();
  const cv::Mat view = drawCameraView(frames[i], tip, score);
  debug_folder::makeStageDirectory(kStage);
  debug_pictures::writePicture(kStage, "point_on_screen" + std::to_string(i) + ".jpg", view);
  return view;
}

// Scores one camera; it votes (camera index set) when it found a tip and its calibration can
// score. "MISS" is such a camera's judgement like any other: a dart just outside the double ring
// seen so by two cameras must not lose to a third that puts it inside.
Vote scoreCamera(const std::vector<cv::Mat>& frames,
                 const dart_processing::CameraDetectionResult& camera, size_t i,
                 const std::vector<DartboardCalibration>& calibrations, bool debug,
                 std::vector<cv::Mat>& views) {
  if (i >= calibrations.size()) {
    LOG_WARN("Camera " + std::to_string(i) + " has no calibration; it does not vote");
    return Vote{};
  }
  LOG_DEBUG("-------");
  const std::string score = getScoreAtPoint(camera.tip, calibrations[i]);
  LOG_DEBUG("-------");
  if (debug) {
    LOG_WARN("Camera " + std::to_string(i) + " score: " + score);
    views.push_back(saveCameraView(frames, i, camera.tip, score));
  }
  if (!camera.tipFound || !calibrations[i].ellipses.doublesValid) return Vote{};
  return Vote{score, static_cast<int>(i)};
}

std::vector<Vote> collectVotes(const std::vector<cv::Mat>& frames,
                               const dart_processing::DartStateResult& dartState,
                               const std::vector<DartboardCalibration>& calibrations, bool debug) {
  std::vector<Vote> votes;
  std::vector<cv::Mat> views;
  for (size_t i = 0; i < dartState.cameras.size(); ++i) {
    const Vote vote = scoreCamera(frames, dartState.cameras[i], i, calibrations, debug, views);
    if (vote.camera >= 0) votes.push_back(vote);
  }
  if (debug) pushMosaic(views);
  return votes;
}

// The text with the most votes (at least two); among equal counts the text that sorts first.
const Vote* consensusOf(const std::vector<Vote>& votes, int& count) {
  std::map<std::string, std::vector<const Vote*>> byScore;
  for (const Vote& vote : votes) byScore[vote.score].push_back(&vote);
  const Vote* consensus = nullptr;
  count = 0;
  for (const auto& entry : byScore) {
    const int votesForText = static_cast<int>(entry.second.size());
    if (votesForText >= camera_quorum::kAgreeingCameras && votesForText > count) {
      consensus = entry.second.front();
      count = votesForText;
    }
  }
  return consensus;
}

// A rig of one camera has no other camera to agree with, so its score is no disagreement.
std::string singleScoreText(const Vote& vote, size_t rigCameras) {
  const std::string camera = std::to_string(vote.camera);
  if (rigCameras == 1)
    return "Score: " + vote.score + " from camera " + camera + ", the only camera";
  return "No consensus, using single camera score: " + vote.score + " from camera " + camera;
}

// Two cameras that disagree: their dart lines cross at the tip on the board, wherever along the
// dart either camera's tip search stopped, and the first camera scores that point. Empty when
// the lines give no crossing; the first camera's own score stands then.
std::optional<ScoreResult> crossedResult(const std::vector<Vote>& votes,
                                         const dart_processing::DartStateResult& dartState,
                                         const std::vector<DartboardCalibration>& calibrations) {
  if (dartState.cameras.size() != 2 || votes.size() != 2) return std::nullopt;
  const Vote& first = votes[0];
  const Vote& second = votes[1];
  const auto& a = dartState.cameras[first.camera];
  const auto& b = dartState.cameras[second.camera];
  const auto crossing = tip_crossing::crossedTipMm({calibrations[first.camera], a.tip, a.center},
                                                   {calibrations[second.camera], b.tip, b.center},
                                                   tip_crossing::CrossingParams{});
  if (!crossing) return std::nullopt;
  const auto pixel = board_position::pixelOfBoardPointMm(calibrations[first.camera], *crossing);
  if (!pixel) return std::nullopt;
  ScoreResult result;
  result.score = getScoreAtPoint(*pixel, calibrations[first.camera]);
  result.confidence = 0.7f;
  result.tip = *pixel;
  result.point = *pixel;
  result.center = a.center;
  result.cameraIndex = first.camera;
  result.valid = true;
  result.votes = votes;
  return result;
}

std::string crossingText(const std::vector<Vote>& votes, const std::string& score) {
  return "No consensus; the two cameras' darts cross at " + score + " (camera " +
         std::to_string(votes[0].camera) + " " + votes[0].score + ", camera " +
         std::to_string(votes[1].camera) + " " + votes[1].score + ")";
}

ScoreResult resultFromVotes(const std::vector<Vote>& votes,
                            const dart_processing::DartStateResult& dartState,
                            const std::vector<DartboardCalibration>& calibrations) {
  ScoreResult result;
  int count = 0;
  const Vote* chosen = consensusOf(votes, count);
  if (chosen) {
    result.confidence = 0.9f;
    LOG_INFO("Consensus score: " + chosen->score + " from " + std::to_string(count) + " cameras");
  } else {
    if (const auto crossed = crossedResult(votes, dartState, calibrations)) {
      LOG_INFO(crossingText(votes, crossed->score));
      return *crossed;
    }
    chosen = &votes.front();
    result.confidence = 0.7f;
    LOG_INFO(singleScoreText(*chosen, dartState.cameras.size()));
  }
  const dart_processing::CameraDetectionResult& camera = dartState.cameras[chosen->camera];
  result.score = chosen->score;
  result.tip = camera.tip;
  result.point = camera.tip;
  result.center = camera.center;
  result.cameraIndex = chosen->camera;
  result.valid = true;
  result.votes = votes;
  return result;
}

ScoreResult missResult(bool debug) {
  ScoreResult result;
  result.score = "MISS";
  result.confidence = 0.5f;
  result.cameraIndex = -1;
  result.valid = true;
  if (debug) LOG_WARN("State changed but no valid scores found!");
  return result;
}

bool holdsDarts(dart_processing::DartBoardState state) {
  return state == dart_processing::DART_1 || state == dart_processing::DART_2 ||
         state == dart_processing::DART_3;
}

}  // namespace

ScoreResult endResult() {
  ScoreResult result;
  result.score = "END";
  result.confidence = 1.0f;
  result.cameraIndex = -1;
  result.valid = true;
  return result;
}

bool isPointInEllipse(cv::Point2f point, const cv::RotatedRect& ellipse) {
  const cv::Point2f d = point - ellipse.center;
  const float theta = -ellipse.angle * kPi / 180.0f;
  const float x = d.x * std::cos(theta) - d.y * std::sin(theta);
  const float y = d.x * std::sin(theta) + d.y * std::cos(theta);
  const float a = ellipse.size.width / 2.0f;
  const float b = ellipse.size.height / 2.0f;
  // A zero-size ellipse gives inf or NaN here, and the comparison is then false.
  return (x * x) / (a * a) + (y * y) / (b * b) <= 1.0f;
}

std::string getScoreAtPoint(cv::Point2f point, const DartboardCalibration& calibration) {
  const ellipse_processing::EllipseBoundaryData& rings = calibration.ellipses;
  if (!rings.doublesValid) {
    LOG_DEBUG("SCORE: Invalid calibration data");
    return "MISS";
  }
  const cv::Point2f center(calibration.bullCenter);
  if (isPointInEllipse(point, rings.bullseye)) {
    LOG_DEBUG("SCORE: Point in INNER BULL");
    return "BULL";
  }
  if (isPointInEllipse(point, rings.outerBull)) {
    LOG_DEBUG("SCORE: Point in OUTER BULL");
    return "OUTER";
  }
  const std::string ring = ringLetter(point, rings);
  if (ring.empty()) return "MISS";
  if (calibration.orientation.wedge20WireIndex < 0) {
    LOG_DEBUG("SCORE: No orientation data, defaulting to 20");
    return ring + "20";
  }
  const std::string number = segmentText(point, center, calibration);
  if (number.empty()) {
    LOG_DEBUG("SCORE: No wedge found - this shouldn't happen");
    return "MISS";
  }
  return ring + number;
}

ScoreResult processScore(const std::vector<cv::Mat>& frames,
                         const dart_processing::DartStateResult& dartState,
                         const std::vector<DartboardCalibration>& calibrations, bool debug) {
  if (!initialized) initialise();
  if (dartState.state == dartState.previousState) return ScoreResult{};
  if (dartState.state == dart_processing::CLEAN) return endResult();
  if (!holdsDarts(dartState.state)) return ScoreResult{};
  const std::vector<Vote> votes = collectVotes(frames, dartState, calibrations, debug);
  if (votes.empty()) return missResult(debug);
  return resultFromVotes(votes, dartState, calibrations);
}

}  // namespace score_processing
