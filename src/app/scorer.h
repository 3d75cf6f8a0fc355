// Scorer: owns the cameras, the detector, the score queue and the score service, and runs the
// capture -> detect -> queue loop on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "common/detector_interface.h"
#include "common/score_queue.h"
#include "service/websocket_service.h"

class Scorer {
 public:
  // Port of the score service (REST routes and the "/scores" WebSocket stream).
  static constexpr int kServicePort = 13520;
  // How long the score service may take to open its port, milliseconds.
  static constexpr int kServiceBindTimeoutMs = 5000;

  // Opens the cameras and creates and initialises the detector; failures are logged and
  // leave a Scorer whose run() returns at once. With loopVideos, video files play again from
  // their start once every one of them has ended.
  Scorer(const std::string& modelPath, int width, int height, int fps,
         const std::vector<std::string>& cameraSources, bool debug, const std::string& detectorType,
         bool loopVideos = false);
  ~Scorer();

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

 private:
  bool detectorReady() const;
  // Called on a pass in which no camera delivered.
  void handleNoFrames();

  // Members are destroyed bottom-up: service, queue, detector, cameras, then the strings.
  std::string modelPath;
  int width;
  int height;
  int fps;
  std::vector<std::string> cameraSources;
  bool debug;
  std::string detectorType;
  bool loopVideos;
  std::vector<cv::VideoCapture> cameras;
  std::unique_ptr<DetectorInterface> detector;
  std::atomic<bool> running{false};
  std::shared_ptr<ScoreQueue> scoreQueue;
  std::unique_ptr<WebSocketService> webSocketService;
};
