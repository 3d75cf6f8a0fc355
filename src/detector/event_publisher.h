// Publishes what the geometry detector sees to the event feed: the calibration (with overlay
// pictures) once, then per frame set the cameras' frame rates, motion state changes, takeouts
// and throws.
#pragma once

#include <chrono>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "calibration/orientation_decision.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"

class EventPublisher {
 public:
  // Frame rates are published once per this period.
  static constexpr std::chrono::milliseconds kRatePeriod{1000};

  // The calibration event, and each camera's overlay drawn on its calibration frame (records,
  // decisions and frames in camera order).
  void calibrated(const std::vector<DartboardCalibration>& calibrations,
                  const std::vector<orientation_decision::Decision>& decisions,
                  const std::vector<cv::Mat>& frames);
  // Counts the frame set towards the frame rates (before calibration too).
  void framesArrived(const std::vector<cv::Mat>& frames);
  // The events of one calibrated frame set, in the order they happened: motion, then a takeout
  // or a throw.
  void judged(const motion_processing::MotionResult& motion,
              const dart_processing::DartStateResult& dartState,
              const score_processing::ScoreResult& score,
              const std::vector<DartboardCalibration>& calibrations);

 private:
  void motionChanged(int state);
  void scored(const score_processing::ScoreResult& score,
              const dart_processing::DartStateResult& dartState,
              const std::vector<DartboardCalibration>& calibrations);

  int motionState = motion_processing::IDLE;                       // last published motion state
  dart_processing::DartBoardState board = dart_processing::CLEAN;  // darts after the last judgement
  std::vector<int> framesCounted;                                  // per camera, this period
  std::chrono::steady_clock::time_point periodStart{};             // start of this period
};
