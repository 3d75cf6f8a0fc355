// The score service under test on a free port, with a recording stand-in for the runtime, and
// the helpers its tests share: hand-made handshakes, raw requests and captured standard output.
#pragma once

#include "service/websocket_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/logging.h"
#include "loopback/loopback_client.h"
#include "service/event_feed.h"

namespace websocket_fixture {

using loopback::readWebSocketFrame;
using loopback::ScratchDirectory;
using loopback::TcpClient;
using loopback::waitFor;
using loopback::WebSocketFrame;

const char* const kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";
const char* const kAllowedOrigin = "http://scoreboard.local:8080";
const char* const kRfcAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline DetectorResult dart(const std::string& score) {
  DetectorResult result;
  result.dartDetected = true;
  result.score = score;
  result.position = {12.5f, 40.0f};
  result.confidence = 0.75f;
  result.cameraIndex = 1;
  result.processingTimeMs = 8;
  return result;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string upgradeRequest(const std::string& keyHeader,
                                  const std::string& path = "/scores") {
  return "GET " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\n" +
         keyHeader + "Sec-WebSocket-Version: 13\r\n\r\n";
}

// Standard output goes to a file while this lives; the file can be read at any moment, so no
// line written by another thread falls between two looks (as with ending and restarting
// gtest's capture).
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) : path(path) {
    std::fflush(stdout);
    std::cout.flush();
    saved = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    std::cout.flush();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  std::string text() const {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path;
  int saved = -1;
};

// Stands in for the runtime behind the routes that reach it: records each call and answers with
// a status and body that name the call, so a test sees what was passed on and what came back.
class RecordingControl : public RuntimeControl {
 public:
  ControlAnswer configuration() override { return note("configuration", 200); }
  ControlAnswer changeConfiguration(const nlohmann::json& changes) override {
    return note("change " + changes.dump(), 400);
  }
  ControlAnswer startCalibration(bool boardClear) override {
    return note(boardClear ? "start, board clear" : "start", 202);
  }
  ControlAnswer calibrationStatus() override { return note("status", 200); }
  ControlAnswer correctThrow(int throwNumber, const std::string& score) override {
    return note("correct " + std::to_string(throwNumber) + " " + score, 200);
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return made;
  }

 private:
  ControlAnswer note(const std::string& call, int status) {
    std::lock_guard<std::mutex> lock(mutex);
    made.push_back(call);
    return {status, {{"call", call}}};
  }
  std::mutex mutex;
  std::vector<std::string> made;
};

class WebSocketService_Service : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;  // tests place their own log file
    event_feed::instance().clear();
    port = loopback::freePort();
    queue = std::make_shared<ScoreQueue>();
    service = std::make_unique<WebSocketService>(queue, port, &control,
                                                 std::vector<std::string>{kAllowedOrigin});
    service->start();
    httplib::Client probe("127.0.0.1", port);
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(probe.Get("/health")); }));
  }

  void TearDown() override {
    service.reset();
    logging::enableFileLogging = true;
  }

  // Opens a WebSocket connection by hand and returns the response head.
  std::unique_ptr<TcpClient> handshake(std::string& head, const std::string& path = "/scores") {
    auto client = std::make_unique<TcpClient>(port);
    EXPECT_TRUE(client->isConnected());
    client->sendText(upgradeRequest(std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n", path));
    EXPECT_TRUE(client->readUntil("\r\n\r\n", head));
    return client;
  }

  std::vector<std::unique_ptr<TcpClient>> connectClients(size_t count) {
    const size_t before = WebSocketService::connectedClients();
    std::vector<std::unique_ptr<TcpClient>> clients;
    std::string head;
    for (size_t i = 0; i < count; ++i) {
      clients.push_back(handshake(head));
      EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    }
    EXPECT_TRUE(waitFor([&] { return WebSocketService::connectedClients() == before + count; }));
    return clients;
  }

  httplib::Client rest() { return httplib::Client("127.0.0.1", port); }

  // Sends a request line as given, so no client library folds ".." or re-encodes the path.
  std::string rawGet(const std::string& target) {
    TcpClient client(port);
    client.sendText("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string head;
    client.readUntil("\r\n\r\n", head);
    return head;
  }

  ScratchDirectory scratch;
  RecordingControl control;  // declared before the service, so it outlives it
  int port = 0;
  std::shared_ptr<ScoreQueue> queue;
  std::unique_ptr<WebSocketService> service;
};

}  // namespace websocket_fixture
