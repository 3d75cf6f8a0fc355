// The run loop: capture a frame set, let the detector look at it, queue every scored dart; and
// the answers to the score service's configuration, calibration and correction routes.
#include "app/scorer.h"

#include <chrono>
#include <iostream>

#include "app/config_json.h"
#include "app/detector_factory.h"
#include "app/version.h"
#include "camera/camera.h"
#include "common/logging.h"
#include "detector/throw_ledger.h"
#include "service/message_text.h"

namespace {

// Runs the capture loop and answers the service's requests from the same object. The constructor
// opens the cameras and then builds the detector; run() goes ahead only if that detector is
// initialized and the service port is bound. Each pass captures a frame set, counts it for the
// delivery figures, lets the detector process it and pushes any result into the queue shared with
// the service. Requests reach the detector through the geometry pointer, which is null for other
// detector types, and delivery figures are shared under deliveryMutex.
ControlAnswer refusal(int status, const std::string& error) { return {status, {{"error", error}}}; }

}  // namespace

Scorer::Scorer(const RuntimeOptions& options)
    : options(options),
      loopVideos(options.loop),
      scoreQueue(std::make_shared<ScoreQueue>()),
      webSocketService(std::make_unique<WebSocketService>(scoreQueue, options.servicePort, this,
                                                          options.allowedOrigins)) {
  if (!camera::initializeCameras(cameras, options.cams, options.width, options.height,
                                 options.fps)) {
    // Returning here leaves the detector empty; detectorReady() then reports false, run() refuses
    // to start and main exits with status 1.
    LOG_ERROR("Failed to initialize cameras");
    return;
  }
  detector = DetectorFactory::createDetector(options);
  // A non-owning view of the same object, valid as long as detector holds it. It is also set for
  // "ai" and after a failed plug-in load, as both yield a GeometryDetector.
  geometry = dynamic_cast<GeometryDetector*>(detector.get());
  if (detector->initialize(cameras)) {
    LOG_INFO("Detector initialized successfully");
  } else {
    LOG_ERROR("Failed to initialize detector.");
  }
}

Scorer::~Scorer() { stop(); }

bool Scorer::detectorReady() const { return detector && detector->isInitialized(); }

bool Scorer::run() {
  if (!detectorReady()) {
    LOG_ERROR("Detector not initialized - cannot run");
    return false;
  }
  webSocketService->start();
  if (!webSocketService->waitUntilBound(kServiceBindTimeoutMs)) {
    LOG_ERROR("Score port " + std::to_string(options.servicePort) +
              " is not available (is another Veltrax running?): stopping, as no score could "
              "reach a client");
    return false;
  }
  running = true;
  LOG_INFO("Scorer running with " + std::to_string(options.cams.size()) + " cameras");
  LOG_INFO("Using detector: " + options.detector);
  std::cout << std::string(37, '-') << std::endl;

  while (running) {
    // A recalibration asked for by the service runs here, between frame sets.
    if (geometry) {
      // Recalibration can hand back a result still owed; it is queued before the next frames are
      // captured, which keeps results in order.
      const DetectorResult owed = geometry->recalibrateIfRequested(cameras);
      if (owed) sendResult(owed);
    }
    // Taken before the capture, so the reported processing time includes waiting for frames but
    // not a recalibration.
    const auto passStart = std::chrono::steady_clock::now();
    const std::vector<cv::Mat> frames = camera::captureFrames(cameras);
    if (frames.empty()) {
      handleNoFrames();
      continue;
    }
    {
      // configuration() reads these figures under the same mutex. The block ends before detection
      // starts, so such a request does not wait for process().
      std::lock_guard<std::mutex> lock(deliveryMutex);
      delivery.count(frames);
    }
    DetectorResult result = detector->process(frames);
    // An empty result is neither queued nor logged.
    if (!result) continue;
    result.processingTimeMs =
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - passStart)
                                 .count());
    sendResult(result);
  }
  LOG_INFO("Scorer stopped");
  return true;
}

// Called by the signal callback and again by the destructor, so it has to tolerate repeated calls.
// The loop tests the flag at the top of a pass, so a pass under way still finishes.
void Scorer::stop() {
  running = false;
  webSocketService->announceStop();
}

void Scorer::handleNoFrames() {
  // Tests the member copy rather than options.loop, because the copy is switched off below once
  // rewinding proves impossible.
  if (!loopVideos) return;
  if (camera::rewindVideos(cameras, options.cams)) {
    LOG_INFO("Every video has ended: playing them again from the start");
  } else {
    // Devices cannot rewind; their capture errors go on being logged.
    LOG_WARN("--loop applies to video files only; a camera source is a device");
    // Without this the warning would be repeated on each pass that brings no frames.
    loopVideos = false;
  }
}

void Scorer::sendResult(const DetectorResult& result) {
  // Results without a detected dart are queued too; the test below only decides whether a score
  // line is logged.
  scoreQueue->push(result);
  if (result.dartDetected) {
    LOG_INFO("SCORE: " + result.score + " | Position: (" +
             std::to_string(static_cast<int>(result.position.x)) + "," +
             std::to_string(static_cast<int>(result.position.y)) + ")" +
             " | Confidence: " + std::to_string(result.confidence) +
             " | Camera: " + std::to_string(result.cameraIndex) +
             " | Processing: " + std::to_string(result.processingTimeMs) + "ms");
  }
  if (options.debug && result.motionDetected) LOG_DEBUG("Motion detected on frame");
}

ControlAnswer Scorer::configuration() {
  std::vector<config_json::CameraDelivery> delivered;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    for (size_t i = 0; i < options.cams.size(); ++i) {
      config_json::CameraDelivery camera;
      camera.source = options.cams[i];
      // The delivery lists may be shorter than the camera list, for example before the first frame
      // set; such a camera keeps size 0x0 and no rate.
      if (i < delivery.sizes().size()) {
        camera.width = delivery.sizes()[i].width;
        camera.height = delivery.sizes()[i].height;
      }
      if (i < delivery.rates().size()) camera.fps = delivery.rates()[i];
      delivered.push_back(camera);
    }
  }
  // Works on a copy so that points changed while running replace the start-up ones in the answer,
  // while options stays as it was.
  RuntimeOptions live = options;
  if (geometry) live.segment20Points = geometry->segment20Points();
  return {200, config_json::toJson(live, version, logging::globalLogLevel, delivered)};
}

ControlAnswer Scorer::changeConfiguration(const nlohmann::json& body) {
  config_json::Changes changes;
  config_json::Refusal refused;
  // An empty refused.reason means no objection so far, so each refusal must carry a reason. Later
  // steps run only while it is empty, and the first refusal found is the one answered.
  if (config_json::readChanges(body, options.cams.size(), changes, refused) &&
      !changes.segment20Points.empty() && !geometry) {
    refused = {"seg20", "the detector '" + options.detector + "' does not use segment-20 points"};
  }
  int camera = -1;
  std::string reason;
  if (refused.reason.empty() && geometry && !changes.segment20Points.empty() &&
      !geometry->changeSegment20Points(changes.segment20Points, camera, reason)) {
    // The detector reports which camera it objected to: camera 1 gives the key "seg20.1".
    refused = {"seg20." + std::to_string(camera), reason};
  }
  if (!refused.reason.empty()) {
    LOG_WARN("Configuration change refused (" + refused.key + "): " + refused.reason);
    return {400,
            {{"error", "Invalid configuration"}, {"key", refused.key}, {"reason", refused.reason}}};
  }
  // Said before a new level can hide it.
  LOG_INFO("Configuration changed until Veltrax stops: " + message_text::compact(body));
  // Set after the last check, so a refused body leaves the log level alone.
  if (changes.logLevel) logging::setLogLevel(*changes.logLevel);
  return configuration();
}

ControlAnswer Scorer::notWithThisDetector(const std::string& what) const {
  return refusal(501, "the detector '" + options.detector + "' cannot " + what);
}

ControlAnswer Scorer::startCalibration(bool boardClear) {
  if (!geometry) return notWithThisDetector("recalibrate while running");
  std::string reason;
  // Only records the request; the work is done by run() at the start of a later pass, hence 202
  // rather than 200.
  if (!geometry->requestRecalibration(boardClear, reason)) return refusal(409, reason);
  return {202, {{"status", "calibration_started"}}};
}

ControlAnswer Scorer::calibrationStatus() {
  if (!geometry) return notWithThisDetector("recalibrate while running");
  return {200, geometry->recalibrationStatus()};
}

ControlAnswer Scorer::correctThrow(int throwNumber, const std::string& score) {
  // Checked before the detector type, so a malformed score gets the same answer whichever detector
  // is running.
  if (!throw_ledger::isThrowScore(score)) {
    return refusal(400, "\"" + score +
                            "\" is not a score: expected S, D or T with 1 to 20 "
                            "(e.g. T20), BULL, OUTER or MISS");
  }
  if (!geometry)
    return refusal(400, "no throw " + std::to_string(throwNumber) + ": the detector '" +
                            options.detector + "' does not number throws");
  std::string reason;
  // The detector decides whether the throw can be corrected and supplies the reason for a refusal.
  if (!geometry->correctThrow(throwNumber, score, reason)) return refusal(400, reason);
  LOG_INFO("Throw " + std::to_string(throwNumber) + " corrected to " + score);
  return {200, {{"status", "corrected"}, {"throw", throwNumber}, {"score", score}}};
}
