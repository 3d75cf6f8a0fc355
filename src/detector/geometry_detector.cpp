// The built-in geometry detector: calibration from averaged frames (at start-up and live), the
// raw MJPEG stream, the per-frame chain motion -> board state -> score, and the user's changes
// to segment 20 and to scores.
#include "detector/geometry_detector.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "camera/camera.h"
#include "common/logging.h"
#include "detector/calibration_cache.h"
#include "detector/dashboard_events.h"
#include "detector/geometry_calibration.h"
#include "runtime/dart_processing.h"
#include "runtime/grey_frames.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"
#include "service/combined_frame.h"

namespace {

constexpr int kCalibrationPasses = 30;
// Frames the board state averages under the still rule: the board is already still when the
// event comes, so fewer frames than after a fixed wait only have the camera's noise to average.
constexpr int kStillFramesToAverage = 3;

// The driver gives one record per non-empty frame, so a camera that delivered nothing shifts
// the later records down. Scoring pairs record i with camera i, so put every record back at
// its camera's position; a camera without a record gets one that scores nothing.
std::vector<DartboardCalibration> recordsByCameraPosition(
    const std::vector<DartboardCalibration>& records, size_t cameraCount) {
  std::vector<DartboardCalibration> byPosition(cameraCount);
  for (size_t position = 0; position < cameraCount; ++position) {
    byPosition[position].cameraIndex = static_cast<int32_t>(position);
  }
  for (const DartboardCalibration& record : records) {
    if (record.cameraIndex >= 0 && static_cast<size_t>(record.cameraIndex) < cameraCount) {
      byPosition[record.cameraIndex] = record;
    }
  }
  return byPosition;
}

// How each camera's segment 20 was decided, by camera position like the records (record i was
// decided by decisions[i]); a camera without a record keeps "none".
std::vector<orientation_decision::Decision> decisionsByCameraPosition(
    const std::vector<DartboardCalibration>& records,
    const std::vector<orientation_decision::Decision>& decisions, size_t cameraCount) {
  std::vector<orientation_decision::Decision> byPosition(cameraCount);
  for (size_t i = 0; i < records.size() && i < decisions.size(); ++i) {
    const int32_t camera = records[i].cameraIndex;
    if (camera >= 0 && static_cast<size_t>(camera) < cameraCount) byPosition[camera] = decisions[i];
  }
  return byPosition;
}

std::vector<cv::Mat> deepCopies(const std::vector<cv::Mat>& frames) {
  std::vector<cv::Mat> copies;
  copies.reserve(frames.size());
  for (const cv::Mat& frame : frames) copies.push_back(frame.clone());
  return copies;
}

// The mosaic takes its slot size from the first frame; when that camera failed this pass, a
// black stand-in of another camera's size keeps the others visible.
cv::Mat rawMosaic(const std::vector<cv::Mat>& frames) {
  const cv::Mat* sample = nullptr;
  for (const cv::Mat& frame : frames) {
    if (!frame.empty()) {
      sample = &frame;
      break;
    }
  }
  if (sample == nullptr) return cv::Mat();
  std::vector<cv::Mat> slots = frames;
  if (slots[0].empty()) slots[0] = cv::Mat::zeros(sample->size(), sample->type());
  return debug::createCombinedFrame(slots, "RAW");
}

int reportedFrameRate(cv::VideoCapture& camera) {
  return static_cast<int>(camera.get(cv::CAP_PROP_FPS));
}

// Per camera: usable, what decided segment 20, and the hints (as the calibration event has it).
nlohmann::json cameraReport(const std::vector<DartboardCalibration>& records,
                            const std::vector<orientation_decision::Decision>& decisions) {
  return dashboard_events::calibrationEvent(records, decisions)["cameras"];
}

// The records the driver made, of the cameras that delivered frames: what the cache keeps.
std::vector<DartboardCalibration> cachedRecords(const std::vector<DartboardCalibration>& records,
                                                const std::vector<cv::Mat>& frames) {
  std::vector<DartboardCalibration> kept;
  for (size_t i = 0; i < records.size() && i < frames.size(); ++i)
    if (!frames[i].empty()) kept.push_back(records[i]);
  return kept;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

GeometryDetector::GeometryDetector(const RuntimeOptions& options) : options(options) {
  motionParams.settleWhenStill = options.settle == kSettleStill;
  motionParams.frameRateHz = options.fps;
  if (motionParams.settleWhenStill) dartParams.framesToAverage = kStillFramesToAverage;
}

bool GeometryDetector::initialize(std::vector<cv::VideoCapture>& cameras) {
  if (cameras.empty()) return fail("No initial frames captured for calibration");
  // 1. The raw stream, at the first camera's own rate.
  rawStreamer = std::make_unique<streamer>(static_cast<uint16_t>(options.rawStreamPort),
                                           reportedFrameRate(cameras.front()));
  // Stillness is timed in camera frames: what the camera (or video file) says it delivers.
  if (reportedFrameRate(cameras.front()) > 0)
    motionParams.frameRateHz = reportedFrameRate(cameras.front());
  // 2-3. Averaged frames, the calibration input and the empty-board reference; one record per
  // camera that delivered frames.
  const Calibration fresh = calibrateCameras(cameras);
  if (fresh.frames.empty()) return fail("No initial frames captured for calibration");
  if (fresh.records.empty()) return fail("Initial calibration failed");
  // 4-5. Keep records and references, show the calibration, write the cache.
  LOG_INFO("Initial calibration completed successfully");
  adopt(fresh, nullptr);
  initialized = true;
  return true;
}

GeometryDetector::Calibration GeometryDetector::calibrateCameras(
    std::vector<cv::VideoCapture>& cameras) {
  Calibration fresh;
  LOG_INFO("Capturing frames for calibration...");
  fresh.frames = camera::captureAndAverageFrames(cameras, kCalibrationPasses);
  if (fresh.frames.empty()) return fresh;
  recalibration.setPhase("calibrating cameras");
  LOG_INFO("Performing immediate calibration...");
  Segment20Points points;
  {
    std::lock_guard<std::mutex> lock(calibrationMutex);
    points = options.segment20Points;
  }
  std::vector<orientation_decision::Decision> decided;
  const std::vector<DartboardCalibration> records = geometry_calibration::calibrateMultipleCameras(
      fresh.frames, options.debug, options.width, options.height, &decided, points);
  if (records.empty()) return fresh;
  fresh.records = recordsByCameraPosition(records, fresh.frames.size());
  fresh.decisions = decisionsByCameraPosition(records, decided, fresh.frames.size());
  return fresh;
}

void GeometryDetector::adopt(const Calibration& fresh, const nlohmann::json& recalibrationStatus) {
  {
    std::lock_guard<std::mutex> lock(calibrationMutex);
    calibrations = fresh.records;
    decisions = fresh.decisions;
    backgroundFrames = deepCopies(fresh.frames);
    greyBackgrounds = grey_frames::greysOf(backgroundFrames);
  }
  calibrated = true;
  events.calibrated(fresh.records, fresh.decisions, fresh.frames, recalibrationStatus);
  // A failed write is logged by the cache and changes nothing here.
  if (cache::geometry::save(cachedRecords(fresh.records, fresh.frames)))
    LOG_DEBUG("Saved calibration");
  if (cache::geometry::saveBackgroundFrames(fresh.frames)) LOG_DEBUG("Saved background frames");
}

bool GeometryDetector::requestRecalibration(bool boardClear, std::string& refusal) {
  if (!calibrated) {
    refusal = "the detector has no calibration to replace yet";
    return false;
  }
  if (!recalibration.request(dartsOnBoard && !boardClear, refusal)) return false;
  LOG_INFO("Recalibration requested: scoring pauses while the cameras are calibrated again");
  return true;
}

nlohmann::json GeometryDetector::recalibrationStatus() const { return recalibration.status(); }

DetectorResult GeometryDetector::recalibrateIfRequested(std::vector<cv::VideoCapture>& cameras) {
  if (!recalibration.takeRequest()) return DetectorResult();
  const auto start = std::chrono::steady_clock::now();
  recalibration.setPhase("averaging frames");
  const Calibration fresh = calibrateCameras(cameras);
  std::string reason;
  if (fresh.records.empty()) {
    reason = "no camera delivered frames; the calibration in use stays";
  } else {
    std::lock_guard<std::mutex> lock(calibrationMutex);
    reason = recalibration::refusalReason(calibrations, fresh.records);
  }
  const nlohmann::json report = cameraReport(fresh.records, fresh.decisions);
  recalibration.finish(reason.empty(), reason, report);
  if (!reason.empty()) {
    LOG_WARN("Recalibration failed: " + reason);
    std::lock_guard<std::mutex> lock(calibrationMutex);
    // The calibration in use, with the failed attempt's status, so every page learns of it.
    events.calibrated(calibrations, decisions, backgroundFrames, recalibration.status());
    return DetectorResult();
  }
  // The new references start a clean board: earlier frames and refreshed references are
  // pictures of the old view.
  motion_processing::resetState();
  dart_processing::resetState();
  refusedSizes.clear();
  adopt(fresh, recalibration.status());
  LOG_INFO("Recalibration succeeded in " + CYAN(std::to_string(secondsSince(start))) + " s");
  // The stages start from a clear board now; the takeout they missed is reported.
  if (!dartsOnBoard.exchange(false)) return DetectorResult();
  events.boardCleared();
  return resultOf(score_processing::endResult());
}

Segment20Points GeometryDetector::segment20Points() {
  std::lock_guard<std::mutex> lock(calibrationMutex);
  return options.segment20Points;
}

bool GeometryDetector::changeSegment20Points(const Segment20Changes& changes, int& refusedCamera,
                                             std::string& refusal) {
  // Checked under the lock a recalibration takes the points under, so it sees these or none.
  std::lock_guard<std::mutex> lock(calibrationMutex);
  if (recalibration.running()) {
    refusedCamera = changes.empty() ? -1 : changes.begin()->first;
    refusal = "a calibration is running; set the point once it has ended";
    return false;
  }
  // Every change is checked before any is made.
  for (const auto& [camera, point] : changes) {
    refusedCamera = camera;
    if (camera < 0 || static_cast<size_t>(camera) >= calibrations.size()) {
      refusal = "there is no camera " + std::to_string(camera);
      return false;
    }
    const DartboardCalibration& record = calibrations[camera];
    const bool hasBoard = record.ellipses.doublesValid && record.wires.isValid;
    if (point && hasBoard && orientation_decision::sectorAtPoint(record, *point) < 0) {
      refusal = "the point lies in the bull or off camera " + std::to_string(camera) +
                "'s board; it must lie inside segment 20";
      return false;
    }
  }
  for (const auto& [camera, point] : changes) decideSegment20(camera, point);
  events.calibrated(calibrations, decisions, backgroundFrames);
  if (cache::geometry::save(cachedRecords(calibrations, backgroundFrames)))
    LOG_DEBUG("Saved calibration");
  return true;
}

void GeometryDetector::decideSegment20(int camera, const std::optional<cv::Point2f>& point) {
  if (point) {
    options.segment20Points[camera] = *point;
  } else {
    options.segment20Points.erase(camera);
  }
  // From the orientation stage's own answer, which the earlier decision replaced in the record.
  DartboardCalibration staged = calibrations[camera];
  staged.orientation.wedge20WireIndex = decisions[camera].stageWedge20WireIndex;
  decisions[camera] =
      orientation_decision::decideWedge20(backgroundFrames[camera], staged, point, options.debug);
  calibrations[camera].orientation.wedge20WireIndex = decisions[camera].wedge20WireIndex;
}

bool GeometryDetector::correctThrow(int number, const std::string& score, std::string& refusal) {
  return events.correctThrow(number, score, refusal);
}

bool GeometryDetector::isInitialized() const { return initialized; }

DetectorResult GeometryDetector::process(const std::vector<cv::Mat>& cameraFrames) {
  // 1. A frame of another size than the camera's reference cannot be compared with it, so it is
  // left out; the frame rates count every set.
  const std::vector<cv::Mat> frames = framesOfCalibratedSize(cameraFrames);
  events.framesArrived(frames);
  const DetectorResult result = judge(frames);
  // 6. Raw pictures last, calibrated or not: their copy comes after the frame's own work, and the
  // streamer's JPEG of them falls into the wait for the next frame instead of beside that work.
  if (!frames.empty()) pushRawMosaic(frames);
  return result;
}

DetectorResult GeometryDetector::judge(const std::vector<cv::Mat>& frames) {
  DetectorResult result;
  if (!calibrated || frames.empty()) return result;
  std::lock_guard<std::mutex> lock(calibrationMutex);

  // Both stages compare grey levels: each frame is converted once for both.
  const std::vector<cv::Mat> greys = grey_frames::greysOf(frames);
  // 2. Motion: has a throw ended on a still board?
  const motion_processing::MotionResult motion =
      motion_processing::processMotion(greys, greyBackgrounds, options.debug, motionParams);
  // 3. Board state: how many darts, and where is the newest tip in each camera?
  const dart_processing::DartStateResult dartState = dart_processing::processDartState(
      greys, greyBackgrounds, motion.dartEvent, options.debug, dartParams);
  if (!dartState.cameras.empty()) dartsOnBoard = dartState.state != dart_processing::CLEAN;
  // 4. Score: the cameras' vote; the reference frames are what its debug view annotates.
  const score_processing::ScoreResult score =
      score_processing::processScore(backgroundFrames, dartState, calibrations, options.debug);

  // 5. Report a scored change of the board, and tell the event stream what happened.
  events.judged(motion, dartState, score, calibrations);
  return score.valid ? resultOf(score) : result;
}

std::vector<cv::Mat> GeometryDetector::framesOfCalibratedSize(const std::vector<cv::Mat>& frames) {
  std::vector<cv::Mat> usable = frames;
  refusedSizes.resize(std::max(refusedSizes.size(), frames.size()));
  for (size_t i = 0; i < frames.size() && i < backgroundFrames.size(); ++i) {
    const cv::Mat& reference = backgroundFrames[i];
    if (frames[i].empty() || reference.empty()) continue;
    const std::string camera = "Camera " + std::to_string(i + 1);
    if (frames[i].size() == reference.size() && frames[i].type() == reference.type()) {
      if (refusedSizes[i].empty()) continue;
      LOG_INFO(camera + " delivers frames of its calibrated size again");
      refusedSizes[i] = cv::Size();
      continue;
    }
    usable[i] = cv::Mat();
    if (refusedSizes[i] == frames[i].size()) continue;
    LOG_WARN(camera + " delivers " + std::to_string(frames[i].cols) + "x" +
             std::to_string(frames[i].rows) + " frames but was calibrated at " +
             std::to_string(reference.cols) + "x" + std::to_string(reference.rows) +
             ": its frames are left out until they fit again");
    refusedSizes[i] = frames[i].size();
  }
  // Nothing left is a pass in which no camera delivered.
  const bool anyLeft = std::any_of(usable.begin(), usable.end(),
                                   [](const cv::Mat& frame) { return !frame.empty(); });
  return anyLeft ? usable : std::vector<cv::Mat>();
}

void GeometryDetector::pushRawMosaic(const std::vector<cv::Mat>& frames) {
  if (!rawStreamer) return;
  // Nobody watches: skip the mosaic, and drop the held one so that a viewer who connects
  // later starts with a live picture (the next frame set's).
  if (!rawStreamer->hasClients()) {
    rawStreamer->forgetPicture();
    return;
  }
  // No part falls due before the next frame set, which would replace this mosaic unseen.
  if (!rawStreamer->wantsPicture()) return;
  const cv::Mat mosaic = rawMosaic(frames);
  if (mosaic.empty()) return;
  // The stream is for people watching; a failed encoding must not cost a dart.
  try {
    rawStreamer->push(mosaic);
  } catch (const std::exception& error) {
    LOG_ERROR(std::string("Failed to push raw frame: ") + error.what());
  }
}

DetectorResult GeometryDetector::resultOf(const score_processing::ScoreResult& score) {
  DetectorResult result;
  result.dartDetected = true;
  result.score = score.score;
  result.position = score.tip;
  result.confidence = score.confidence;
  result.cameraIndex = score.cameraIndex;
  return result;
}

bool GeometryDetector::fail(const char* message) {
  LOG_ERROR(message);
  initialized = false;
  calibrated = false;
  return false;
}
