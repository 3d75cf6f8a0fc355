// Score service: one HTTP server that pushes every scored dart as JSON to the WebSocket
// clients of "/scores" and answers the small REST routes (health, placeholders, debug files).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/detector_result.h"
#include "app/score_queue.h"

namespace httplib {
class Server;
class DataSink;
}  // namespace httplib

// One connected WebSocket client; registered in the process-wide client registry.
struct ActiveConnection {
  explicit ActiveConnection(httplib::DataSink* sink);

  httplib::DataSink* sink;         // the client's response stream, valid while its handler runs
  std::atomic<bool> active{true};  // cleared when the service stops or a write to it fails
};

class WebSocketService {
 public:
  WebSocketService(std::shared_ptr<ScoreQueue> queue, int port);
  ~WebSocketService();

  WebSocketService(const WebSocketService&) = delete;
  WebSocketService& operator=(const WebSocketService&) = delete;

  void start();
  void stop();

  // Writes one score message as a text frame to every registered client.
  void broadcastScore(const std::string& json);
  // The compact JSON score message for one result.
  std::string formatScoreJson(const DetectorResult& result);

 private:
  void run();

  std::shared_ptr<ScoreQueue> scoreQueue;
  std::thread serviceThread;
  std::atomic<bool> running{false};
  std::unique_ptr<httplib::Server> server;
  int port;
};
