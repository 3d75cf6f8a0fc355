// The score service's configuration, calibration and correction routes answered by a running
// Scorer on a rendered three-camera rig (videos of the empty board, played in a loop), on free
// ports: what GET "/config" reports, what PUT "/config" changes or refuses, a recalibration from
// request to result, and the corrections the runtime refuses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "app/scorer.h"
#include "loopback/loopback_client.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "test_support.h"

namespace {

// Drives a Scorer that runs in a thread of its own and is asked over HTTP on the local machine.
// SetUp draws the videos, fills the options, starts the loop and waits until the health route
// answers; TearDown stops the loop, joins the thread and resets the log level. In between, the
// tests send requests, compare the parsed answers, and read a change back through a second route
// where it must show there too.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 15;
// Frames per video: past the sources' start positions (up to 3 s in) enough for the start-up
// calibration, a recalibration and some running.
constexpr int kVideoFrames = 150;

// Gives null when no response came, and a discarded value instead of an exception when the body is
// not JSON, because of the final false.
nlohmann::json bodyOf(const httplib::Result& response) {
  return response ? nlohmann::json::parse(response->body, nullptr, false) : nlohmann::json();
}

class Scorer_Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 3; ++k) {
      cameras.push_back(camera_rig::makeCamera("standard", k, kWidth, kHeight, 0.0));
      const cv::Mat board = board_renderer::renderBoard(cameras.back(), {}, {});
      const std::string path = "cam" + std::to_string(k) + ".avi";
      cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, board.size());
      ASSERT_TRUE(writer.isOpened());
      for (int i = 0; i < kVideoFrames; ++i) writer.write(board);
      options.cams.push_back(path);
    }
    options.width = kWidth;
    options.height = kHeight;
    options.fps = kFps;
    // 150 frames at 15 fps last 10 seconds, less than some of the waits below, so the videos have
    // to start over.
    options.loop = true;
    options.servicePort = loopback::freePort();
    options.rawStreamPort = loopback::freePort();
    scorer = std::make_unique<Scorer>(options);
    // run() blocks until stop() is called, hence the thread.
    loop = std::thread([this] { scorer->run(); });
    // The result converts to true as soon as a response arrives, whatever its status.
    ASSERT_TRUE(loopback::waitFor([&] { return static_cast<bool>(client().Get("/health")); },
                                  std::chrono::seconds(60)));
  }

  // stop() has to come before join(), which waits for run() to return. The log level is global to
  // the process and one test changes it, so it is put back for the tests that follow.
  void TearDown() override {
    scorer->stop();
    loop.join();
    logging::setLogLevel(logging::INFO);
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", options.servicePort); }

  // Sends the body as it stands, so a test can also pass values the route must refuse. A wrong
  // status is reported without ending the test, and the parsed answer is returned for further
  // checks.
  nlohmann::json put(const std::string& body, int expectedStatus) {
    const httplib::Result response = client().Put("/config", body, "application/json");
    EXPECT_TRUE(response);
    if (response) EXPECT_EQ(response->status, expectedStatus) << body << " -> " << response->body;
    return bodyOf(response);
  }

  // Camera 0's picture point of a board point given clockwise from 20, mm from the bull.
  cv::Point2d pixelOf(double clockwiseDeg, double radiusMm) const {
    return camera_rig::projectBoardPoint(cameras[0],
                                         dartboard::polarPoint(clockwiseDeg, radiusMm));
  }

  // Declared first, so it is created before SetUp writes its relative paths and destroyed last,
  // when the Scorer reading the videos is gone.
  test_support::TempWorkDir workDir;
  std::vector<camera_rig::CameraModel> cameras;
  RuntimeOptions options;
  std::unique_ptr<Scorer> scorer;
  std::thread loop;
};

TEST_F(Scorer_Routes, ConfigReportsTheRunAndChangesOnlyWhatCanChangeWhileRunning) {
  // Waits until the third camera has a measured rate. A missing answer is a null value, on which
  // these lookups give null again, so it counts as not ready yet.
  ASSERT_TRUE(loopback::waitFor(
      [&] { return !bodyOf(client().Get("/config"))["cameras"][2]["fps"].is_null(); },
      std::chrono::seconds(10)));
  const nlohmann::json config = bodyOf(client().Get("/config"));
  EXPECT_EQ(config["version"], "0.0.0-dev");
  EXPECT_EQ(config["cams"], nlohmann::json({"cam0.avi", "cam1.avi", "cam2.avi"}));
  EXPECT_EQ(config["logLevel"], "info");
  EXPECT_EQ(config["seg20"], nlohmann::json::object());
  EXPECT_EQ(config["ports"]["service"], options.servicePort);
  for (const nlohmann::json& camera : config["cameras"]) {
    EXPECT_EQ(camera["width"], kWidth);
    EXPECT_EQ(camera["height"], kHeight);
    EXPECT_GT(camera["fps"].get<double>(), 0.0);
  }

  // A refusal names the offending key, here a setting that is fixed while running.
  const nlohmann::json fixed = put(R"({"fps":30})", 400);
  EXPECT_EQ(fixed["key"], "fps");
  // For points the key includes the camera: first a position that is refused for camera 0, then
  // camera 3, which a rig numbered 0 to 2 does not have.
  EXPECT_EQ(put(R"({"seg20":{"0":{"x":1,"y":1}}})", 400)["key"], "seg20.0");
  EXPECT_EQ(put(R"({"seg20":{"3":{"x":1,"y":1}}})", 400)["key"], "seg20.3");
  EXPECT_EQ(put(R"({"logLevel":"loud"})", 400)["key"], "logLevel");
  EXPECT_EQ(bodyOf(client().Get("/config")), bodyOf(client().Get("/config")));

  // The point in segment 1's bed says that bed is 20: camera 0's orientation now comes from the
  // user, at once, and the calibration the dashboard reads says so.
  const cv::Point2d point = pixelOf(18.0, 135.0);
  // Brace lists of pairs that start with a string become objects, so "seg20" holds
  // {"0":{"x":...,"y":...}}.
  const nlohmann::json changed =
      put(nlohmann::json{{"logLevel", "warn"}, {"seg20", {{"0", {{"x", point.x}, {"y", point.y}}}}}}
              .dump(),
          200);
  EXPECT_EQ(changed["logLevel"], "warn");
  // The tolerance allows for coordinates that come back with less precision than a double.
  EXPECT_NEAR(changed["seg20"]["0"]["x"].get<double>(), point.x, 0.01);
  EXPECT_EQ(logging::globalLogLevel, logging::WARN);
  const nlohmann::json calibration = bodyOf(client().Get("/calibration"));
  EXPECT_EQ(calibration["cameras"][0]["orientation"]["source"], "override");
  EXPECT_NE(calibration["cameras"][1]["orientation"]["source"], "override");

  // A null removes the camera's point, and the orientation must no longer come from it.
  const nlohmann::json dropped = put(R"({"seg20":{"0":null}})", 200);
  EXPECT_EQ(dropped["seg20"], nlohmann::json::object());
  EXPECT_NE(bodyOf(client().Get("/calibration"))["cameras"][0]["orientation"]["source"],
            "override");
}

TEST_F(Scorer_Routes, RecalibrationRunsOnceAtATimeAndReportsEveryCamera) {
  EXPECT_EQ(bodyOf(client().Get("/calibrate/status"))["state"], "idle");
  const httplib::Result started = client().Post("/calibrate/start", "", "application/json");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 202);
  EXPECT_EQ(started->body, R"({"status":"calibration_started"})");
  // Sent straight after the first request, so that the calibration is still running and the second
  // start is refused.
  const httplib::Result again = client().Post("/calibrate/start", "", "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(again->body, R"({"error":"a calibration is already running"})");

  // Lives outside the lambda so that the checks below see the last answer polled.
  nlohmann::json status;
  ASSERT_TRUE(loopback::waitFor(
      [&] {
        status = bodyOf(client().Get("/calibrate/status"));
        // Any state but "running" ends the wait, so a failed calibration shows up in the next
        // check and not as a timeout.
        return status["state"] != "running";
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(status["state"], "succeeded") << status.dump();
  EXPECT_EQ(status["reason"], "");
  ASSERT_EQ(status["cameras"].size(), 3u);
  for (const nlohmann::json& camera : status["cameras"]) {
    EXPECT_TRUE(camera["usable"].get<bool>());
    EXPECT_EQ(camera["orientation"]["source"], "board numbers");
  }
  // Calibrated again, it can be asked again.
  const httplib::Result next = client().Post("/calibrate/start", "", "application/json");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 202);
}

TEST_F(Scorer_Routes, CorrectionsOfThrowsNeverMadeOrToNoScoreAreRefused) {
  // Throw 1 does not exist in either case, yet the second answer complains about T21: the score is
  // checked before the throw.
  for (const auto& [body, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"throw":1,"score":"T20"})", "no throw 1 in this run"},
           {R"({"throw":1,"score":"T21"})",
            "\"T21\" is not a score: expected S, D or T with 1 to 20 (e.g. T20), BULL, OUTER or "
            "MISS"}}) {
    const httplib::Result response = client().Post("/corrections", body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(bodyOf(response)["error"], error);
  }
}

}  // namespace
