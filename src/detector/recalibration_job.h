// The state of a live recalibration: asked for by a service thread, run by the main thread
// between frame sets, reported to GET "/calibrate/status" and with the calibration event.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calibration/dartboard_calibration.h"

class RecalibrationJob {
 public:
  enum class State { IDLE, RUNNING, SUCCEEDED, FAILED };

  // Starts a job unless one runs or darts are on the board (the new empty-board reference must
  // be empty); false with the reason otherwise.
  bool request(bool dartsOnBoard, std::string& refusal);
  // True once for each started job: the main thread runs it now.
  bool takeRequest();
  // What the running job does now, e.g. "averaging frames".
  void setPhase(const std::string& phase);
  // Ends the job; `cameras` is the per-camera report of the calibration it made (empty when it
  // made none), `reason` says why it failed.
  void finish(bool succeeded, const std::string& reason, const nlohmann::json& cameras);

  bool running() const;
  // {"state":"idle"|"running"|"succeeded"|"failed","startedAt","endedAt" (ms since the Unix
  // epoch, null when not yet),"phase","reason","cameras":[...]}.
  nlohmann::json status() const;

 private:
  mutable std::mutex mutex;
  State state = State::IDLE;
  bool requested = false;  // started but not yet taken by the main thread
  int64_t startedAt = 0;   // ms since the Unix epoch, 0 before the first job
  int64_t endedAt = 0;     // ms since the Unix epoch, 0 while running or before
  std::string phase;       // what the running job does now
  std::string reason;      // why the last job failed
  nlohmann::json cameras = nlohmann::json::array();  // the last job's per-camera report
};

namespace recalibration {

// Why a new calibration must not replace the one in use, empty when it may: it needs at least
// one usable camera and no camera that is usable now may become unusable (someone in front of
// it would otherwise cost it its calibration). Both by camera position.
std::string refusalReason(const std::vector<DartboardCalibration>& current,
                          const std::vector<DartboardCalibration>& fresh);

}  // namespace recalibration
