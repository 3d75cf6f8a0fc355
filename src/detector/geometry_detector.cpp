// The built-in geometry detector: start-up calibration from averaged frames, the raw MJPEG
// stream, and the per-frame chain motion -> board state -> score.
#include "detector/geometry_detector.h"

#include <algorithm>
#include <exception>
#include <string>

#include "camera/camera.h"
#include "common/logging.h"
#include "detector/calibration_cache.h"
#include "detector/geometry_calibration.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"
#include "service/combined_frame.h"

namespace {

constexpr uint16_t kRawStreamPort = 8081;
constexpr int kCalibrationPasses = 30;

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

}  // namespace

GeometryDetector::GeometryDetector(bool debug, int width, int height, int fps)
    : debug(debug), width(width), height(height), fps(fps) {}

bool GeometryDetector::initialize(std::vector<cv::VideoCapture>& cameras) {
  if (cameras.empty()) return fail("No initial frames captured for calibration");
  // 1. The raw stream, at the first camera's own rate.
  rawStreamer = std::make_unique<streamer>(kRawStreamPort, reportedFrameRate(cameras.front()));

  // 2. Averaged frames: the calibration input and the empty-board reference.
  LOG_INFO("Capturing frames for calibration...");
  const std::vector<cv::Mat> averaged =
      camera::captureAndAverageFrames(cameras, kCalibrationPasses);
  if (averaged.empty()) return fail("No initial frames captured for calibration");

  // 3. One calibration record per camera that delivered frames.
  LOG_INFO("Performing immediate calibration...");
  std::vector<orientation_decision::Decision> decisions;
  const std::vector<DartboardCalibration> records =
      geometry_calibration::calibrateMultipleCameras(averaged, debug, width, height, &decisions);
  if (records.empty()) return fail("Initial calibration failed");

  // 4. Keep records and references by camera position, and show the calibration.
  calibrations = recordsByCameraPosition(records, averaged.size());
  backgroundFrames = deepCopies(averaged);
  LOG_INFO("Initial calibration completed successfully");
  events.calibrated(calibrations, decisionsByCameraPosition(records, decisions, averaged.size()),
                    averaged);

  // 5. Cache; a failed write is logged by the cache and does not stop the start.
  if (cache::geometry::save(records)) LOG_DEBUG("Saved calibration");
  if (cache::geometry::saveBackgroundFrames(backgroundFrames)) LOG_DEBUG("Saved background frames");

  initialized = true;
  calibrated = true;
  return true;
}

bool GeometryDetector::isInitialized() const { return initialized; }

DetectorResult GeometryDetector::process(const std::vector<cv::Mat>& cameraFrames) {
  // 1. Raw pictures first, calibrated or not; a frame of another size than the camera's
  // reference cannot be compared with it, so it is left out; the frame rates count every set.
  const std::vector<cv::Mat> frames = framesOfCalibratedSize(cameraFrames);
  if (!frames.empty()) pushRawMosaic(frames);
  events.framesArrived(frames);

  DetectorResult result;
  if (!calibrated || frames.empty()) return result;

  // 2. Motion: has a throw ended on a still board?
  const motion_processing::MotionResult motion = motion_processing::processMotion(
      frames, backgroundFrames, debug, motion_processing::MotionParams());
  // 3. Board state: how many darts, and where is the newest tip in each camera?
  const dart_processing::DartStateResult dartState = dart_processing::processDartState(
      frames, backgroundFrames, motion.dartEvent, debug, dart_processing::DartParams());
  // 4. Score: the cameras' vote; the reference frames are what its debug view annotates.
  const score_processing::ScoreResult score =
      score_processing::processScore(backgroundFrames, dartState, calibrations, debug);

  // 5. Report a scored change of the board, and tell the event stream what happened.
  events.judged(motion, dartState, score, calibrations);
  if (score.valid) {
    result.dartDetected = true;
    result.score = score.score;
    result.position = score.tip;
    result.confidence = score.confidence;
    result.cameraIndex = score.cameraIndex;
  }
  return result;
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
  const cv::Mat mosaic = rawMosaic(frames);
  if (mosaic.empty()) return;
  // The stream is for people watching; a failed encoding must not cost a dart.
  try {
    rawStreamer->push(mosaic);
  } catch (const std::exception& error) {
    LOG_ERROR(std::string("Failed to push raw frame: ") + error.what());
  }
}

bool GeometryDetector::fail(const char* message) {
  LOG_ERROR(message);
  initialized = false;
  calibrated = false;
  return false;
}
