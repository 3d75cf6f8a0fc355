// Score service against real peers: httplib::Client and raw sockets for the REST routes and
// the handshake, Python's websocket-client for the stream, many raw clients for load and
// faults.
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

namespace {

using loopback::readWebSocketFrame;
using loopback::ScratchDirectory;
using loopback::TcpClient;
using loopback::waitFor;
using loopback::WebSocketFrame;

const char* const kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";
const char* const kAllowedOrigin = "http://scoreboard.local:8080";
const char* const kRfcAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

DetectorResult dart(const std::string& score) {
  DetectorResult result;
  result.dartDetected = true;
  result.score = score;
  result.position = {12.5f, 40.0f};
  result.confidence = 0.75f;
  result.cameraIndex = 1;
  result.processingTimeMs = 8;
  return result;
}

void writeFile(const std::string& path, const std::string& bytes) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string upgradeRequest(const std::string& keyHeader, const std::string& path = "/scores") {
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

// --- REST routes -------------------------------------------------------------------------

struct RouteCase {
  std::string name;
  std::string method;
  std::string path;
  std::string requestBody;
  int status;
  std::string responseBody;
};
void PrintTo(const RouteCase& route, std::ostream* out) {
  *out << route.method << " " << route.path;
}

class WebSocketService_RestRoutes : public WebSocketService_Service,
                                    public ::testing::WithParamInterface<RouteCase> {};

TEST_P(WebSocketService_RestRoutes, AnswerFixedBodiesWithJsonTypeAndCorsHeaders) {
  const RouteCase& route = GetParam();
  auto client = rest();
  httplib::Result response =
      route.method == "GET" ? client.Get(route.path.c_str())
      : route.method == "PUT"
          ? client.Put(route.path.c_str(), route.requestBody, "application/json")
          : client.Post(route.path.c_str(), route.requestBody, "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, route.status);
  EXPECT_EQ(response->body, route.responseBody);
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(response->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(response->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebSocketService_RestRoutes,
    ::testing::Values(
        RouteCase{"Health", "GET", "/health", "", 200, R"({"status":"ok","service":"Veltrax"})"},
        RouteCase{"GetConfig", "GET", "/config", "", 200, R"({"call":"configuration"})"},
        RouteCase{"PutObject", "PUT", "/config", R"({ "fps" : 30 })", 400,
                  R"({"call":"change {\"fps\":30}"})"},
        RouteCase{"PutArray", "PUT", "/config", "[1]", 400, R"({"call":"change [1]"})"},
        RouteCase{"PutOpenBrace", "PUT", "/config", "{", 400, R"({"error":"Invalid JSON"})"},
        RouteCase{"PutEmptyBody", "PUT", "/config", "", 400, R"({"error":"Invalid JSON"})"},
        RouteCase{"PutTrailingGarbage", "PUT", "/config", "{} x", 400,
                  R"({"error":"Invalid JSON"})"},
        RouteCase{"CalibrateStart", "POST", "/calibrate/start", "", 202, R"({"call":"start"})"},
        RouteCase{"CalibrateStartBoardClear", "POST", "/calibrate/start", R"({"boardClear":true})",
                  202, R"({"call":"start, board clear"})"},
        RouteCase{"CalibrateStartBadBody", "POST", "/calibrate/start", R"({"force":1})", 400,
                  R"({"error":"expected no body or {\"boardClear\": true}"})"},
        RouteCase{"CalibrateStatus", "GET", "/calibrate/status", "", 200, R"({"call":"status"})"},
        RouteCase{"Correction", "POST", "/corrections", R"({"throw":3,"score":"T20"})", 200,
                  R"({"call":"correct 3 T20"})"},
        RouteCase{"CorrectionNotJson", "POST", "/corrections", "throw 3", 400,
                  R"({"error":"Invalid JSON"})"},
        RouteCase{"CorrectionWithoutScore", "POST", "/corrections", R"({"throw":3})", 400,
                  R"({"error":"expected {\"throw\": N, \"score\": \"T20\"}"})"},
        RouteCase{
            "CorrectionFractionalThrow", "POST", "/corrections", R"({"throw":2.5,"score":"T20"})",
            400,
            R"j({"error":"\"throw\" must be a whole number (the throw's number in its event)"})j"},
        RouteCase{
            "CorrectionScoreNotText", "POST", "/corrections", R"({"throw":2,"score":60})", 400,
            R"({"error":"\"score\" must be a score text such as T20, D16, S5, BULL, OUTER or MISS"})"},
        RouteCase{"LogsWithoutLogFile", "GET", "/debug/logs", "", 200, "[]"},
        RouteCase{"InfoMissing", "GET", "/info", "", 200, R"({"error":"info.json not found"})"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// Bodies the service refuses itself never reach the runtime.
TEST_F(WebSocketService_Service, RoutesPassOnlyWellFormedRequestsToTheRuntime) {
  auto client = rest();
  client.Put("/config", "{", "application/json");
  client.Post("/corrections", R"({"throw":"3","score":"T20"})", "application/json");
  client.Put("/config", R"({"logLevel":"debug"})", "application/json");
  client.Post("/corrections", R"({"throw":-4,"score":"X"})", "application/json");
  EXPECT_EQ(control.calls(),
            (std::vector<std::string>{R"(change {"logLevel":"debug"})", "correct -1 X"}));
}

struct OriginCase {
  std::string name;
  std::string origin;  // empty: no Origin header
  std::string host;    // the Host header
  bool admitted;
};
void PrintTo(const OriginCase& origin, std::ostream* out) { *out << origin.origin; }

class WebSocketService_Origins : public WebSocketService_Service,
                                 public ::testing::WithParamInterface<OriginCase> {};

// A page of another site may neither change the configuration, nor recalibrate, nor rescore;
// reading is open to all, and the dashboard's own page (Origin = the host it was sent to), a
// client without Origin (curl, scripts) and an allowed origin may change.
TEST_P(WebSocketService_Origins, DecideWhoMayChangeSomething) {
  const OriginCase& c = GetParam();
  httplib::Headers headers = {{"Host", c.host}};
  if (!c.origin.empty()) headers.emplace("Origin", c.origin);
  auto client = rest();
  std::vector<httplib::Result> changes;
  changes.push_back(client.Put("/config", headers, R"({"logLevel":"info"})", "application/json"));
  changes.push_back(client.Post("/calibrate/start", headers, "", "application/json"));
  changes.push_back(
      client.Post("/corrections", headers, R"({"throw":1,"score":"S1"})", "application/json"));
  for (const httplib::Result& response : changes) {
    ASSERT_TRUE(response);
    if (c.admitted) {
      EXPECT_NE(response->status, 403) << response->body;
    } else {
      EXPECT_EQ(response->status, 403);
      EXPECT_NE(response->body.find(c.origin), std::string::npos) << response->body;
      EXPECT_NE(response->body.find("--allow-origin"), std::string::npos) << response->body;
    }
  }
  EXPECT_EQ(control.calls().size(), c.admitted ? 3u : 0u);
  // The question a browser asks before sending JSON from a page of another site.
  const httplib::Result preflight = client.Options("/corrections", headers);
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, c.admitted ? 204 : 403);
  if (c.admitted) {
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"),
              "GET, POST, PUT, OPTIONS");
    EXPECT_EQ(preflight->get_header_value_count("Access-Control-Allow-Methods"), 1u);
  }
  const httplib::Result read = client.Get("/config", headers);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebSocketService_Origins,
    ::testing::Values(
        OriginCase{"NoOrigin", "", "127.0.0.1:13520", true},
        OriginCase{"OwnPage", "http://127.0.0.1:13520", "127.0.0.1:13520", true},
        OriginCase{"OwnPageOtherCase", "http://Veltrax.LOCAL:13520", "veltrax.local:13520", true},
        OriginCase{"AllowedOrigin", kAllowedOrigin, "127.0.0.1:13520", true},
        OriginCase{"AllowedWithSlash", std::string(kAllowedOrigin) + "/", "127.0.0.1:13520", true},
        OriginCase{"OtherSite", "http://evil.example", "127.0.0.1:13520", false},
        OriginCase{"SameHostOtherPort", "http://127.0.0.1:8080", "127.0.0.1:13520", false},
        OriginCase{"OpaqueOrigin", "null", "127.0.0.1:13520", false},
        OriginCase{"HostAsSuffix", "http://127.0.0.1:13520.evil.example", "127.0.0.1:13520",
                   false}),
    [](const ::testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

TEST(WebSocketService_WithoutRuntime, RoutesThatReachTheRuntimeAnswer503) {
  const int port = loopback::freePort();
  WebSocketService service(std::make_shared<ScoreQueue>(), port);
  service.start();
  ASSERT_TRUE(service.waitUntilBound(5000));
  httplib::Client client("127.0.0.1", port);
  std::vector<httplib::Result> answers;
  answers.push_back(client.Get("/config"));
  answers.push_back(client.Put("/config", "{}", "application/json"));
  answers.push_back(client.Post("/calibrate/start", "", "application/json"));
  answers.push_back(client.Get("/calibrate/status"));
  answers.push_back(client.Post("/corrections", R"({"throw":1,"score":"S1"})", "application/json"));
  for (const httplib::Result& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, R"({"error":"no runtime behind this service"})");
  }
}

TEST_F(WebSocketService_Service, DebugFilesAreListedAndServedAndInfoFileIsPassedThrough) {
  writeFile("debug_frames/motion_processing/diff_cam_0.jpg", std::string("\xFF\xD8jpeg\0x", 7));
  writeFile("debug_frames/overview.jpg", "top");
  writeFile("debug_frames/notes.txt", "not a picture");
  writeFile("debug_frames/a..b.jpg", "dots inside a name are fine");
  writeFile("cache/info.json", R"({"board":"x"})");
  auto client = rest();

  auto list = client.Get("/debug/list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  auto names = nlohmann::json::parse(list->body).get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a..b.jpg", "motion_processing/diff_cam_0.jpg",
                                             "overview.jpg"}));

  for (const auto& name : names) {
    auto picture = client.Get(("/debug/" + name).c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200) << name;
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  }
  auto nested = client.Get("/debug/motion_processing/diff_cam_0.jpg");
  EXPECT_EQ(nested->body, std::string("\xFF\xD8jpeg\0x", 7));  // binary, NUL included

  auto missing = client.Get("/debug/nothing.jpg");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");
  auto directory = client.Get("/debug/motion_processing");
  EXPECT_EQ(directory->status, 404);

  auto info = client.Get("/info");
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->body, R"({"board":"x"})");
}

TEST_F(WebSocketService_Service, DebugListWithoutDebugDirectoryIsAServerError) {
  auto list = rest().Get("/debug/list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 500);
}

TEST_F(WebSocketService_Service, DebugLogsServeTheLastHundredNonEmptyLinesInFileOrder) {
  std::string log;
  for (int i = 0; i < 150; ++i) log += "line " + std::to_string(i) + "\n" + (i % 10 ? "" : "\n");
  writeFile("debug_frames/veltrax.log", log);
  auto response = rest().Get("/debug/logs");
  ASSERT_TRUE(response);
  const auto lines = nlohmann::json::parse(response->body).get<std::vector<std::string>>();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "line 50");
  EXPECT_EQ(lines.back(), "line 149");
}

// Names that would leave debug_frames: plain, percent-encoded and absolute. Each would reach
// an existing file if it were opened.
class WebSocketService_DebugTraversal : public WebSocketService_Service,
                                        public ::testing::WithParamInterface<std::string> {};

TEST_P(WebSocketService_DebugTraversal, IsAnsweredLikeAMissingFile) {
  writeFile("secret.jpg", "outside");
  writeFile("debug_frames/sub/inside.jpg", "inside");
  // "@" stands for the absolute scratch directory, known only inside the test.
  std::string target = GetParam();
  const size_t at = target.find('@');
  if (at != std::string::npos) target.replace(at, 1, std::filesystem::current_path().string());
  const std::string head = rawGet(target);
  EXPECT_EQ(head.rfind("HTTP/1.1 404", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
}

INSTANTIATE_TEST_SUITE_P(Attempts, WebSocketService_DebugTraversal,
                         ::testing::Values("/debug/../secret.jpg", "/debug/%2e%2e/secret.jpg",
                                           "/debug/%2E%2E%2Fsecret.jpg", "/debug/..%2fsecret.jpg",
                                           "/debug/sub/../../secret.jpg",
                                           "/debug/sub/%2e%2e/%2e%2e/secret.jpg", "/debug/sub/..",
                                           "/debug//etc/hostname", "/debug/%2fetc%2fhostname",
                                           "/debug/@/secret.jpg", "/debug/sub%2finside.jpg%00"));

TEST_F(WebSocketService_Service, NameInsideSubdirectoryStillServedWhenEncoded) {
  writeFile("debug_frames/sub/inside.jpg", "inside");
  EXPECT_EQ(rawGet("/debug/sub%2finside.jpg").rfind("HTTP/1.1 200", 0), 0u);
}

// --- Handshake ---------------------------------------------------------------------------

TEST_F(WebSocketService_Service, PlainGetOnScoresAnswersAHint) {
  auto response = rest().Get("/scores");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain");
  EXPECT_EQ(response->body.rfind("WebSocket endpoint. Connect with ws://", 0), 0u);
  EXPECT_NE(response->body.find(":" + std::to_string(port) + "/scores"), std::string::npos);
}

TEST_F(WebSocketService_Service, UpgradeWithoutKeyIsRefused) {
  for (const std::string header : {"", "Sec-WebSocket-Key: \r\n"}) {
    TcpClient client(port);
    client.sendText(upgradeRequest(header));
    std::string head;
    ASSERT_TRUE(client.readUntil("\r\n\r\n", head));
    EXPECT_EQ(head.rfind("HTTP/1.1 400", 0), 0u) << head;
  }
  EXPECT_EQ(WebSocketService::connectedClients(), 0u);
}

TEST_F(WebSocketService_Service,
       RfcExampleKeyIsAcceptedWithTheRfcValueAndScoresArriveAsTextFrames) {
  std::string head;
  auto client = handshake(head);
  EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  EXPECT_NE(head.find(std::string("Sec-WebSocket-Accept: ") + kRfcAccept + "\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("Upgrade: websocket\r\n"), std::string::npos);
  EXPECT_NE(head.find("Connection: Upgrade\r\n"), std::string::npos);
  EXPECT_NE(head.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));

  DetectorResult ignored = dart("T1");
  ignored.dartDetected = false;  // not a dart: dropped by the service
  queue->push(ignored);
  queue->push(dart("T20"));
  queue->push(dart("END"));
  for (const std::string expected : {"T20", "END"}) {
    WebSocketFrame frame;
    ASSERT_TRUE(readWebSocketFrame(*client, frame));
    EXPECT_TRUE(frame.final);
    EXPECT_FALSE(frame.masked);
    EXPECT_EQ(frame.opcode, 1);
    const auto message = nlohmann::json::parse(frame.payload);
    EXPECT_EQ(message["score"], expected);
    EXPECT_EQ(message["camera"], 1);
    EXPECT_EQ(message["processing_time"], 8);
  }
}

// --- Score message ------------------------------------------------------------------------

struct MessageCase {
  std::string name;
  DetectorResult result;
  std::string withoutTimestamp;  // the message up to the timestamp's digits
};
void PrintTo(const MessageCase& message, std::ostream* out) { *out << message.name; }

class WebSocketService_ScoreMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(WebSocketService_ScoreMessages, AreCompactAlphabeticalWithDoubleFormsAndACurrentTimestamp) {
  WebSocketService service(std::make_shared<ScoreQueue>(), 0);
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = now();
  const std::string message = service.formatScoreJson(GetParam().result);
  const int64_t after = now();
  const std::string& prefix = GetParam().withoutTimestamp;
  ASSERT_EQ(message.substr(0, prefix.size()), prefix);
  ASSERT_EQ(message.back(), '}');
  const int64_t timestamp = std::stoll(message.substr(prefix.size()));
  EXPECT_GE(timestamp, before);
  EXPECT_LE(timestamp, after);
}

DetectorResult resultOf(const std::string& score, float confidence, cv::Point2f position,
                        int camera, int milliseconds) {
  DetectorResult result;
  result.dartDetected = true;
  result.score = score;
  result.confidence = confidence;
  result.position = position;
  result.cameraIndex = camera;
  result.processingTimeMs = milliseconds;
  return result;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, WebSocketService_ScoreMessages,
    ::testing::Values(
        MessageCase{"SinglePrecisionWrittenAsItsDouble",
                    resultOf("T20", 0.9f, {321.25f, 17.0f}, 2, 41),
                    R"({"camera":2,"confidence":0.8999999761581421,"position":{"x":321.25,)"
                    R"("y":17.0},"processing_time":41,"score":"T20","timestamp":)"},
        MessageCase{"EndKeepsPointZero", resultOf("END", 1.0f, {-1.0f, -1.0f}, -1, 0),
                    R"({"camera":-1,"confidence":1.0,"position":{"x":-1.0,"y":-1.0},)"
                    R"("processing_time":0,"score":"END","timestamp":)"},
        MessageCase{"ZeroConfidence", resultOf("MISS", 0.0f, {0.1f, 2.5f}, 0, 1234),
                    R"({"camera":0,"confidence":0.0,"position":{"x":0.10000000149011612,)"
                    R"("y":2.5},"processing_time":1234,"score":"MISS","timestamp":)"},
        MessageCase{"QuoteInScoreIsEscaped", resultOf("A\"B", 0.5f, {1.0f, 1.0f}, 0, 0),
                    R"({"camera":0,"confidence":0.5,"position":{"x":1.0,"y":1.0},)"
                    R"("processing_time":0,"score":"A\"B","timestamp":)"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// --- Real client, load and faults ---------------------------------------------------------

// Python's websocket-client (the Debian package): connects, prints "connected", then prints
// opcode and text of each message it receives.
TEST_F(WebSocketService_Service, PythonWebSocketClientReceivesPushedScores) {
  const std::string script =
      "import websocket,sys\n"
      "ws=websocket.create_connection('ws://127.0.0.1:" +
      std::to_string(port) +
      "/scores',timeout=10)\n"
      "print('connected',flush=True)\n"
      "for i in range(3):\n"
      "  op,data=ws.recv_data()\n"
      "  print(op,data.decode(),flush=True)\n";
  writeFile("client.py", script);
  FILE* python = popen("/usr/bin/python3 client.py 2>&1", "r");
  ASSERT_NE(python, nullptr);
  char line[4096];
  ASSERT_NE(fgets(line, sizeof(line), python), nullptr);
  ASSERT_EQ(std::string(line), "connected\n");
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));
  for (const std::string score : {"D16", "BULL", "OUTER"}) queue->push(dart(score));
  for (const std::string score : {"D16", "BULL", "OUTER"}) {
    ASSERT_NE(fgets(line, sizeof(line), python), nullptr);
    const std::string text(line);
    ASSERT_EQ(text.rfind("1 {", 0), 0u) << text;  // opcode 1: text
    EXPECT_EQ(nlohmann::json::parse(text.substr(2))["score"], score);
  }
  EXPECT_EQ(pclose(python), 0);
}

TEST_F(WebSocketService_Service, FiftyClientsEachReceiveAThousandResultsInPushOrder) {
  constexpr int kClients = 50;
  constexpr int kResults = 1000;
  auto clients = connectClients(kClients);
  std::vector<std::vector<int>> received(kClients);
  std::vector<std::thread> readers;
  for (int c = 0; c < kClients; ++c) {
    readers.emplace_back([&, c] {
      WebSocketFrame frame;
      for (int i = 0; i < kResults && readWebSocketFrame(*clients[c], frame); ++i) {
        received[c].push_back(
            std::stoi(nlohmann::json::parse(frame.payload)["score"].get<std::string>()));
      }
    });
  }
  for (int i = 0; i < kResults; ++i) queue->push(dart(std::to_string(i)));
  for (auto& reader : readers) reader.join();

  std::vector<int> expected(kResults);
  for (int i = 0; i < kResults; ++i) expected[i] = i;
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(received[c], expected) << "client " << c;
}

TEST_F(WebSocketService_Service, VanishedClientsAreDroppedAtTheNextWriteWhileOthersKeepReceiving) {
  auto clients = connectClients(4);
  StdoutToFile output("stdout.log");
  clients[1]->closeNow();                // FIN, no close frame
  clients[2]->closeNow(/*reset=*/true);  // RST
  int pushed = 0;
  const bool dropped = waitFor([&] {
    queue->push(dart(std::to_string(pushed++)));
    return WebSocketService::connectedClients() == 2;
  });
  // The handlers log once they notice their cleared flag.
  const bool bothLogged = waitFor([&] {
    const std::string text = output.text();
    return text.find("WebSocket client disconnected") !=
           text.rfind("WebSocket client disconnected");
  });
  EXPECT_TRUE(dropped) << "pushed " << pushed;
  EXPECT_TRUE(bothLogged) << output.text();
  for (int c : {0, 3}) {
    for (int i = 0; i < pushed; ++i) {
      WebSocketFrame frame;
      ASSERT_TRUE(readWebSocketFrame(*clients[c], frame));
      EXPECT_EQ(nlohmann::json::parse(frame.payload)["score"], std::to_string(i));
    }
  }
}

TEST_F(WebSocketService_Service, ClientThatNeverReadsIsDroppedAndDoesNotStopOthers) {
  auto readers = connectClients(2);
  std::string head;
  TcpClient stalled(port, /*receiveBufferBytes=*/4096);
  stalled.sendText(upgradeRequest(std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n"));
  ASSERT_TRUE(stalled.readUntil("\r\n\r\n", head));
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 3; }));

  // Large messages fill the stalled client's buffers after a few megabytes.
  const std::string big(256 * 1024, 'x');
  std::atomic<int> broadcasts{0};
  std::vector<int> received(readers.size(), 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (size_t c = 0; c < readers.size(); ++c) {
    threads.emplace_back([&, c] {
      WebSocketFrame frame;
      while (readWebSocketFrame(*readers[c], frame)) {
        if (frame.payload != big) break;
        if (++received[c] == broadcasts && done) break;
      }
    });
  }
  double slowestMs = 0;
  while (WebSocketService::connectedClients() == 3 && broadcasts < 400) {
    const auto start = std::chrono::steady_clock::now();
    service->broadcastScore(big);
    slowestMs =
        std::max(slowestMs,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    ++broadcasts;
  }
  done = true;
  ++broadcasts;  // counted first, so a reader that gets it sees the final count
  service->broadcastScore(big);
  for (auto& thread : threads) thread.join();
  std::printf("stalled client dropped after %d broadcasts; slowest broadcast %.0f ms\n",
              broadcasts.load(), slowestMs);
  EXPECT_EQ(WebSocketService::connectedClients(), 2u);
  for (int count : received) EXPECT_EQ(count, broadcasts.load());
}

TEST_F(WebSocketService_Service, TooManyClientsAreRefusedAndRestStillAnswers) {
  auto clients = connectClients(WebSocketService::kMaxWebSocketClients);
  std::string head;
  auto extra = handshake(head);
  EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
  auto health = rest().Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(WebSocketService_Service, StopWithConnectedClientsClosesThemAndLogsInOrder) {
  auto clients = connectClients(2);
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  service->stop();
  const double stopMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::string output = testing::internal::GetCapturedStdout();
  std::printf("stop() with 2 clients took %.0f ms\n", stopMs);
  const size_t first = output.find("WebSocket client disconnected");
  const size_t second = output.find("WebSocket client disconnected", first + 1);
  const size_t stopped = output.find("WebSocket service stopped");
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(stopped, std::string::npos) << output;
  EXPECT_LT(second, stopped);
  for (auto& client : clients) EXPECT_TRUE(client->peerClosed());
  EXPECT_EQ(WebSocketService::connectedClients(), 0u);
  service->stop();  // a second stop is harmless
}

TEST_F(WebSocketService_Service, StartAfterStopServesAgain) {
  service->stop();
  service->start();
  httplib::Client client("127.0.0.1", port);
  EXPECT_TRUE(waitFor([&] {
    auto response = client.Get("/health");
    return response && response->status == 200;
  }));
  std::string head;
  auto socket = handshake(head);
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));
  queue->push(dart("S5"));
  WebSocketFrame frame;
  ASSERT_TRUE(readWebSocketFrame(*socket, frame));
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["score"], "S5");
}

TEST(WebSocketService_Lifecycle, StopBeforeStartAndTakenPortAreHarmless) {
  const int port = loopback::freePort();
  WebSocketService idle(std::make_shared<ScoreQueue>(), port);
  idle.stop();

  WebSocketService first(std::make_shared<ScoreQueue>(), port);
  first.start();
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(client.Get("/health")); }));
  testing::internal::CaptureStdout();
  auto queue = std::make_shared<ScoreQueue>();
  {
    WebSocketService second(queue, port);
    second.start();
    // The second service cannot bind but still drains its queue.
    queue->push(dart("T20"));
    ASSERT_TRUE(waitFor([&] { return queue->size() == 0; }));
  }
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("could not bind port"), std::string::npos) << output;
  EXPECT_TRUE(static_cast<bool>(client.Get("/health")));  // the first one is unaffected
}

// Long: waits out the ping interval.
TEST_F(WebSocketService_Service, PingFrameAfterThirtyQuietSeconds) {
  std::string head;
  auto client = handshake(head);
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  client->setReceiveTimeout(std::chrono::seconds(35));
  WebSocketFrame frame;
  ASSERT_TRUE(readWebSocketFrame(*client, frame));
  const double waitedS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(frame.opcode, 9);
  EXPECT_TRUE(frame.final);
  EXPECT_FALSE(frame.masked);
  EXPECT_EQ(frame.payload, "");
  EXPECT_GE(waitedS, 29.0);  // not before the interval (connection set-up took a moment)
}

// --- Dashboard and event stream ------------------------------------------------------------

// Opens an "/events" client and waits until the service has registered it.
std::unique_ptr<TcpClient> openEventClient(int port, std::string& head) {
  auto client = std::make_unique<TcpClient>(port);
  const size_t before = WebSocketService::connectedEventClients();
  client->sendText(
      upgradeRequest(std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n", "/events"));
  EXPECT_TRUE(client->readUntil("\r\n\r\n", head));
  EXPECT_TRUE(waitFor([&] { return WebSocketService::connectedEventClients() == before + 1; }));
  return client;
}

std::string nextType(TcpClient& client) {
  WebSocketFrame frame;
  if (!readWebSocketFrame(client, frame)) return "(nothing)";
  return nlohmann::json::parse(frame.payload)["type"].get<std::string>();
}

TEST_F(WebSocketService_Service, EventClientLearnsThePresentStateFirstThenEveryEventButNoScores) {
  // The state is published before the service starts: published while it runs, its events may
  // still be on their way to the clients when this one connects, and reach it after its
  // present state.
  service.reset();
  EventFeed& feed = event_feed::instance();
  feed.publish({{"type", "motion"}, {"state", "tracking"}});
  feed.publish({{"type", "calibration"}, {"cameras", nlohmann::json::array()}});
  feed.publish({{"type", "motion"}, {"state", "idle"}});
  port = loopback::freePort();
  service = std::make_unique<WebSocketService>(queue, port);
  service->start();
  httplib::Client probe("127.0.0.1", port);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(probe.Get("/health")); }));
  std::string head;
  auto events = openEventClient(port, head);
  EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  auto scores = handshake(head);
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));

  WebSocketFrame frame;
  ASSERT_TRUE(readWebSocketFrame(*events, frame));
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["type"], "calibration");
  ASSERT_TRUE(readWebSocketFrame(*events, frame));
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["state"], "idle") << "only the last motion";

  queue->push(dart("T20"));
  feed.publish({{"type", "throw"}, {"score", "T20"}});
  feed.publish({{"type", "takeout_started"}});
  EXPECT_EQ(nextType(*events), "throw");
  EXPECT_EQ(nextType(*events), "takeout_started");
  ASSERT_TRUE(readWebSocketFrame(*scores, frame));
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["score"], "T20");
  EXPECT_FALSE(nlohmann::json::parse(frame.payload).contains("type")) << "score stays as it was";
}

TEST_F(WebSocketService_Service, StopTellsEventClientsTheRuntimeStopped) {
  std::string head;
  auto events = openEventClient(port, head);
  service->stop();
  EXPECT_EQ(nextType(*events), "runtime_stopped");
  EXPECT_TRUE(events->peerClosed());
}

TEST_F(WebSocketService_Service, PlainGetOnEventsAnswersAHint) {
  auto response = rest().Get("/events");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_NE(response->body.find(":" + std::to_string(port) + "/events"), std::string::npos);
}

TEST_F(WebSocketService_Service, PageIsOneSmallSelfContainedHtmlDocumentWithTheBoardFilledIn) {
  auto response = rest().Get("/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_LE(response->body.size(), 150u * 1024u);
  const std::string segments = "\"segments\":[20,1,18,4,13,6,10,15,2,17,3,19,7,16,8,11,14,9,12,5]";
  EXPECT_NE(response->body.find(segments), std::string::npos);
  // Nothing is fetched from another machine.
  for (const std::string outside : {"src=\"http", "href=\"http", "@import", "//cdn"})
    EXPECT_EQ(response->body.find(outside), std::string::npos) << outside;
}

TEST_F(WebSocketService_Service, CalibrationRoutesServeTheRunningCalibrationAndItsOverlays) {
  EXPECT_EQ(rest().Get("/calibration")->body, "{}") << "before any calibration";
  const std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  event_feed::instance().setCalibration({{"cameras", {{{"camera", 0}, {"usable", true}}}}},
                                        {jpeg, {}});
  auto calibration = rest().Get("/calibration");
  ASSERT_TRUE(calibration);
  EXPECT_EQ(calibration->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(calibration->body, R"({"cameras":[{"camera":0,"usable":true}]})");

  auto overlay = rest().Get("/calibration/overlay/0.jpg");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->status, 200);
  EXPECT_EQ(overlay->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(overlay->body, std::string(jpeg.begin(), jpeg.end()));
  // A camera without a picture, one that does not exist, and names that are not a camera.
  for (const std::string path : {"/calibration/overlay/1.jpg", "/calibration/overlay/7.jpg",
                                 "/calibration/overlay/x.jpg", "/calibration/overlay/99999.jpg"})
    EXPECT_EQ(rest().Get(path.c_str())->status, 404) << path;
}

// The load figure with a dashboard open: its "/scores" and "/events" connections beside fifty
// score clients, while the runtime publishes an event for every score.
TEST_F(WebSocketService_Service, FiftyClientsGetEveryResultWithTheDashboardOpen) {
  constexpr int kClients = 50;
  constexpr int kResults = 1000;
  std::string head;
  auto dashboardEvents = openEventClient(port, head);
  auto clients = connectClients(kClients + 1);  // the last one is the dashboard's
  std::vector<int> received(kClients + 1, 0);
  std::vector<char> inOrder(kClients + 1, 1);  // not vector<bool>: one writer per element
  int eventsReceived = 0;
  std::vector<std::thread> readers;
  for (int c = 0; c <= kClients; ++c) {
    readers.emplace_back([&, c] {
      WebSocketFrame frame;
      for (int i = 0; i < kResults && readWebSocketFrame(*clients[c], frame); ++i) {
        const std::string score = nlohmann::json::parse(frame.payload)["score"];
        inOrder[c] = inOrder[c] && score == std::to_string(i);
        ++received[c];
      }
    });
  }
  readers.emplace_back([&] {
    WebSocketFrame frame;
    while (eventsReceived < kResults && readWebSocketFrame(*dashboardEvents, frame))
      ++eventsReceived;
  });
  for (int i = 0; i < kResults; ++i) {
    queue->push(dart(std::to_string(i)));
    event_feed::instance().publish({{"type", "throw"}, {"score", std::to_string(i)}});
  }
  for (auto& reader : readers) reader.join();
  for (int c = 0; c <= kClients; ++c) {
    EXPECT_EQ(received[c], kResults) << "client " << c;
    EXPECT_TRUE(inOrder[c]) << "client " << c;
  }
  EXPECT_EQ(eventsReceived, kResults);
}

}  // namespace
