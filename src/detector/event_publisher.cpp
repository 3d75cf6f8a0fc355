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
  if (frame.empty()) return jpeg;
  const cv::Mat overlay = dartboard_visualization::drawCalibrationOverlay(frame, calibration, true);
  cv::imencode(".jpg", overlay, jpeg, {cv::IMWRITE_JPEG_QUALITY, kOverlayJpegQuality});
  return jpeg;
}

}  // namespace

void EventPublisher::calibrated(const std::vector<DartboardCalibration>& calibrations,
                                const std::vector<orientation_decision::Decision>& decisions,
                                const std::vector<cv::Mat>& frames) {
  std::vector<std::vector<unsigned char>> overlays;
  for (size_t i = 0; i < calibrations.size(); ++i)
    overlays.push_back(i < frames.size() ? overlayJpeg(frames[i], calibrations[i])
                                         : std::vector<unsigned char>());
  const nlohmann::json event = dashboard_events::calibrationEvent(calibrations, decisions);
  event_feed::instance().setCalibration({{"cameras", event["cameras"]}}, overlays);
  event_feed::instance().publish(event);
}

void EventPublisher::framesArrived(const std::vector<cv::Mat>& frames) {
  const auto now = std::chrono::steady_clock::now();
  if (framesCounted.size() != frames.size()) {
    framesCounted.assign(frames.size(), 0);
    periodStart = now;
  }
  for (size_t i = 0; i < frames.size(); ++i)
    if (!frames[i].empty()) ++framesCounted[i];
  const double seconds = std::chrono::duration<double>(now - periodStart).count();
  if (now - periodStart < kRatePeriod) return;
  std::vector<double> rates;
  for (int count : framesCounted) rates.push_back(count / seconds);
  event_feed::instance().publish(dashboard_events::camerasEvent(rates));
  framesCounted.assign(frames.size(), 0);
  periodStart = now;
}

void EventPublisher::judged(const motion_processing::MotionResult& motion,
                            const dart_processing::DartStateResult& dartState,
                            const score_processing::ScoreResult& score,
                            const std::vector<DartboardCalibration>& calibrations) {
  if (motion.state != motionState) motionChanged(motion.state);
  if (score.valid) scored(score, dartState, calibrations);
  if (!dartState.cameras.empty()) board = dartState.state;
}

void EventPublisher::motionChanged(int state) {
  // With three darts in, the next movement can only be the hand taking them out.
  const bool movementStarts =
      motionState == motion_processing::IDLE || motionState == motion_processing::COOLDOWN;
  motionState = state;
  event_feed::instance().publish(dashboard_events::motionEvent(state));
  if (state == motion_processing::TRACKING && movementStarts && board == dart_processing::DART_3)
    event_feed::instance().publish(dashboard_events::takeoutEvent(false));
}

void EventPublisher::scored(const score_processing::ScoreResult& score,
                            const dart_processing::DartStateResult& dartState,
                            const std::vector<DartboardCalibration>& calibrations) {
  if (score.score == "END") {
    event_feed::instance().publish(dashboard_events::takeoutEvent(true));
    return;
  }
  event_feed::instance().publish(dashboard_events::throwEvent(score, dartState, calibrations));
}
