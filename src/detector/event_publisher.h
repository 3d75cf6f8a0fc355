// Publishes what the geometry detector sees to the event feed: the calibration (with overlay
// pictures) whenever it changes, per frame set the cameras' frame rates, motion state changes,
// takeouts and numbered throws, and the user's corrections of those throws.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "calibration/orientation_decision.h"
#include "camera/delivery_meter.h"
#include "detector/throw_ledger.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"

class EventPublisher {
 public:
  // The calibration event, and each camera's overlay drawn on its calibration frame (records,
  // decisions and frames in camera order). After a recalibration the event also carries its
  // status as "recalibration".
  void calibrated(const std::vector<DartboardCalibration>& calibrations,
                  const std::vector<orientation_decision::Decision>& decisions,
                  const std::vector<cv::Mat>& frames,
                  const nlohmann::json& recalibration = nullptr);
  // Counts the frame set towards the frame rates (before calibration too) and numbers it.
  void framesArrived(const std::vector<cv::Mat>& frames);
  // The events of one calibrated frame set, in the order they happened: motion, then a takeout
  // or a throw.
  void judged(const motion_processing::MotionResult& motion,
              const dart_processing::DartStateResult& dartState,
              const score_processing::ScoreResult& score,
              const std::vector<DartboardCalibration>& calibrations);
  // The board is clear although no judgement said so (the user said it, recalibrating).
  void boardCleared();
  // The user says throw `number` scored `score` (a score text): the correction event. False with
  // the reason for a throw that was never made. Safe from any thread.
  bool correctThrow(int number, const std::string& score, std::string& refusal);

 private:
  void motionChanged(int state);
  void scored(const score_processing::ScoreResult& score,
              const dart_processing::DartStateResult& dartState,
              const std::vector<DartboardCalibration>& calibrations);

  int motionState = motion_processing::IDLE;                       // last published motion state
  dart_processing::DartBoardState board = dart_processing::CLEAN;  // darts after the last judgement
  DeliveryMeter delivery;  // frames per second each camera delivers
  ThrowLedger throws;      // the run's throws by number, with their scores now
  long frameSets = 0;      // frame sets handed to the detector so far
};
