// Score service pushing to real peers: Python's websocket-client for the stream, many raw
// clients for load and faults, the lifecycle, the event stream and the dashboard page.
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
  // Error output is merged in, so a Python exception shows up in the line that the next checks
  // compare.
  FILE* python = popen("/usr/bin/python3 client.py 2>&1", "r");
  ASSERT_NE(python, nullptr);
  char line[4096];
  ASSERT_NE(fgets(line, sizeof(line), python), nullptr);
  ASSERT_EQ(std::string(line), "connected\n");
  // The client may finish its handshake before the service has registered it. A score pushed in
  // between could miss it.
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));
  for (const std::string score : {"D16", "BULL", "OUTER"}) queue->push(dart(score));
  for (const std::string score : {"D16", "BULL", "OUTER"}) {
    ASSERT_NE(fgets(line, sizeof(line), python), nullptr);
    const std::string text(line);
    // The script prints the opcode, a space and the text, so the JSON begins at index 2.
    ASSERT_EQ(text.rfind("1 {", 0), 0u) << text;  // opcode 1: text
    EXPECT_EQ(nlohmann::json::parse(text.substr(2))["score"], score);
  }
  // pclose gives the exit status of the script; 0 means that it received its three messages and
  // ended normally.
  EXPECT_EQ(pclose(python), 0);
}

TEST_F(WebSocketService_Service, FiftyClientsEachReceiveAThousandResultsInPushOrder) {
  constexpr int kClients = 50;
  constexpr int kResults = 1000;
  auto clients = connectClients(kClients);
  // Sized before the threads start, so each reader writes only to its own element and no lock is
  // needed.
  std::vector<std::vector<int>> received(kClients);
  std::vector<std::thread> readers;
  for (int c = 0; c < kClients; ++c) {
    readers.emplace_back([&, c] {
      WebSocketFrame frame;
      // The readers run while the scores are pushed, so the socket buffers keep draining. A failed
      // read ends the loop and leaves a short list, which fails the comparison below.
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
  // Comparing with the whole list 0 to 999 catches lost, repeated and reordered results alike.
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(received[c], expected) << "client " << c;
}

TEST_F(WebSocketService_Service, VanishedClientsAreDroppedAtTheNextWriteWhileOthersKeepReceiving) {
  auto clients = connectClients(4);
  // Output goes to a file because the log has to be looked at repeatedly while the service is
  // still writing to it.
  StdoutToFile output("stdout.log");
  clients[1]->closeNow();                // FIN, no close frame
  clients[2]->closeNow(/*reset=*/true);  // RST
  int pushed = 0;
  // A write to a peer that has just closed may still succeed, so one score is not enough to notice
  // the loss. Each try pushes another, numbered from 0, until two clients are left.
  const bool dropped = waitFor([&] {
    queue->push(dart(std::to_string(pushed++)));
    return WebSocketService::connectedClients() == 2;
  });
  // The handlers log once they notice their cleared flag.
  const bool bothLogged = waitFor([&] {
    const std::string text = output.text();
    // The first and last position differ only when the line occurs at least twice. If it is
    // missing, both are npos and therefore equal.
    return text.find("WebSocket client disconnected") !=
           text.rfind("WebSocket client disconnected");
  });
  EXPECT_TRUE(dropped) << "pushed " << pushed;
  EXPECT_TRUE(bothLogged) << output.text();
  // The two clients that stayed must have every score from 0 to pushed - 1, including those sent
  // while the others were being dropped.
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
  // The handshake is made by hand here because this client needs a small receive buffer. After the
  // response head it reads nothing more.
  TcpClient stalled(port, /*receiveBufferBytes=*/4096);
  stalled.sendText(upgradeRequest(std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n"));
  ASSERT_TRUE(stalled.readUntil("\r\n\r\n", head));
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 3; }));

  // Large messages fill the stalled client's buffers after a few megabytes.
  const std::string big(256 * 1024, 'x');
  std::atomic<int> broadcasts{0};
  // Each reader thread changes only its own element, and the totals are compared after the threads
  // have been joined.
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
  // Ends when the service drops the stalled client. The limit of 400 broadcasts, 100 MiB in all,
  // keeps the test finite if it never does.
  while (WebSocketService::connectedClients() == 3 && broadcasts < 400) {
    const auto start = std::chrono::steady_clock::now();
    // Called directly instead of through the queue, so that the time a broadcast takes can be
    // measured on this thread.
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
  // The two left are the readers: only the stalled client was dropped.
  EXPECT_EQ(WebSocketService::connectedClients(), 2u);
  for (int count : received) EXPECT_EQ(count, broadcasts.load());
}

TEST_F(WebSocketService_Service, TooManyClientsAreRefusedAndRestStillAnswers) {
  auto clients = connectClients(WebSocketService::kMaxWebSocketClients);
  std::string head;
  auto extra = handshake(head);
  // An upgrade beyond the limit gets an ordinary HTTP answer with status 503 instead of 101.
  EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
  // Asked while every WebSocket place is still taken, because the clients vector keeps its
  // connections open until the test ends.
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
  // Printed only after the capture has ended; otherwise it would land in the text being checked.
  std::printf("stop() with 2 clients took %.0f ms\n", stopMs);
  const size_t first = output.find("WebSocket client disconnected");
  // Searches on from just behind the first hit. If there was none, npos + 1 wraps round to 0 and
  // this search fails as well, so the single check on the second position covers both.
  const size_t second = output.find("WebSocket client disconnected", first + 1);
  const size_t stopped = output.find("WebSocket service stopped");
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(stopped, std::string::npos) << output;
  // Both handlers must have logged before the stop line, which shows that stop() reports the end
  // only after the clients are gone.
  EXPECT_LT(second, stopped);
  for (auto& client : clients) EXPECT_TRUE(client->peerClosed());
  EXPECT_EQ(WebSocketService::connectedClients(), 0u);
  service->stop();  // a second stop is harmless
}

TEST_F(WebSocketService_Service, StartAfterStopServesAgain) {
  service->stop();
  service->start();
  httplib::Client client("127.0.0.1", port);
  // Requests are retried because the server may not be listening yet when start() returns.
  EXPECT_TRUE(waitFor([&] {
    auto response = client.Get("/health");
    return response && response->status == 200;
  }));
  std::string head;
  auto socket = handshake(head);
  // Registered clients only: a score pushed before this point could go out without reaching the
  // new connection.
  ASSERT_TRUE(waitFor([] { return WebSocketService::connectedClients() == 1; }));
  queue->push(dart("S5"));
  WebSocketFrame frame;
  ASSERT_TRUE(readWebSocketFrame(*socket, frame));
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["score"], "S5");
}

TEST(WebSocketService_Lifecycle, StopBeforeStartAndTakenPortAreHarmless) {
  const int port = loopback::freePort();
  WebSocketService idle(std::make_shared<ScoreQueue>(), port);
  // This one was never started and so does not hold the port, which the next service takes.
  idle.stop();

  WebSocketService first(std::make_shared<ScoreQueue>(), port);
  first.start();
  httplib::Client client("127.0.0.1", port);
  // The first service must really be listening before the second one tries the same port. The cast
  // is needed because the result converts to bool only explicitly.
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(client.Get("/health")); }));
  testing::internal::CaptureStdout();
  auto queue = std::make_shared<ScoreQueue>();
  {
    WebSocketService second(queue, port);
    second.start();
    // The second service cannot bind but still drains its queue.
    queue->push(dart("T20"));
    // Nobody is connected to the second service, so the empty queue shows that results are taken
    // out even without receivers and cannot pile up.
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
  // Five seconds more than the ping interval, so the read does not give up just before the frame
  // arrives.
  client->setReceiveTimeout(std::chrono::seconds(35));
  WebSocketFrame frame;
  // No score was pushed, so the first frame to arrive has to be the ping.
  ASSERT_TRUE(readWebSocketFrame(*client, frame));
  const double waitedS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Opcode 9 is a ping. It comes as a single final frame, unmasked like every frame from a server,
  // and here without payload.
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
  // Counted before the request is sent, so that the wait below can look for exactly one more.
  // Event clients must therefore be opened one at a time; another one connecting or leaving
  // meanwhile would upset the count.
  const size_t before = WebSocketService::connectedEventClients();
  client->sendText(
      upgradeRequest(std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n", "/events"));
  EXPECT_TRUE(client->readUntil("\r\n\r\n", head));
  EXPECT_TRUE(waitFor([&] { return WebSocketService::connectedEventClients() == before + 1; }));
  return client;
}

// Takes one frame from the connection. A failed read gives "(nothing)", which makes the failed
// comparison readable. A frame without a "type", such as a score, makes the JSON access throw and
// fails the test too.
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
  // The feed is reached through instance() and not through the service, so publishing works while
  // no service exists.
  EventFeed& feed = event_feed::instance();
  feed.publish({{"type", "motion"}, {"state", "tracking"}});
  feed.publish({{"type", "calibration"}, {"cameras", nlohmann::json::array()}});
  feed.publish({{"type", "motion"}, {"state", "idle"}});
  // A new port, so the new service does not depend on the old one having become free.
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
  // The present state arrives as one frame for each kind of event, here the calibration and then
  // the motion. "tracking" was replaced by "idle" and is not sent.
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["type"], "calibration");
  ASSERT_TRUE(readWebSocketFrame(*events, frame));
  EXPECT_EQ(nlohmann::json::parse(frame.payload)["state"], "idle") << "only the last motion";

  // The same throw goes out twice, as a score through the queue and as an event through the feed.
  // If the score also reached the event client, it would turn up among the frames read next.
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
  // The frame was sent before the connection closed, so it can still be read after stop() has
  // returned. It has to be the first one, which requires a feed that held no present state when
  // this client connected.
  EXPECT_EQ(nextType(*events), "runtime_stopped");
  EXPECT_TRUE(events->peerClosed());
}

TEST_F(WebSocketService_Service, PlainGetOnEventsAnswersAHint) {
  auto response = rest().Get("/events");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // The hint names the port this service really runs on, which differs between runs.
  EXPECT_NE(response->body.find(":" + std::to_string(port) + "/events"), std::string::npos);
}

TEST_F(WebSocketService_Service, PageIsOneSmallSelfContainedHtmlDocumentWithTheBoardFilledIn) {
  auto response = rest().Get("/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_LE(response->body.size(), 150u * 1024u);
  // The numbers of a dartboard clockwise from the top. Finding them as finished JSON shows that
  // the page is served with the board data already in place.
  const std::string segments = "\"segments\":[20,1,18,4,13,6,10,15,2,17,3,19,7,16,8,11,14,9,12,5]";
  EXPECT_NE(response->body.find(segments), std::string::npos);
  // Nothing is fetched from another machine.
  for (const std::string outside : {"src=\"http", "href=\"http", "@import", "//cdn"})
    EXPECT_EQ(response->body.find(outside), std::string::npos) << outside;
}

TEST_F(WebSocketService_Service, CalibrationRoutesServeTheRunningCalibrationAndItsOverlays) {
  EXPECT_EQ(rest().Get("/calibration")->body, "{}") << "before any calibration";
  // Just the start and end markers of a JPEG. That is enough because the route hands the bytes on
  // unchanged.
  const std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  // The position in the second argument is the camera number in the overlay path: camera 0 has a
  // picture, camera 1 an empty entry.
  event_feed::instance().setCalibration({{"cameras", {{{"camera", 0}, {"usable", true}}}}},
                                        {jpeg, {}});
  auto calibration = rest().Get("/calibration");
  ASSERT_TRUE(calibration);
  EXPECT_EQ(calibration->get_header_value("Content-Type"), "application/json");
  // An exact comparison works because nlohmann::json writes object keys in sorted order and
  // without spaces by default.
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
  // Opened before the fifty score clients and the readers, so its events are part of the load from
  // the first score on.
  auto dashboardEvents = openEventClient(port, head);
  auto clients = connectClients(kClients + 1);  // the last one is the dashboard's
  std::vector<int> received(kClients + 1, 0);
  std::vector<char> inOrder(kClients + 1, 1);  // not vector<bool>: one writer per element
  int eventsReceived = 0;
  std::vector<std::thread> readers;
  // The loop includes index kClients, the score connection of the dashboard, which has to meet the
  // same demands as the others.
  for (int c = 0; c <= kClients; ++c) {
    readers.emplace_back([&, c] {
      WebSocketFrame frame;
      for (int i = 0; i < kResults && readWebSocketFrame(*clients[c], frame); ++i) {
        const std::string score = nlohmann::json::parse(frame.payload)["score"];
        // Once false, the value stays false. If score 5 were lost, "6" would arrive at i = 5 and
        // the client would count as out of order even if the rest fitted.
        inOrder[c] = inOrder[c] && score == std::to_string(i);
        ++received[c];
      }
    });
  }
  // Only the number of events is checked here. The counter is a plain int because this one thread
  // changes it and the test reads it after the join.
  readers.emplace_back([&] {
    WebSocketFrame frame;
    while (eventsReceived < kResults && readWebSocketFrame(*dashboardEvents, frame))
      ++eventsReceived;
  });
  // Scores and events are sent in turn, so both kinds of connection are busy at the same time.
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
