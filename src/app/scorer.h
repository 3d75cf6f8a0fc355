// Scorer: owns the cameras, the detector, the score queue and the score service, runs the
// capture -> detect -> queue loop on the main thread, and answers the service's configuration,
// calibration and correction routes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "camera/delivery_meter.h"
#include "common/detector_interface.h"
#include "common/runtime_options.h"
#include "common/score_queue.h"
#include "detector/geometry_detector.h"
#include "service/runtime_control.h"
#include "service/websocket_service.h"

class Scorer : public RuntimeControl {
 public:
  // How long the score service may take to open its port, milliseconds.
  static constexpr int kServiceBindTimeoutMs = 5000;

  // Opens the cameras (options.cams) and creates and initialises the detector; failures are
  // logged and leave a Scorer whose run() returns at once. With options.loop, video files play
  // again from their start once every one of them has ended.
  explicit Scorer(const RuntimeOptions& options);
  ~Scorer() override;

  Scorer(const Scorer&) = delete;
  Scorer& operator=(const Scorer&) = delete;

  // Starts the score service and loops until stop(). False, at once, when there is nothing to
  // run: no ready detector, or no score port (no score could reach a client).
  bool run();
  // Safe from any thread, including the signal watcher; tells the event clients.
  void stop();
  // Queues the result and writes the score line.
  void sendResult(const DetectorResult& result);

  std::shared_ptr<ScoreQueue> getScoreQueue() const { return scoreQueue; }

  // The score service's routes (RuntimeControl), called on its threads.
  ControlAnswer configuration() override;
  ControlAnswer changeConfiguration(const nlohmann::json& changes) override;
  ControlAnswer startCalibration(bool boardClear) override;
  ControlAnswer calibrationStatus() override;
  ControlAnswer correctThrow(int throwNumber, const std::string& score) override;

 private:
  bool detectorReady() const;
  // Called on a pass in which no camera delivered.
  void handleNoFrames();
  // The answer for a route that only the geometry detector can serve.
  ControlAnswer notWithThisDetector(const std::string& what) const;

  // Members are destroyed bottom-up: service, queue, detector, cameras, then the options.
  const RuntimeOptions options;  // as read at start; the live segment-20 points are the detector's
  bool loopVideos;               // --loop, until a device among the sources turns it off
  std::vector<cv::VideoCapture> cameras;
  std::unique_ptr<DetectorInterface> detector;
  GeometryDetector* geometry = nullptr;  // the detector when it is the built-in one
  std::atomic<bool> running{false};
  std::mutex deliveryMutex;  // guards delivery, fed by the loop and read by GET "/config"
  DeliveryMeter delivery;    // what each camera really delivers
  std::shared_ptr<ScoreQueue> scoreQueue;
  std::unique_ptr<WebSocketService> webSocketService;
};
