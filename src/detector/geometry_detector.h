// The built-in geometry detector: calibrates every camera from averaged frames at start-up (and
// again when asked while running), then runs motion, board state and scoring on each frame set
// and reports scored darts.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "calibration/dartboard_calibration.h"
#include "calibration/orientation_decision.h"
#include "common/detector_interface.h"
#include "common/runtime_options.h"
#include "detector/event_publisher.h"
#include "detector/recalibration_job.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"
#include "service/streamer.h"

// Changes to the segment-20 points: camera index -> its new point, or none to drop its point.
using Segment20Changes = std::map<int, std::optional<cv::Point2f>>;

class GeometryDetector : public DetectorInterface {
 public:
  // Reads debug, the requested size, the segment-20 points and the raw stream's port.
  explicit GeometryDetector(const RuntimeOptions& options);
  ~GeometryDetector() override = default;

  // Starts the raw stream, averages 30 capture passes per camera, calibrates each camera and
  // writes the calibration cache. True when at least one camera has a record.
  bool initialize(std::vector<cv::VideoCapture>& cameras) override;
  bool isInitialized() const override;
  // Shows the frame set on the raw stream and, once calibrated, runs the runtime stages on it.
  DetectorResult process(const std::vector<cv::Mat>& frames) override;

  // One record per camera position, for inspection (a camera without a board view has a record
  // whose validity flags are false). Main thread only.
  const std::vector<DartboardCalibration>& cameraCalibrations() const { return calibrations; }

  // --- While running; safe from the score service's threads. ---
  // Asks for a recalibration from live frames, run by recalibrateIfRequested(); false with the
  // reason when one runs already or darts are on the board. `boardClear`: the user says the
  // board is empty (a knocked camera can make the runtime see darts that are not there).
  bool requestRecalibration(bool boardClear, std::string& refusal);
  // The last recalibration's state (RecalibrationJob::status).
  nlohmann::json recalibrationStatus() const;
  // The segment-20 points in use, by camera index.
  Segment20Points segment20Points();
  // Sets or drops the cameras' segment-20 points, all or none, and decides each changed
  // camera's segment 20 again from the calibration it has (with no point the automatic sources
  // decide). False with the camera and the reason for a camera that does not exist or a point
  // off its calibrated board; false for every camera while a recalibration runs.
  bool changeSegment20Points(const Segment20Changes& changes, int& refusedCamera,
                             std::string& refusal);
  // The user says throw `number` scored `score`: the correction event (EventPublisher).
  bool correctThrow(int number, const std::string& score, std::string& refusal);

  // Main thread, between frame sets: when a recalibration was asked for, averages the cameras
  // again and calibrates every camera; only a usable result replaces the records, reference
  // frames and cache. Scoring waits meanwhile. Returns the "END" the runtime owes when it still
  // believed darts were on the board the user said was clear; no result otherwise.
  DetectorResult recalibrateIfRequested(std::vector<cv::VideoCapture>& cameras);

 private:
  // One calibration of every camera, by camera position.
  struct Calibration {
    std::vector<DartboardCalibration> records;
    std::vector<orientation_decision::Decision> decisions;
    std::vector<cv::Mat> frames;  // the averaged frames it was made from
  };

  bool initialized = false;             // returned by isInitialized()
  std::atomic<bool> calibrated{false};  // records and reference frames are present
  RuntimeOptions options;               // debug, requested size, segment-20 points, ports
  std::mutex calibrationMutex;          // guards the four vectors below and the segment-20 points
  std::vector<DartboardCalibration> calibrations;         // one per camera position
  std::vector<orientation_decision::Decision> decisions;  // how each camera's 20 was decided
  std::vector<cv::Mat> backgroundFrames;  // averaged empty-board frames, camera order
  // backgroundFrames in grey, converted when they are set: the motion and board-state stages
  // compare grey levels, and every judgement would otherwise convert them again.
  std::vector<cv::Mat> greyBackgrounds;
  std::vector<cv::Size> refusedSizes;     // per camera, the frame size being left out
  std::atomic<bool> dartsOnBoard{false};  // the cameras' agreed board state is not clean
  RecalibrationJob recalibration;         // the live recalibration's state
  EventPublisher events;                  // what happens, for the "/events" stream
  // Stage parameters of the chosen settling rule; the frame rate is set from the first camera.
  motion_processing::MotionParams motionParams;
  dart_processing::DartParams dartParams;
  std::unique_ptr<streamer> rawStreamer;  // MJPEG stream of the raw frame sets
  // Declared last so it is destroyed first: its network thread stops before the data goes.

  // Averages the cameras and calibrates each; no records when no camera delivered.
  Calibration calibrateCameras(std::vector<cv::VideoCapture>& cameras);
  // Decides camera `camera`'s segment 20 again with `point`; the caller holds calibrationMutex.
  void decideSegment20(int camera, const std::optional<cv::Point2f>& point);
  // Makes `fresh` the calibration in use and writes the cache; `recalibrationStatus` goes with
  // the calibration event (null at start-up).
  void adopt(const Calibration& fresh, const nlohmann::json& recalibrationStatus);
  // Steps 2-5 of process: motion, board state and score of the usable frames.
  DetectorResult judge(const std::vector<cv::Mat>& frames);
  void pushRawMosaic(const std::vector<cv::Mat>& frames);
  // The frame set with every frame whose size or type differs from its camera's reference
  // left out (empty), or an empty set when none is left; logs when a camera's frames stop or
  // start fitting.
  std::vector<cv::Mat> framesOfCalibratedSize(const std::vector<cv::Mat>& frames);
  bool fail(const char* message);
  // The result to report for a scored change of the board.
  static DetectorResult resultOf(const score_processing::ScoreResult& score);
};
