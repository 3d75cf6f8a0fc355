// The runtime's events as JSON for the "/events" stream and the dashboard: a throw, the motion
// state, takeouts, the cameras' frame rates and the calibration of every camera.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calibration/dartboard_calibration.h"
#include "calibration/orientation_decision.h"
#include "runtime/dart_processing.h"
#include "runtime/score_processing.h"

namespace dashboard_events {

// {"type":"throw","throw","score","boardMm":{"x","y"} or null,"cameras":[{"camera","score",
// "tip","agreed"}],"agreeing":[...],"frameSet"}. "throw" is the throw's number in the run, from 1;
// boardMm is the mean board point of the cameras that agreed with the score (of the scoring
// camera when none did); frameSet is the number, from 1, of the run loop's frame set that
// completed the judgement (impact-to-score latency is counted in these).
nlohmann::json throwEvent(int throwNumber, long frameSet,
                          const score_processing::ScoreResult& score,
                          const dart_processing::DartStateResult& dartState,
                          const std::vector<DartboardCalibration>& calibrations);

// {"type":"correction","throw","old","new"}: the user says throw N scored `newScore`.
nlohmann::json correctionEvent(int throwNumber, const std::string& oldScore,
                               const std::string& newScore);

// {"type":"motion","state":"idle"|"tracking"|"settling"|"detected"|"cooldown"}.
nlohmann::json motionEvent(int motionState);

// {"type":"takeout_started"} or {"type":"takeout_finished"}.
nlohmann::json takeoutEvent(bool finished);

// {"type":"cameras","cameras":[{"camera","fps"}]}: frames per second delivered per camera.
nlohmann::json camerasEvent(const std::vector<double>& framesPerSecond);

// One camera's calibration state: {"camera","usable","summary":{...},"orientation":{...},
// "hints":[...]}, hints as veltrax-inspect gives them.
nlohmann::json cameraCalibration(const DartboardCalibration& calibration,
                                 const orientation_decision::Decision& decision);

// {"type":"calibration","cameras":[cameraCalibration...]}, record order.
nlohmann::json calibrationEvent(const std::vector<DartboardCalibration>& calibrations,
                                const std::vector<orientation_decision::Decision>& decisions);

}  // namespace dashboard_events
