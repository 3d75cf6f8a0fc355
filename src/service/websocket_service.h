// Score service: one HTTP server that pushes every scored dart as JSON to the WebSocket
// clients of "/scores", every runtime event to those of "/events", serves the dashboard page
// and answers the REST routes (health, configuration, calibration, corrections, debug files).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/detector_result.h"
#include "common/score_queue.h"
#include "service/runtime_control.h"

namespace httplib {
class Server;
class DataSink;
struct Request;
struct Response;
}  // namespace httplib

// One connected WebSocket client; registered in the process-wide client registry.
struct ActiveConnection {
  explicit ActiveConnection(httplib::DataSink* sink);

  httplib::DataSink* sink;         // the client's response stream, valid while its handler runs
  std::atomic<bool> active{true};  // cleared when the service stops or a write to it fails
};

class WebSocketService {
 public:
  // WebSocket clients served at once, "/scores" and "/events" together; each holds one server
  // worker thread for its lifetime.
  static constexpr int kMaxWebSocketClients = 64;
  // Worker threads of the HTTP server: every WebSocket client plus room for REST requests.
  static constexpr int kWorkerThreads = kMaxWebSocketClients + 16;
  // A write to a client that does not read fails after this long and drops that client.
  static constexpr int kWriteTimeoutSeconds = 2;

  // `control` answers the configuration, calibration and correction routes (without one they
  // answer 503); it must outlive the service. `allowedOrigins` are the web origins besides the
  // dashboard's own that may use the routes that change something.
  WebSocketService(std::shared_ptr<ScoreQueue> queue, int port, RuntimeControl* control = nullptr,
                   std::vector<std::string> allowedOrigins = {});
  ~WebSocketService();

  WebSocketService(const WebSocketService&) = delete;
  WebSocketService& operator=(const WebSocketService&) = delete;

  void start();
  // Tells the "/events" clients that the runtime stops (once per start), so they can tell it
  // from a dropped connection; stop() does it too. Safe from any thread.
  void announceStop();
  void stop();
  // After start(): waits until the server has bound its port; false when binding failed or
  // took longer than timeoutMs (milliseconds).
  bool waitUntilBound(int timeoutMs);

  // Writes one score message as a text frame to every registered "/scores" client.
  void broadcastScore(const std::string& json);
  // Writes one event message as a text frame to every registered "/events" client.
  void broadcastEvent(const std::string& json);
  // The compact JSON score message for one result.
  std::string formatScoreJson(const DetectorResult& result);
  // "/scores" clients currently registered, across every service of the process.
  static size_t connectedClients();
  // "/events" clients currently registered, across every service of the process.
  static size_t connectedEventClients();

 private:
  enum class Endpoint { SCORES, EVENTS };

  void run();
  void forwardEvents();
  void registerRoutes();
  void registerControlRoutes();
  // Answers 403 and returns false for a request from a web page of another site.
  bool admitOrigin(const httplib::Request& req, httplib::Response& res) const;
  void acceptWebSocket(const httplib::Request& req, httplib::Response& res, Endpoint endpoint);
  void serveWebSocketClient(httplib::DataSink& sink, Endpoint endpoint);
  void stopServer(std::thread& listener, const std::atomic<bool>& listenReturned);

  std::shared_ptr<ScoreQueue> scoreQueue;
  std::thread serviceThread;
  std::atomic<bool> running{false};
  std::unique_ptr<httplib::Server> server;
  int port;
  RuntimeControl* control;                  // answers the routes that reach the runtime
  std::vector<std::string> allowedOrigins;  // "--allow-origin" values
  std::mutex lifecycleMutex;                // serialises start() and stop()
  std::atomic<int> webSocketClients{0};     // clients currently inside their handler
  enum class Binding { PENDING, BOUND, FAILED };
  std::atomic<Binding> binding{Binding::PENDING};  // the current run's port binding
  std::atomic<bool> stopAnnounced{false};          // "runtime_stopped" has gone out since start()
};
