// Score service: server set-up, REST routes, the dashboard page, the WebSocket handshake, one
// handler per connected client, the broadcast of every score from the queue and of every event
// from the event feed.
#include "service/websocket_service.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "common/debug_folder.h"
#include "common/logging.h"
#include "service/dashboard_page.h"
#include "service/event_feed.h"
#include "service/message_text.h"
#include "service/origin_policy.h"
#include "service/websocket_protocol.h"

namespace {

// The clients of one WebSocket endpoint, whichever service instance of the process accepted
// them. The mutex also serialises every frame written to them so frames never interleave.
struct ClientRegistry {
  std::mutex mutex;
  // Shared ownership lets a broadcast erase a connection while its handler still holds it and
  // reads its `active` flag.
  std::vector<std::shared_ptr<ActiveConnection>> connections;
};

ClientRegistry score_clients;  // "/scores"
ClientRegistry event_clients;  // "/events"

const char* const kDebugDirectory = debug_folder::kRoot;
const char* const kInfoFile = "cache/info.json";
const char* const kJson = "application/json";
const char* const kHtml = "text/html; charset=utf-8";
// The final-fragment bit with opcode 9 (ping), then a payload length of zero.
const unsigned char kPingFrame[] = {0x89, 0x00};
constexpr auto kPingInterval = std::chrono::seconds(30);
// Bounds how long a handler takes to notice that the service stops or that its connection was
// dropped.
constexpr auto kHandlerPoll = std::chrono::milliseconds(100);
constexpr int kQueueWaitMs = 100;
constexpr size_t kLogLinesServed = 100;

bool readFile(const std::string& path, std::string& bytes) {
  std::error_code error;
  // The overload with an error code makes a missing path an ordinary false instead of an
  // exception; directories are refused here too.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Names from the URL must stay inside the debug directory: no absolute paths, no ".."
// segments, no embedded NUL that would cut the name short.
bool isInsideDebugDirectory(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  std::istringstream segments(name);
  std::string segment;
  while (std::getline(segments, segment, '/')) {
    // Whole segments are compared, so "a/../b.jpg" is refused while "a..b.jpg" is accepted.
    if (segment == "..") return false;
  }
  return true;
}

nlohmann::json listDebugPictures() {
  nlohmann::json names = nlohmann::json::array();
  const std::string prefix = std::string(kDebugDirectory) + "/";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDebugDirectory)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jpg") continue;
    const std::string path = entry.path().string();
    // Names are given relative to the debug directory, which is the form GET "/debug/(.+)" takes
    // to fetch the picture.
    names.push_back(path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size())
                                                                : path);
  }
  return names;
}

nlohmann::json lastLogLines(const std::string& path) {
  nlohmann::json lines = nlohmann::json::array();
  std::ifstream in(path);
  // A log that cannot be opened gives an empty array, not an error.
  if (!in.is_open()) return lines;
  std::deque<std::string> kept;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    kept.push_back(line);
    // Dropping the oldest line as soon as 101 are held keeps the last 100 non-empty ones without
    // holding the whole log in memory.
    if (kept.size() > kLogLinesServed) kept.pop_front();
  }
  for (const auto& text : kept) lines.push_back(text);
  return lines;
}

std::string machineName() {
  char name[256] = {};
  // Passing one byte less than the buffer leaves its last zero in place, so the name is terminated
  // even when it is cut short.
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

bool isWebSocketUpgrade(const httplib::Request& req) {
  // "Connection" may be a list such as "keep-alive, Upgrade", so it is searched rather than
  // compared as a whole.
  return req.get_header_value("Upgrade") == "websocket" &&
         req.get_header_value("Connection").find("Upgrade") != std::string::npos;
}

// The caller holds the registry's mutex.
bool writeFrame(ActiveConnection& connection, const unsigned char* data, size_t length) {
  return connection.sink->write(reinterpret_cast<const char*>(data), length);
}

void unregisterConnection(ClientRegistry& registry,
                          const std::shared_ptr<ActiveConnection>& connection) {
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A broadcast may already have dropped this connection; then nothing matches and the erase
  // changes nothing.
  registry.connections.erase(
      std::remove(registry.connections.begin(), registry.connections.end(), connection),
      registry.connections.end());
}

void deactivateAll(ClientRegistry& registry) {
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Only the flags change here. Each handler sees its own flag at its next poll, leaves its loop
  // and unregisters itself.
  for (auto& connection : registry.connections) connection->active = false;
}

// Writes one text frame to every active client and drops those whose write failed; returns the
// clients left. Exceptions from a sink are collected in `failures`.
size_t broadcastText(ClientRegistry& registry, const std::string& text,
                     std::vector<std::string>& failures) {
  // The frame is built once, before the lock is taken, because unmasked frames are the same for
  // every client.
  const std::vector<unsigned char> frame = create_websocket_frame(text);
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto& connections = registry.connections;
  for (auto it = connections.begin(); it != connections.end();) {
    ActiveConnection& connection = **it;
    // An inactive connection is erased without a write, so a last message must go out before
    // deactivateAll() runs.
    bool keep = connection.active && connection.sink != nullptr;
    if (keep) {
      try {
        keep = writeFrame(connection, frame.data(), frame.size());
      } catch (const std::exception& error) {
        // Collected rather than logged here, so the callers write the log after the registry's
        // mutex is released.
        failures.push_back(error.what());
        keep = false;
      }
      // The handler still holds the connection and polls this flag; clearing it is what ends the
      // handler and frees its worker thread.
      if (!keep) connection.active = false;
    }
    it = keep ? std::next(it) : connections.erase(it);
  }
  return connections.size();
}

void writeAnswer(httplib::Response& res, const ControlAnswer& answer) {
  res.status = answer.status;
  res.set_content(message_text::compact(answer.body), kJson);
}

void writeError(httplib::Response& res, int status, const std::string& error) {
  writeAnswer(res, {status, {{"error", error}}});
}

// The body of POST "/corrections": {"throw": whole number, "score": text}. False with the
// reason otherwise.
bool readCorrection(const nlohmann::json& body, int& throwNumber, std::string& score,
                    std::string& error) {
  // Both keys are checked first because operator[] on a const JSON object must not be given a
  // missing key.
  if (!body.is_object() || !body.contains("throw") || !body.contains("score")) {
    error = "expected {\"throw\": N, \"score\": \"T20\"}";
    return false;
  }
  // A number written with a fraction, such as 3.0, is not an integer to the library and is
  // refused.
  if (!body["throw"].is_number_integer()) {
    error = "\"throw\" must be a whole number (the throw's number in its event)";
    return false;
  }
  if (!body["score"].is_string()) {
    error = "\"score\" must be a score text such as T20, D16, S5, BULL, OUTER or MISS";
    return false;
  }
  // Values that do not fit become -1 instead of wrapping in the cast: 4294967297 would otherwise
  // turn into throw 1. The -1 is not refused here but handed on to correctThrow().
  const auto number = body["throw"].get<int64_t>();
  throwNumber = number < 0 || number > INT32_MAX ? -1 : static_cast<int>(number);
  score = body["score"].get<std::string>();
  return true;
}

// The body of POST "/calibrate/start": empty, or {"boardClear": true|false}. False with the
// reason otherwise.
bool readCalibrationStart(const std::string& text, bool& boardClear, std::string& error) {
  // A blank body leaves boardClear as the caller set it, which is false in the route.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  // With exceptions turned off, malformed text gives a discarded value; it is not an object, so it
  // ends in the same error as a wrong shape.
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  // The size check refuses additional keys, and contains() must come before the lookup of the
  // value.
  const bool wellFormed = body.is_object() && body.size() == 1 && body.contains("boardClear") &&
                          body["boardClear"].is_boolean();
  if (!wellFormed) {
    error = "expected no body or {\"boardClear\": true}";
    return false;
  }
  boardClear = body["boardClear"].get<bool>();
  return true;
}

void logBroadcastFailures(const std::vector<std::string>& failures) {
  for (const auto& failure : failures) {
    LOG_ERROR("Error broadcasting to WebSocket client: " + failure);
  }
}

}  // namespace

// The sink belongs to the library and is only borrowed for the content provider's call, so the
// connection must leave its registry before that call returns.
ActiveConnection::ActiveConnection(httplib::DataSink* sink) : sink(sink) {}

WebSocketService::WebSocketService(std::shared_ptr<ScoreQueue> queue, int port,
                                   RuntimeControl* control, std::vector<std::string> allowedOrigins)
    : scoreQueue(std::move(queue)),
      port(port),
      control(control),
      allowedOrigins(std::move(allowedOrigins)) {}

WebSocketService::~WebSocketService() { stop(); }

void WebSocketService::start() {
  // Held through all of start() and stop(), so two callers cannot both join or replace the service
  // thread. run() does not take it, so stop() can wait for that thread while holding it.
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
  if (running) return;
  if (serviceThread.joinable()) serviceThread.join();  // a run that ended on an error
  // These flags are set before the thread exists: run() loops only while `running` is true, and a
  // later reset of `binding` could overwrite the result it reports.
  running = true;
  binding = Binding::PENDING;
  stopAnnounced = false;
  serviceThread = std::thread(&WebSocketService::run, this);
  LOG_DEBUG("WebSocket service starting on port " + std::to_string(port));
}

// Polls every 5 ms. False means either that binding failed or that the time ran out while it was
// still pending; a timeout of 0 just reports the present state.
bool WebSocketService::waitUntilBound(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (binding == Binding::PENDING && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return binding == Binding::BOUND;
}

void WebSocketService::announceStop() {
  // The exchange lets one caller through per run, so an owner may announce the stop early and
  // stop() will not send it twice. start() clears the flag.
  if (stopAnnounced.exchange(true)) return;
  broadcastEvent(message_text::compact(
      {{"type", "runtime_stopped"}, {"timestamp", message_text::nowMilliseconds()}}));
}

void WebSocketService::stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
  // Must come before deactivateAll(), since a broadcast erases inactive clients without writing to
  // them.
  if (running) announceStop();
  // Ends the score loop in run(), forwardEvents() and the loops of the client handlers.
  running = false;
  deactivateAll(score_clients);
  deactivateAll(event_clients);
  // The service thread alone touches the server: it stops it and joins the listener.
  if (!serviceThread.joinable()) return;
  // Returns once run() has joined its event thread and its listener, so afterwards none of them
  // uses this object.
  serviceThread.join();
  LOG_INFO("WebSocket service stopped");
}

std::string WebSocketService::formatScoreJson(const DetectorResult& result) {
  const int64_t timestamp = message_text::nowMilliseconds();
  nlohmann::json message;
  message["camera"] = result.cameraIndex;
  message["confidence"] = static_cast<double>(result.confidence);
  message["position"] = {{"x", static_cast<double>(result.position.x)},
                         {"y", static_cast<double>(result.position.y)}};
  message["processing_time"] = result.processingTimeMs;
  message["score"] = result.score;
  message["timestamp"] = timestamp;
  return message_text::compact(message);
}

size_t WebSocketService::connectedClients() {
  // Counts the registry of the whole process, not just the clients this instance accepted; a
  // client that went away counts until a broadcast or its handler removes it.
  std::lock_guard<std::mutex> lock(score_clients.mutex);
  return score_clients.connections.size();
}

size_t WebSocketService::connectedEventClients() {
  std::lock_guard<std::mutex> lock(event_clients.mutex);
  return event_clients.connections.size();
}

void WebSocketService::broadcastScore(const std::string& json) {
  std::vector<std::string> failures;
  const size_t remaining = broadcastText(score_clients, json, failures);
  logBroadcastFailures(failures);
  if (remaining > 0) {
    LOG_DEBUG("Broadcasted score '" + json + "' to " + std::to_string(remaining) +
              " WebSocket clients");
  }
}

// Runs on the event thread and also on the thread that announces the stop; the registry's mutex
// keeps their frames apart.
void WebSocketService::broadcastEvent(const std::string& json) {
  std::vector<std::string> failures;
  broadcastText(event_clients, json, failures);
  logBroadcastFailures(failures);
}

void WebSocketService::run() {
  try {
    server = std::make_unique<httplib::Server>();
    // The server takes ownership of the pool. Its size limits how many connections are served at
    // once, and every WebSocket client occupies one of its threads.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // Frames are written under the registry's mutex, so a client that stops reading holds up the
    // others; this timeout limits how long one blocked write can wait.
    server->set_write_timeout(kWriteTimeoutSeconds, 0);
    // The library's default also sets SO_REUSEPORT, which would let a second instance bind
    // the same port and silently take part of the connections.
    server->set_socket_options([](int socket) {
      const int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // These headers let a page from any site read the answers. The routes that change something
    // check the origin themselves through admitOrigin().
    server->set_default_headers({{"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                 {"Access-Control-Allow-Headers", "Content-Type"}});
    registerRoutes();
  } catch (const std::exception& error) {
    LOG_ERROR("WebSocket server error: " + std::string(error.what()));
    // Reporting the failure lets waitUntilBound() return at once instead of waiting out its
    // timeout. No other thread has been started yet, so there is nothing to join.
    binding = Binding::FAILED;
    running = false;
    return;
  }

  // Events go out on their own thread so a score never waits behind them, nor they behind it.
  std::thread events(&WebSocketService::forwardEvents, this);

  // The listener writes this local by reference, which holds because stopServer() joins the
  // listener before run() returns.
  std::atomic<bool> listenReturned{false};
  std::thread listener([this, &listenReturned] {
    // Told only once true: a taken port must not look like a working service.
    if (server->bind_to_port("0.0.0.0", port)) {
      // Set before listen_after_bind(), which blocks until the server is stopped.
      binding = Binding::BOUND;
      LOG_INFO("WebSocket server listening on ws://0.0.0.0:" + std::to_string(port) + "/scores");
      LOG_INFO("Rest server listening on http://0.0.0.0:" + std::to_string(port) + "/");
      server->listen_after_bind();
    } else {
      // `running` stays true, so the loop below goes on emptying the queue until stop();
      // stopServer() then sees that the listener has returned and does not stop the server.
      binding = Binding::FAILED;
      LOG_ERROR("WebSocket server could not bind port " + CYAN(std::to_string(port)));
    }
    listenReturned = true;
  });

  try {
    DetectorResult result;
    while (running) {
      // Results without a detected dart are taken off the queue and dropped. The bounded wait
      // makes the loop look at `running` again even when no score comes.
      if (scoreQueue->pop(result, kQueueWaitMs) && result.dartDetected) {
        broadcastScore(formatScoreJson(result));
      }
    }
  } catch (const std::exception& error) {
    LOG_ERROR("WebSocket server error: " + std::string(error.what()));
    running = false;  // lets the client handlers finish so the server can stop
  }
  // Both ways out of the loop leave `running` false, so forwardEvents() ends as well. A thread
  // still joinable at the end of run() would terminate the process.
  events.join();
  stopServer(listener, listenReturned);
}

void WebSocketService::forwardEvents() {
  EventFeed& feed = event_feed::instance();
  // Starting at the newest cursor skips what was published before this run; a new client gets the
  // present state from retained() instead.
  uint64_t cursor = feed.newestCursor();
  std::string event;
  while (running) {
    if (feed.next(cursor, event, kQueueWaitMs)) broadcastEvent(event);
  }
}

void WebSocketService::stopServer(std::thread& listener, const std::atomic<bool>& listenReturned) {
  // A stop() that comes before listen has started its loop is ignored by the library, so
  // wait for the server to be running (or for listen to have given up) before stopping it.
  while (!listenReturned) {
    if (server->is_running()) {
      // Makes listen_after_bind() return, without which the join below would not end.
      server->stop();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The library waits for its worker threads before listen returns, so this also waits for the
  // client handlers. They can leave because `running` is already false.
  listener.join();
}

// Blocks a library worker thread for as long as the client stays; the frames are written by this
// handler and by the broadcasting threads.
void WebSocketService::serveWebSocketClient(httplib::DataSink& sink, Endpoint endpoint) {
  ClientRegistry& registry = endpoint == Endpoint::SCORES ? score_clients : event_clients;
  auto connection = std::make_shared<ActiveConnection>(&sink);
  {
    // Registering and sending the retained messages happen under one lock, so a broadcast cannot
    // reach the new client before its starting state.
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.connections.push_back(connection);
    // A new event client first learns the present state (calibration, motion, cameras).
    if (endpoint == Endpoint::EVENTS) {
      try {
        for (const std::string& message : event_feed::instance().retained()) {
          const std::vector<unsigned char> frame = create_websocket_frame(message);
          // After a failed write the loop below is not entered, and the normal clean-up at the end
          // removes the client.
          if (!writeFrame(*connection, frame.data(), frame.size())) connection->active = false;
        }
      } catch (const std::exception&) {
        connection->active = false;
      }
    }
  }
  // Counts the clients of both endpoints together for this instance, which is the number
  // acceptWebSocket() compares with its limit.
  ++webSocketClients;
  LOG_INFO(endpoint == Endpoint::SCORES ? "WebSocket client connected - STREAMING ACTIVE"
                                        : "Event client connected");

  auto lastPing = std::chrono::steady_clock::now();
  // Besides a failed ping, the loop ends when the service stops or when a broadcast or
  // deactivateAll() clears the flag.
  while (running && connection->active) {
    const auto now = std::chrono::steady_clock::now();
    // Replies are not read; a failed write is what reveals a lost client. Without pings, a client
    // that vanished in a quiet spell would keep its worker thread until the next broadcast.
    if (now - lastPing >= kPingInterval) {
      bool written = false;
      {
        std::lock_guard<std::mutex> lock(registry.mutex);
        try {
          written = writeFrame(*connection, kPingFrame, sizeof(kPingFrame));
        } catch (const std::exception&) {
          written = false;
        }
      }
      if (!written) break;
      lastPing = now;
    }
    std::this_thread::sleep_for(kHandlerPoll);
  }

  connection->active = false;
  // Must finish before this returns, because the sink is gone afterwards. Taking the registry's
  // mutex also waits for a broadcast that may still be writing to it.
  unregisterConnection(registry, connection);
  --webSocketClients;
  LOG_INFO(endpoint == Endpoint::SCORES ? "WebSocket client disconnected"
                                        : "Event client disconnected");
}

void WebSocketService::acceptWebSocket(const httplib::Request& req, httplib::Response& res,
                                       Endpoint endpoint) {
  // An ordinary GET, for instance from a browser's address bar, is answered with a line of text
  // that tells how to connect.
  if (!isWebSocketUpgrade(req)) {
    const char* const path = endpoint == Endpoint::SCORES ? "/scores\n" : "/events\n";
    res.set_content("WebSocket endpoint. Connect with ws://" + machineName() + ":" +
                        std::to_string(port) + path,
                    "text/plain");
    return;
  }
  const std::string key = req.get_header_value("Sec-WebSocket-Key");
  // The accept value is derived from this key, so the handshake cannot be completed without it.
  if (key.empty()) {
    res.status = 400;
    return;
  }
  // Each client holds a worker thread for its whole life; refuse rather than starve REST.
  if (webSocketClients >= kMaxWebSocketClients) {
    res.status = 503;
    return;
  }
  res.status = 101;
  res.set_header("Upgrade", "websocket");
  res.set_header("Connection", "Upgrade");
  res.set_header("Sec-WebSocket-Accept", generate_websocket_accept(key));
  // Returning false once the client is gone makes the library close the connection
  // instead of reading further "requests" from the WebSocket stream.
  res.set_content_provider("application/octet-stream",
                           [this, endpoint](size_t, httplib::DataSink& sink) {
                             // The library calls this after acceptWebSocket() has returned, so the
                             // endpoint is captured by value.
                             serveWebSocketClient(sink, endpoint);
                             sink.done();
                             return false;
                           });
}

void WebSocketService::registerRoutes() {
  server->Get("/scores", [this](const httplib::Request& req, httplib::Response& res) {
    acceptWebSocket(req, res, Endpoint::SCORES);
  });

  server->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    acceptWebSocket(req, res, Endpoint::EVENTS);
  });

  server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(dashboard_page::html(), kHtml);
  });

  server->Get("/calibration", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(event_feed::instance().calibrationJson(), kJson);
  });

  server->Get(R"(/calibration/overlay/(\d{1,3})\.jpg)",
              [](const httplib::Request& req, httplib::Response& res) {
                std::vector<unsigned char> jpeg;
                // The pattern admits one to three digits, so the conversion can neither fail nor
                // overflow; a number without an overlay gets 404.
                if (!event_feed::instance().overlayJpeg(std::stoul(req.matches[1].str()), jpeg)) {
                  res.status = 404;
                  return;
                }
                res.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
              });

  server->Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":"ok","service":"Veltrax"})", kJson);
  });

  registerControlRoutes();

  // The library tries routes in the order of registration, so this one and "/debug/logs" must stay
  // ahead of "/debug/(.+)", which would take them for file names.
  server->Get("/debug/list", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(message_text::compact(listDebugPictures()), kJson);
  });

  server->Get("/debug/logs", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(message_text::compact(lastLogLines(logging::logFilePath)), kJson);
  });

  server->Get("/debug/(.+)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    std::string bytes;
    // The name is checked before the file system is touched, and a refused name gets the same 404
    // as a missing file.
    if (!isInsideDebugDirectory(name) ||
        !readFile(std::string(kDebugDirectory) + "/" + name, bytes)) {
      res.status = 404;
      return;
    }
    res.set_content(bytes, "image/jpeg");
  });

  server->Get("/info", [](const httplib::Request&, httplib::Response& res) {
    std::string bytes;
    if (readFile(kInfoFile, bytes)) {
      res.set_content(bytes, kJson);
    } else {
      // The status remains 200 here, so a client recognises the missing file by the "error" key.
      res.set_content(R"({"error":"info.json not found"})", kJson);
    }
  });
}

// On false the 403 answer is already written, and the calling handler must return without touching
// the response.
bool WebSocketService::admitOrigin(const httplib::Request& req, httplib::Response& res) const {
  const std::string origin = req.get_header_value("Origin");
  if (origin_policy::mayChange(origin, req.get_header_value("Host"), allowedOrigins)) return true;
  LOG_WARN("Refused " + req.method + " " + req.path + " from the web page of " + origin);
  writeError(res, 403,
             "requests from " + origin + " may not change Veltrax (allow it with --allow-origin)");
  return false;
}

void WebSocketService::registerControlRoutes() {
  // Each handler runs only with a control; without one the runtime is not there to answer.
  const auto withControl = [this](auto handle) {
    // The handler is copied into the returned function, since withControl's own parameter is gone
    // by the time a request arrives.
    return [this, handle](const httplib::Request& req, httplib::Response& res) {
      if (control == nullptr) return writeError(res, 503, "no runtime behind this service");
      handle(req, res);
    };
  };

  server->Get("/config", withControl([this](const httplib::Request&, httplib::Response& res) {
                writeAnswer(res, control->configuration());
              }));

  server->Put("/config", withControl([this](const httplib::Request& req, httplib::Response& res) {
                // Checked before the body is parsed, so a refused page learns nothing about its
                // body and changes nothing.
                if (!admitOrigin(req, res)) return;
                const nlohmann::json changes = nlohmann::json::parse(req.body, nullptr, false);
                // Only text that is not JSON is refused here; an array or a bare number still goes
                // to changeConfiguration().
                if (changes.is_discarded()) return writeError(res, 400, "Invalid JSON");
                writeAnswer(res, control->changeConfiguration(changes));
              }));

  server->Post("/calibrate/start",
               withControl([this](const httplib::Request& req, httplib::Response& res) {
                 if (!admitOrigin(req, res)) return;
                 bool boardClear = false;
                 std::string error;
                 if (!readCalibrationStart(req.body, boardClear, error))
                   return writeError(res, 400, error);
                 writeAnswer(res, control->startCalibration(boardClear));
               }));

  server->Get("/calibrate/status",
              withControl([this](const httplib::Request&, httplib::Response& res) {
                writeAnswer(res, control->calibrationStatus());
              }));

  // A browser asks before it sends a JSON body from another site's page: only an allowed
  // origin is told it may, and that PUT is among the methods.
  server->Options(R"(/config|/calibrate/start|/corrections)",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    // This route is not wrapped in withControl, so a browser's question is
                    // answered even when there is no runtime; the request that follows then gets
                    // the 503.
                    if (!admitOrigin(req, res)) return;
                    res.status = 204;
                    // Replaces the default header, which leaves PUT out.
                    res.headers.erase("Access-Control-Allow-Methods");
                    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
                  });

  server->Post("/corrections",
               withControl([this](const httplib::Request& req, httplib::Response& res) {
                 if (!admitOrigin(req, res)) return;
                 const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
                 if (body.is_discarded()) return writeError(res, 400, "Invalid JSON");
                 int throwNumber = 0;
                 std::string score, error;
                 // Only the shape of the body is checked here. The score text and the range of the
                 // throw number are left to correctThrow(), whose answer supplies the status.
                 if (!readCorrection(body, throwNumber, score, error))
                   return writeError(res, 400, error);
                 writeAnswer(res, control->correctThrow(throwNumber, score));
               }));
}
