// Event publishing of the geometry detector: state changes become events, frame counts become
// rates, the calibration becomes a report and overlay pictures for the dashboard.
#include "detector/event_publisher.h"

#include <opencv2/imgcodecs.hpp>

#include "detector/dashboard_events.h"
#include "service/event_feed.h"
#include "visualization/calibration_overlay.h"

namespace {

// Quality of the overlay pictures: the drawn lines stay crisp, the picture small.
constexpr int kOverlayJpegQuality = 85;

std::vector<unsigned char> overlayJpeg(const cv::Mat& frame,
                                       const DartboardCalibration& calibration) {
  std::vector<unsigned char> jpeg;
  // With no picture to draw on, the result is an empty byte list, as for a camera that has no
  // frame at all.
  if (frame.empty()) return jpeg;
  const cv::Mat overlay = dartboard_visualization::drawCalibrationOverlay(frame, calibration, true);
  cv::imencode(".jpg", overlay, jpeg, {cv::IMWRITE_JPEG_QUALITY, kOverlayJpegQuality});
  return jpeg;
}

}  // namespace

void EventPublisher::calibrated(const std::vector<DartboardCalibration>& calibrations,
                                const std::vector<orientation_decision::Decision>& decisions,
                                const std::vector<cv::Mat>& frames,
                                const nlohmann::json& recalibration) {
  std::vector<std::vector<unsigned char>> overlays;
  // One entry per record, even an empty one, keeps overlay i belonging to calibration i.
  for (size_t i = 0; i < calibrations.size(); ++i)
    overlays.push_back(i < frames.size() ? overlayJpeg(frames[i], calibrations[i])
                                         : std::vector<unsigned char>());
  nlohmann::json event = dashboard_events::calibrationEvent(calibrations, decisions);
  // Without a recalibration the key is absent, not null.
  if (!recalibration.is_null()) event["recalibration"] = recalibration;
  // The feed receives the new report and pictures before the event announces them; in reverse
  // order a client could react while the feed still held the old ones. The stored report carries
  // the cameras only, without the type or recalibration status.
  event_feed::instance().setCalibration({{"cameras", event["cameras"]}}, overlays);
  event_feed::instance().publish(event);
}

void EventPublisher::framesArrived(const std::vector<cv::Mat>& frames) {
  // Incremented first, so the first set is number 1. This must run before judged() for the same
  // set, or a throw would carry the previous set's number.
  ++frameSets;
  if (delivery.count(frames))
    event_feed::instance().publish(dashboard_events::camerasEvent(delivery.rates()));
}

void EventPublisher::judged(const motion_processing::MotionResult& motion,
                            const dart_processing::DartStateResult& dartState,
                            const score_processing::ScoreResult& score,
                            const std::vector<DartboardCalibration>& calibrations) {
  // Motion goes first because motionChanged needs the board as the previous judgement left it;
  // updating it earlier could hide that three darts were in.
  if (motion.state != motionState) motionChanged(motion.state);
  if (score.valid) scored(score, dartState, calibrations);
  // A result without cameras leaves the remembered board state alone.
  if (!dartState.cameras.empty()) board = dartState.state;
}

void EventPublisher::motionChanged(int state) {
  // With three darts in, the next movement can only be the hand taking them out.
  const bool movementStarts =
      motionState == motion_processing::IDLE || motionState == motion_processing::COOLDOWN;
  // Overwritten only after movementStarts has read the old state. Going from SETTLING back to
  // TRACKING is therefore no new movement and announces no second takeout.
  motionState = state;
  event_feed::instance().publish(dashboard_events::motionEvent(state));
  if (state == motion_processing::TRACKING && movementStarts && board == dart_processing::DART_3)
    event_feed::instance().publish(dashboard_events::takeoutEvent(false));
}

void EventPublisher::scored(const score_processing::ScoreResult& score,
                            const dart_processing::DartStateResult& dartState,
                            const std::vector<DartboardCalibration>& calibrations) {
  // "END" marks a finished takeout: it is not recorded and uses up no throw number.
  if (score.score == "END") {
    event_feed::instance().publish(dashboard_events::takeoutEvent(true));
    return;
  }
  const int number = throws.record(score.score);
  event_feed::instance().publish(
      dashboard_events::throwEvent(number, frameSets, score, dartState, calibrations));
}

void EventPublisher::boardCleared() {
  // An already clean board publishes nothing, so no takeout is reported twice.
  if (board == dart_processing::CLEAN) return;
  board = dart_processing::CLEAN;
  event_feed::instance().publish(dashboard_events::takeoutEvent(true));
}

// Touches only the ledger and the feed, not motionState, board or frameSets, which have no lock
// here; keep it so, since other threads may call it.
bool EventPublisher::correctThrow(int number, const std::string& score, std::string& refusal) {
  std::string previous;
  if (!throws.correct(number, score, previous)) {
    refusal = "no throw " + std::to_string(number) + " in this run";
    return false;
  }
  // The ledger already holds the new score here; previous is what it replaced.
  event_feed::instance().publish(dashboard_events::correctionEvent(number, previous, score));
  return true;
}
