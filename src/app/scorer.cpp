// The run loop: capture a frame set, let the detector look at it, queue every scored dart.
#include "app/scorer.h"

#include <chrono>
#include <iostream>

#include "app/detector_factory.h"
#include "camera/camera.h"
#include "common/logging.h"

Scorer::Scorer(const std::string& modelPath, int width, int height, int fps,
               const std::vector<std::string>& cameraSources, bool debug,
               const std::string& detectorType, bool loopVideos)
    : modelPath(modelPath),
      width(width),
      height(height),
      fps(fps),
      cameraSources(cameraSources),
      debug(debug),
      detectorType(detectorType),
      loopVideos(loopVideos),
      scoreQueue(std::make_shared<ScoreQueue>()),
      webSocketService(std::make_unique<WebSocketService>(scoreQueue, kServicePort)) {
  if (!camera::initializeCameras(cameras, cameraSources, width, height, fps)) {
    LOG_ERROR("Failed to initialize cameras");
    return;
  }
  detector = DetectorFactory::createDetector(detectorType, debug, width, height, fps);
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
    LOG_ERROR("Score port " + std::to_string(kServicePort) +
              " is not available (is another Veltrax running?): stopping, as no score could "
              "reach a client");
    return false;
  }
  running = true;
  LOG_INFO("Scorer running with " + std::to_string(cameraSources.size()) + " cameras");
  LOG_INFO("Using detector: " + detectorType);
  std::cout << std::string(37, '-') << std::endl;

  while (running) {
    const auto passStart = std::chrono::steady_clock::now();
    const std::vector<cv::Mat> frames = camera::captureFrames(cameras);
    if (frames.empty()) {
      handleNoFrames();
      continue;
    }
    DetectorResult result = detector->process(frames);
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

void Scorer::stop() {
  running = false;
  webSocketService->announceStop();
}

void Scorer::handleNoFrames() {
  if (!loopVideos) return;
  if (camera::rewindVideos(cameras, cameraSources)) {
    LOG_INFO("Every video has ended: playing them again from the start");
  } else {
    // Devices cannot rewind; their capture errors go on being logged.
    LOG_WARN("--loop applies to video files only; a camera source is a device");
    loopVideos = false;
  }
}

void Scorer::sendResult(const DetectorResult& result) {
  scoreQueue->push(result);
  if (result.dartDetected) {
    LOG_INFO("SCORE: " + result.score + " | Position: (" +
             std::to_string(static_cast<int>(result.position.x)) + "," +
             std::to_string(static_cast<int>(result.position.y)) + ")" +
             " | Confidence: " + std::to_string(result.confidence) +
             " | Camera: " + std::to_string(result.cameraIndex) +
             " | Processing: " + std::to_string(result.processingTimeMs) + "ms");
  }
  if (debug && result.motionDetected) LOG_DEBUG("Motion detected on frame");
}
