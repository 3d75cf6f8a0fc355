// Live recalibration: the job's states, its report, and when a new calibration may replace the
// one in use.
#include "detector/recalibration_job.h"

#include "detector/calibration_hints.h"
#include "service/message_text.h"

namespace {

const char* stateName(RecalibrationJob::State state) {
  switch (state) {
    case RecalibrationJob::State::RUNNING: return "running";
    case RecalibrationJob::State::SUCCEEDED: return "succeeded";
    case RecalibrationJob::State::FAILED: return "failed";
    default: return "idle";
  }
}

// Zero stands for a time that has not come yet, and the report shows it as null.
nlohmann::json timeOrNull(int64_t milliseconds) {
  return milliseconds == 0 ? nlohmann::json(nullptr) : nlohmann::json(milliseconds);
}

bool usable(const DartboardCalibration& record) { return record.ellipses.doublesValid; }

}  // namespace

// The job counts as running from the moment it is accepted, before the main thread picks it up, so
// a second request in between is refused. Checking and changing the state under one lock lets only
// one of two simultaneous requests through.
bool RecalibrationJob::request(bool dartsOnBoard, std::string& refusal) {
  std::lock_guard<std::mutex> lock(mutex);
  if (state == State::RUNNING) {
    refusal = "a calibration is already running";
    return false;
  }
  if (dartsOnBoard) {
    refusal =
        "darts are on the board: remove them first (or send {\"boardClear\": true} when the "
        "board is empty and Veltrax is wrong)";
    return false;
  }
  state = State::RUNNING;
  requested = true;
  startedAt = message_text::nowMilliseconds();
  // Clears what the previous job left, so its end time, reason and cameras do not show up in this
  // one's status.
  endedAt = 0;
  phase = "waiting for the next frame set";
  reason.clear();
  cameras = nlohmann::json::array();
  return true;
}

// Hands a request out once: the flag is cleared while the state stays RUNNING until finish().
bool RecalibrationJob::takeRequest() {
  std::lock_guard<std::mutex> lock(mutex);
  const bool taken = requested;
  requested = false;
  return taken;
}

void RecalibrationJob::setPhase(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex);
  // The calibration at start-up reports its phase through here too, with no job running; that text
  // is dropped.
  if (state == State::RUNNING) phase = text;
}

void RecalibrationJob::finish(bool succeeded, const std::string& why,
                              const nlohmann::json& report) {
  std::lock_guard<std::mutex> lock(mutex);
  state = succeeded ? State::SUCCEEDED : State::FAILED;
  endedAt = message_text::nowMilliseconds();
  phase.clear();
  reason = why;
  cameras = report;
}

bool RecalibrationJob::running() const {
  std::lock_guard<std::mutex> lock(mutex);
  return state == State::RUNNING;
}

// One lock covers all the fields, so a reader never gets the state of one moment with the times or
// reason of another.
nlohmann::json RecalibrationJob::status() const {
  std::lock_guard<std::mutex> lock(mutex);
  return {{"state", stateName(state)},
          {"startedAt", timeOrNull(startedAt)},
          {"endedAt", timeOrNull(endedAt)},
          {"phase", phase},
          {"reason", reason},
          {"cameras", cameras}};
}

namespace recalibration {

// An empty string means the new calibration may replace the current one.
std::string refusalReason(const std::vector<DartboardCalibration>& current,
                          const std::vector<DartboardCalibration>& fresh) {
  for (size_t i = 0; i < current.size(); ++i) {
    // No camera may be lost: with cameras 0 and 2 usable now and 0 and 1 in the new set, camera 2
    // is the reason to refuse. A camera that is unusable now cannot block the change.
    if (!usable(current[i]) || (i < fresh.size() && usable(fresh[i]))) continue;
    std::string why = "camera " + std::to_string(i) +
                      " is usable now but was not in the new "
                      "calibration";
    if (i < fresh.size()) {
      const std::vector<std::string> hints = calibration_hints::hintsFor(fresh[i]);
      if (!hints.empty()) why += " (" + hints.front() + ")";
    }
    return why + "; the calibration in use stays";
  }
  // Needed for when no camera was usable before: the loop above then refuses nothing, even if the
  // new set has no usable camera either.
  for (const DartboardCalibration& record : fresh)
    if (usable(record)) return "";
  return "no camera is usable in the new calibration; the calibration in use stays";
}

}  // namespace recalibration
