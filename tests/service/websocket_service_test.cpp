// Score service routes against real peers: httplib::Client and raw sockets for the REST routes,
// the origins that may change something, the debug files and the handshake, and the score
// messages' form.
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

#include "websocket_service_fixture.h"

namespace {

using loopback::readWebSocketFrame;
using loopback::ScratchDirectory;
using loopback::TcpClient;
using loopback::waitFor;
using loopback::WebSocketFrame;
using websocket_fixture::dart;
using websocket_fixture::kAllowedOrigin;
using websocket_fixture::kRfcAccept;
using websocket_fixture::kRfcKey;
using websocket_fixture::RecordingControl;
using websocket_fixture::StdoutToFile;
using websocket_fixture::upgradeRequest;
using websocket_fixture::WebSocketService_Service;
using websocket_fixture::writeFile;

// --- REST routes -------------------------------------------------------------------------

struct RouteCase {
  // Becomes the suffix of the test's name through the lambda at the end of the table, so it must
  // be unique there and consist of characters gtest accepts in a test name.
  std::string name;
  // "GET" and "PUT" are matched by name in the test; any other text is sent as a POST.
  std::string method;
  std::string path;
  // Not sent for a GET; for PUT and POST an empty string sends an empty body.
  std::string requestBody;
  int status;
  // Compared as exact text, so key order and spacing count, not just the JSON's meaning.
  std::string responseBody;
};
// gtest finds this by argument-dependent lookup when it prints a failing parameter, so it has to
// stay in the namespace of RouteCase. Without it the report would show the struct's raw bytes.
void PrintTo(const RouteCase& route, std::ostream* out) {
  *out << route.method << " " << route.path;
}

// Each case runs the inherited SetUp again and so gets its own service, port and empty call
// record; no case depends on what another sent.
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
  // A Result is false when no response came back at all. Stopping here keeps the lines below from
  // dereferencing nothing.
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, route.status);
  EXPECT_EQ(response->body, route.responseBody);
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(response->get_header_value("Access-Control-Allow-Origin"), "*");
  // This list, sent with ordinary answers, has no PUT. The preflight answer checked in the origins
  // test has its own list that does, so the two texts must not be merged without changing both
  // tests.
  EXPECT_EQ(response->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(response->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
}

// Bodies of the form {"call": ...} come from RecordingControl and prove the request reached the
// runtime; the others are made by the service. PutObject expects 400 because the recorder answers
// so, which shows the runtime's status is passed through unchanged. Its body loses the spaces
// around "fps" since the recorder dumps the parsed JSON again. PutArray shows that the service
// checks syntax but leaves the type of the value to the runtime, while PutTrailingGarbage shows
// that the whole body must parse, not just its start.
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
  // The throw is the text "3", not a number, so this well-formed JSON is still refused before the
  // runtime.
  client.Post("/corrections", R"({"throw":"3","score":"T20"})", "application/json");
  client.Put("/config", R"({"logLevel":"debug"})", "application/json");
  // The negative throw is passed on, but as -1 instead of -4, and the score "X" goes through
  // unjudged: the service checks the types of these fields and leaves their meaning to the
  // runtime.
  client.Post("/corrections", R"({"throw":-4,"score":"X"})", "application/json");
  // Comparing the whole list covers both halves of the rule: the two refused bodies left no entry,
  // and the two accepted ones arrived in the order sent. The client calls block until answered, so
  // the record is complete by now.
  EXPECT_EQ(control.calls(),
            (std::vector<std::string>{R"(change {"logLevel":"debug"})", "correct -1 X"}));
}

struct OriginCase {
  std::string name;
  std::string origin;  // empty: no Origin header
  std::string host;    // the Host header
  // The expected verdict for all three changing routes and for the preflight; reading is expected
  // to work either way.
  bool admitted;
};
void PrintTo(const OriginCase& origin, std::ostream* out) { *out << origin.origin; }

// The service these cases reach was started by the inherited SetUp with kAllowedOrigin as its one
// extra origin, which is what the two "Allowed" rows rely on.
class WebSocketService_Origins : public WebSocketService_Service,
                                 public ::testing::WithParamInterface<OriginCase> {};

// A page of another site may neither change the configuration, nor recalibrate, nor rescore;
// reading is open to all, and the dashboard's own page (Origin = the host it was sent to), a
// client without Origin (curl, scripts) and an allowed origin may change.
TEST_P(WebSocketService_Origins, DecideWhoMayChangeSomething) {
  const OriginCase& c = GetParam();
  // The Host header is set by hand because the service listens on a port picked at run time while
  // the table names a fixed one. "Own page" is therefore decided by comparing Origin with this
  // header, not with the port really in use.
  httplib::Headers headers = {{"Host", c.host}};
  // An absent Origin is a case of its own, so an empty one is left out instead of being sent as an
  // empty header.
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
      // Admitted means anything but 403: the recorder answers the configuration change with 400,
      // the calibration with 202 and the correction with 200, and all three count as let through.
      EXPECT_NE(response->status, 403) << response->body;
    } else {
      EXPECT_EQ(response->status, 403);
      // The refusal has to name the origin it turned away and the option that would admit it, so
      // that a user can act on the message.
      EXPECT_NE(response->body.find(c.origin), std::string::npos) << response->body;
      EXPECT_NE(response->body.find("--allow-origin"), std::string::npos) << response->body;
    }
  }
  // Must be read before the GET of /config below, which reaches the recorder too and would add a
  // fourth entry, or a first one for a refused origin.
  EXPECT_EQ(control.calls().size(), c.admitted ? 3u : 0u);
  // The question a browser asks before sending JSON from a page of another site.
  const httplib::Result preflight = client.Options("/corrections", headers);
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, c.admitted ? 204 : 403);
  if (c.admitted) {
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"),
              "GET, POST, PUT, OPTIONS");
    // get_header_value returns one value even when the header occurs twice. The count makes sure
    // the general "GET, POST, OPTIONS" list is not sent beside this one.
    EXPECT_EQ(preflight->get_header_value_count("Access-Control-Allow-Methods"), 1u);
  }
  // Sent with the same headers, so a refused origin is shown to be barred from changes but not
  // from reading.
  const httplib::Result read = client.Get("/config", headers);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
}

// The rows mark the edges of the comparison. Host names match without regard to case, and a
// trailing slash on an allowed origin is ignored. The port belongs to the origin, so 8080 against
// 13520 is another site. HostAsSuffix begins with the complete text of the own origin, so a
// comparison by prefix would wrongly admit it. OpaqueOrigin is the literal text "null", which
// browsers send for pages without a usable origin; it must not be taken for a missing header.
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

// Builds its own service instead of using the fixture, because the fixture always hands over a
// RuntimeControl.
TEST(WebSocketService_WithoutRuntime, RoutesThatReachTheRuntimeAnswer503) {
  const int port = loopback::freePort();
  WebSocketService service(std::make_shared<ScoreQueue>(), port);
  service.start();
  // The service has to be listening before the first request, or the client would get no response
  // at all; the test stops here if that does not happen in time.
  ASSERT_TRUE(service.waitUntilBound(5000));
  httplib::Client client("127.0.0.1", port);
  std::vector<httplib::Result> answers;
  answers.push_back(client.Get("/config"));
  // The bodies here are well formed on purpose: a malformed one could be answered with 400 and
  // hide whether the missing runtime was noticed.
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
  // The length is given because a string built from a bare pointer would end at the NUL. Seven
  // bytes are two non-text bytes, the four letters "jpeg" and the NUL itself; the "x" after it is
  // cut off.
  writeFile("debug_frames/motion_processing/diff_cam_0.jpg", std::string("\xFF\xD8jpeg\0x", 7));
  writeFile("debug_frames/overview.jpg", "top");
  writeFile("debug_frames/notes.txt", "not a picture");
  // Guards against a traversal check that looks for ".." anywhere in the text; two dots are
  // harmful only as a whole path component.
  writeFile("debug_frames/a..b.jpg", "dots inside a name are fine");
  writeFile("cache/info.json", R"({"board":"x"})");
  auto client = rest();

  auto list = client.Get("/debug/list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  auto names = nlohmann::json::parse(list->body).get<std::vector<std::string>>();
  // Directory iteration has no defined order, so the names are sorted before comparing. The
  // expected list also shows that notes.txt is left out and that names are relative to
  // debug_frames.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a..b.jpg", "motion_processing/diff_cam_0.jpg",
                                             "overview.jpg"}));

  // Each listed name must work as it stands behind "/debug/", including the one with a
  // subdirectory.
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
  // An existing directory gets the same status as a missing file.
  auto directory = client.Get("/debug/motion_processing");
  EXPECT_EQ(directory->status, 404);

  auto info = client.Get("/info");
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->body, R"({"board":"x"})");
}

// No file is written first, so debug_frames does not exist. Unlike /debug/logs, which answers an
// empty list when its file is missing, this route reports the failure.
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
  // Stops on a wrong size, since front() and back() are undefined on an empty vector.
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "line 50");
  EXPECT_EQ(lines.back(), "line 149");
}

// Names that would leave debug_frames: plain, percent-encoded and absolute. Each would reach
// an existing file if it were opened.
class WebSocketService_DebugTraversal : public WebSocketService_Service,
                                        public ::testing::WithParamInterface<std::string> {};

TEST_P(WebSocketService_DebugTraversal, IsAnsweredLikeAMissingFile) {
  // Lies beside debug_frames, so a request that climbs one level finds a real file and would show
  // up as something other than 404.
  writeFile("secret.jpg", "outside");
  writeFile("debug_frames/sub/inside.jpg", "inside");
  // "@" stands for the absolute scratch directory, known only inside the test.
  std::string target = GetParam();
  const size_t at = target.find('@');
  // A path such as /tmp/s turns "/debug/@/secret.jpg" into "/debug//tmp/s/secret.jpg". What
  // follows "/debug/" is then an absolute path, which replaces the base directory when joined with
  // std::filesystem's slash operator.
  if (at != std::string::npos) target.replace(at, 1, std::filesystem::current_path().string());
  const std::string head = rawGet(target);
  EXPECT_EQ(head.rfind("HTTP/1.1 404", 0), 0u) << head;
  // An empty body, as for a file that is simply missing, so the answer does not tell a forbidden
  // name from an unknown one.
  EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
}

// The dots and slashes come plain and encoded, in both letter cases, so the check has to work on
// the decoded path. "/debug/sub/.." stays inside debug_frames but names a directory. The last
// entry ends in an encoded NUL: a C-style open would stop there and find the existing inside.jpg.
INSTANTIATE_TEST_SUITE_P(Attempts, WebSocketService_DebugTraversal,
                         ::testing::Values("/debug/../secret.jpg", "/debug/%2e%2e/secret.jpg",
                                           "/debug/%2E%2E%2Fsecret.jpg", "/debug/..%2fsecret.jpg",
                                           "/debug/sub/../../secret.jpg",
                                           "/debug/sub/%2e%2e/%2e%2e/secret.jpg", "/debug/sub/..",
                                           "/debug//etc/hostname", "/debug/%2fetc%2fhostname",
                                           "/debug/@/secret.jpg", "/debug/sub%2finside.jpg%00"));

// The counterpart to the refused names: an encoded slash is no reason to refuse a path that stays
// inside debug_frames.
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
  // rfind with position 0 tests for a prefix. The host that follows is not checked, but the port
  // and path are.
  EXPECT_EQ(response->body.rfind("WebSocket endpoint. Connect with ws://", 0), 0u);
  EXPECT_NE(response->body.find(":" + std::to_string(port) + "/scores"), std::string::npos);
}

TEST_F(WebSocketService_Service, UpgradeWithoutKeyIsRefused) {
  // Two ways to lack a key: no header line at all, and a header with an empty value.
  for (const std::string header : {"", "Sec-WebSocket-Key: \r\n"}) {
    TcpClient client(port);
    client.sendText(upgradeRequest(header));
    std::string head;
    ASSERT_TRUE(client.readUntil("\r\n\r\n", head));
    EXPECT_EQ(head.rfind("HTTP/1.1 400", 0), 0u) << head;
  }
  // A refused upgrade must not be counted. The counter is static and so shared by all services in
  // the process, which means a client left over from another test would show up here too.
  EXPECT_EQ(WebSocketService::connectedClients(), 0u);
}

TEST_F(WebSocketService_Service,
       RfcExampleKeyIsAcceptedWithTheRfcValueAndScoresArriveAsTextFrames) {
  std::string head;
  auto client = handshake(head);
  EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  // The key sent by handshake() is the example from RFC 6455, so the expected accept value is the
  // one printed there and does not depend on this project's own hashing.
  EXPECT_NE(head.find(std::string("Sec-WebSocket-Accept: ") + kRfcAccept + "\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("Upgrade: websocket\r\n"), std::string::npos);
  EXPECT_NE(head.find("Connection: Upgrade\r\n"), std::string::npos);
  EXPECT_NE(head.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
  // Having read the response head does not prove that the client is registered yet. Scores pushed
  // too early could go out before there is anyone to receive them.
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));

  DetectorResult ignored = dart("T1");
  // Pushed first on purpose: if it were not dropped, the first frame read below would carry T1
  // instead of T20.
  ignored.dartDetected = false;  // not a dart: dropped by the service
  queue->push(ignored);
  queue->push(dart("T20"));
  queue->push(dart("END"));
  for (const std::string expected : {"T20", "END"}) {
    WebSocketFrame frame;
    ASSERT_TRUE(readWebSocketFrame(*client, frame));
    EXPECT_TRUE(frame.final);
    // A server must send its frames unmasked under RFC 6455; opcode 1 marks a text frame.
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
  // Ends in "timestamp": because the keys are in alphabetical order and that one comes last. This
  // is what lets a fixed prefix cover everything but the changing digits.
  std::string withoutTimestamp;  // the message up to the timestamp's digits
};
void PrintTo(const MessageCase& message, std::ostream* out) { *out << message.name; }

// Needs no running service, so it does without the fixture and its port.
class WebSocketService_ScoreMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(WebSocketService_ScoreMessages, AreCompactAlphabeticalWithDoubleFormsAndACurrentTimestamp) {
  // Never started: formatting a message needs neither the port nor the queue, so 0 will do.
  WebSocketService service(std::make_shared<ScoreQueue>(), 0);
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Reading the clock on both sides brackets the timestamp without fixing the time. The bounds are
  // inclusive because all three readings can fall in the same millisecond.
  const int64_t before = now();
  const std::string message = service.formatScoreJson(GetParam().result);
  const int64_t after = now();
  const std::string& prefix = GetParam().withoutTimestamp;
  // Has to stop the test on a mismatch: with a message shorter than the prefix, the substr further
  // down would throw.
  ASSERT_EQ(message.substr(0, prefix.size()), prefix);
  ASSERT_EQ(message.back(), '}');
  // stoll stops at the first character that is not a digit, here the closing brace, so "1234}"
  // gives 1234. A timestamp written as a quoted string would make it throw.
  const int64_t timestamp = std::stoll(message.substr(prefix.size()));
  EXPECT_GE(timestamp, before);
  EXPECT_LE(timestamp, after);
}

// Unlike the fixture's dart(), which fixes everything but the score, this lets a case choose each
// value that appears in the message.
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

// The floats are widened to double before printing, which exposes their rounding: 0.9f becomes
// 0.8999999761581421 and 0.1f becomes 0.10000000149011612, while 321.25 is exact in binary and
// stays as written. Whole values keep their ".0", so a reader always sees a floating-point number.
// In the last row the score holds three characters, A, a quote and B, and the quote gains a
// backslash in the JSON.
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

}  // namespace
