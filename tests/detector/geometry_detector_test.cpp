// Geometry detector on simulated camera views: start-up calibration and cache, the raw stream,
// and darts carried through motion, board state and scoring to a result.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/dartboard.h"
#include "detector/calibration_cache.h"
#include "detector/geometry_detector.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"
#include "service/event_feed.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/dart_model.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Frames fed per dart: one with the hand, then enough still ones for the motion event, the
// six-frame average and the end of the cool-down.
constexpr int kStillFramesPerThrow = 40;
// Simulated time between two frame sets.
constexpr auto kFrameStep = std::chrono::milliseconds(100);

// How one simulated camera behaves during a test.
enum class Camera { BOARD, HIDDEN_BOARD, NO_FRAMES };

// One simulated camera: its model and how it behaves.
struct View {
  camera_rig::CameraModel model;
  Camera kind;
  cv::Mat knock;  // 2x3 warp of a camera knocked on its mount; empty when it was not
};

std::vector<View> makeViews(const std::vector<Camera>& kinds) {
  std::vector<View> views;
  for (size_t i = 0; i < kinds.size(); ++i) {
    views.push_back({camera_rig::makeCamera("standard", static_cast<int>(i), kWidth, kHeight, 0.0),
                     kinds[i], cv::Mat()});
  }
  return views;
}

// What the camera records: the board (or a bare wall hiding it) with the darts in front.
cv::Mat picture(const View& view, const std::vector<dart_model::Dart>& darts) {
  if (view.kind == Camera::NO_FRAMES) return cv::Mat();
  if (view.kind == Camera::BOARD) {
    const cv::Mat board =
        board_renderer::renderBoard(view.model, board_renderer::RenderOptions(), darts);
    if (view.knock.empty()) return board;
    cv::Mat moved;
    cv::warpAffine(board, moved, view.knock, board.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return moved;
  }
  cv::Mat wall(kHeight, kWidth, CV_8UC3, cv::Scalar(110, 125, 140));
  for (const dart_model::Dart& dart : darts) {
    dart_model::drawPieces(wall, view.model, dart_model::dartPieces(dart));
  }
  return wall;
}

std::vector<cv::Mat> frameSet(const std::vector<View>& views,
                              const std::vector<dart_model::Dart>& darts) {
  std::vector<cv::Mat> frames;
  for (const View& view : views) frames.push_back(picture(view, darts));
  return frames;
}

// The throwing or pulling hand: a large skin-coloured block in front of every picture.
std::vector<cv::Mat> withHand(const std::vector<cv::Mat>& frames) {
  std::vector<cv::Mat> covered;
  for (const cv::Mat& frame : frames) {
    cv::Mat copy = frame.clone();
    if (!copy.empty()) {
      cv::rectangle(copy, cv::Rect(kWidth / 5, kHeight / 6, kWidth / 2, kHeight * 2 / 3),
                    cv::Scalar(120, 160, 210), cv::FILLED);
    }
    covered.push_back(copy);
  }
  return covered;
}

RuntimeOptions options() {
  RuntimeOptions record;
  record.width = kWidth;
  record.height = kHeight;
  return record;
}

dart_model::Dart dartAt(double clockwiseDeg, double radiusMm) {
  dart_model::Dart dart;
  dart.targetMm = dartboard::polarPoint(clockwiseDeg, radiusMm);
  return dart;
}

// A test with its own working directory (the cache is written there), fresh runtime stages and
// a simulated clock, so the motion stage's cool-down passes without waiting.
class GeometryDetector_StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    dir = fs::temp_directory_path() / ("veltrax_geometry_detector_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    motion_processing::resetState();
    dart_processing::resetState();
    motion_processing::setClock([this] { return now; });
  }
  void TearDown() override {
    motion_processing::setClock({});
    motion_processing::resetState();
    dart_processing::resetState();
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  // Opens one capture per view: a camera that delivers plays 30 copies of its empty picture
  // from an image sequence (lossless, so the reference equals what the runtime sees); a camera
  // without frames is a capture that never opened. Each call names its files apart.
  std::vector<cv::VideoCapture> openCameras(const std::vector<View>& views) {
    const std::string prefix = "set" + std::to_string(++cameraSets) + "_cam";
    std::vector<cv::VideoCapture> cameras(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      const cv::Mat empty = picture(views[i], {});
      if (empty.empty()) continue;
      const std::string first = prefix + std::to_string(i) + "_00.png";
      cv::imwrite(first, empty);
      for (int k = 1; k < 30; ++k) {
        fs::create_hard_link(first, prefix + std::to_string(i) + "_" + (k < 10 ? "0" : "") +
                                        std::to_string(k) + ".png");
      }
      cameras[i].open(prefix + std::to_string(i) + "_%02d.png", cv::CAP_IMAGES);
    }
    return cameras;
  }

  // Feeds the same frame set `count` times, one simulated frame step apart; returns every
  // result that reported a dart.
  std::vector<DetectorResult> feed(GeometryDetector& detector, const std::vector<cv::Mat>& frames,
                                   int count) {
    std::vector<DetectorResult> results;
    for (int i = 0; i < count; ++i) {
      now += kFrameStep;
      DetectorResult result = detector.process(frames);
      if (result) results.push_back(result);
    }
    return results;
  }

  // A hand passes in front of the board, then the board shows `after` and stays still.
  std::vector<DetectorResult> handThenStill(GeometryDetector& detector,
                                            const std::vector<View>& views,
                                            const std::vector<dart_model::Dart>& after) {
    const std::vector<cv::Mat> still = frameSet(views, after);
    std::vector<DetectorResult> results = feed(detector, withHand(still), 1);
    for (const DetectorResult& result : feed(detector, still, kStillFramesPerThrow)) {
      results.push_back(result);
    }
    return results;
  }

  // Calibrates from the views' empty pictures.
  void start(GeometryDetector& detector, const std::vector<View>& views) {
    std::vector<cv::VideoCapture> cameras = openCameras(views);
    ASSERT_TRUE(detector.initialize(cameras));
  }

  motion_processing::Clock::time_point now{};
  fs::path previous, dir;
  int cameraSets = 0;  // openCameras calls so far
};

// A raw TCP client of an MJPEG port on this machine.
class StreamClient {
 public:
  explicit StreamClient(int port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The streamer binds on its own thread; give it a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        connected = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (connected) send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
  }
  ~StreamClient() { close(fd); }

  // Everything that arrives within the wait.
  std::string receive(std::chrono::milliseconds wait) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval timeout{0, 20000};
      if (select(fd + 1, &readable, nullptr, nullptr, &timeout) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  bool connected = false;

 private:
  int fd;
};

TEST_F(GeometryDetector_StartUp, EmptyFrameSetGivesNoResultAndNoRawPicture) {
  GeometryDetector idle(options());
  EXPECT_FALSE(idle.isInitialized());
  EXPECT_FALSE(idle.process({}));

  const std::vector<View> views =
      makeViews({Camera::HIDDEN_BOARD, Camera::HIDDEN_BOARD, Camera::HIDDEN_BOARD});
  GeometryDetector detector(options());
  start(detector, views);
  StreamClient client(8081);
  ASSERT_TRUE(client.connected);
  EXPECT_EQ(client.receive(std::chrono::milliseconds(200)).find("HTTP/1.0 200 OK"), 0u);

  // Watched as long as a real frame set needs to show up (one part interval: at most a second).
  const auto window = std::chrono::milliseconds(1500);
  EXPECT_FALSE(detector.process({}));
  EXPECT_EQ(client.receive(window), "") << "a picture was pushed";

  EXPECT_FALSE(detector.process(frameSet(views, {})));
  EXPECT_NE(client.receive(window).find("--frame\r\nContent-Type: image/jpeg"), std::string::npos);
}

TEST_F(GeometryDetector_StartUp, NoFramesAtAllFailTheStartAndWriteNoCache) {
  const std::vector<View> views = makeViews({Camera::NO_FRAMES, Camera::NO_FRAMES});
  std::vector<cv::VideoCapture> cameras = openCameras(views);
  GeometryDetector detector(options());
  EXPECT_FALSE(detector.initialize(cameras));
  EXPECT_FALSE(detector.isInitialized());
  EXPECT_TRUE(detector.cameraCalibrations().empty());
  EXPECT_FALSE(fs::exists("cache"));
  std::vector<cv::VideoCapture> none;
  EXPECT_FALSE(detector.initialize(none));
}

TEST_F(GeometryDetector_StartUp, BoardHiddenFromEveryCameraStillStartsAndScoresMiss) {
  const std::vector<View> views =
      makeViews({Camera::HIDDEN_BOARD, Camera::HIDDEN_BOARD, Camera::HIDDEN_BOARD});
  GeometryDetector detector(options());
  start(detector, views);
  EXPECT_TRUE(detector.isInitialized());
  ASSERT_EQ(detector.cameraCalibrations().size(), 3u);
  for (const DartboardCalibration& record : detector.cameraCalibrations()) {
    EXPECT_FALSE(record.ellipses.doublesValid);
  }
  EXPECT_EQ(fs::file_size("cache/geometry_calibration.dat"),
            cache::geometry::HEADER_SIZE + 3 * cache::geometry::RECORD_SIZE);
  EXPECT_EQ(cache::geometry::loadBackgroundFrames().size(), 3u);
  feed(detector, frameSet(views, {}), 3);

  const std::vector<dart_model::Dart> darts = {dartAt(0.0, 103.0)};
  const std::vector<DetectorResult> thrown = handThenStill(detector, views, darts);
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].score, "MISS");
  EXPECT_EQ(thrown[0].cameraIndex, -1);
  EXPECT_FLOAT_EQ(thrown[0].confidence, 0.5f);
  EXPECT_EQ(thrown[0].position, cv::Point2f(-1.0f, -1.0f));

  const std::vector<DetectorResult> pulled = handThenStill(detector, views, {});
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_EQ(pulled[0].score, "END");
  EXPECT_FLOAT_EQ(pulled[0].confidence, 1.0f);
}

// A camera that switches to another frame size mid-run (a device changing its format) cannot be
// compared with its reference: its frames are left out, said once, and a dart thrown once the
// size is back is scored as usual.
TEST_F(GeometryDetector_StartUp, FramesOfAnotherSizeAreLeftOutUntilTheSizeReturns) {
  const std::vector<View> views = makeViews({Camera::BOARD, Camera::BOARD, Camera::BOARD});
  GeometryDetector detector(options());
  start(detector, views);
  feed(detector, frameSet(views, {}), 3);

  std::vector<cv::Mat> resized = frameSet(views, {});
  cv::resize(resized[1], resized[1], cv::Size(kWidth / 2, kHeight / 2));
  testing::internal::CaptureStdout();
  const std::vector<DetectorResult> duringChange = feed(detector, resized, 5);
  const std::vector<DetectorResult> after = feed(detector, frameSet(views, {}), 3);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(duringChange.empty());
  EXPECT_TRUE(after.empty());
  const std::string refused =
      "Camera 2 delivers 320x180 frames but was calibrated at 640x360: its frames are left out "
      "until they fit again";
  EXPECT_NE(log.find(refused), std::string::npos) << log;
  EXPECT_EQ(log.find(refused), log.rfind(refused)) << "said more than once";
  EXPECT_NE(log.find("Camera 2 delivers frames of its calibrated size again"), std::string::npos);

  const dart_model::Dart dart = dartAt(90.0, 135.0);
  const std::vector<DetectorResult> thrown = handThenStill(detector, views, {dart});
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].score, dartboard::scoreText(dart.targetMm, 0.0));
}

// Which cameras take part in a scoring test.
struct ScoringCase {
  const char* name;
  std::vector<Camera> cameras;
  int firstVotingCamera;  // lowest camera that can report a score
};

void PrintTo(const ScoringCase& scoringCase, std::ostream* out) { *out << scoringCase.name; }

class GeometryDetector_Scoring : public GeometryDetector_StartUp,
                                 public ::testing::WithParamInterface<ScoringCase> {};

// Darts well inside the board. What the stages make of a tip is their business; the detector
// must report, for each dart, one score that is the reporting camera's own classification of
// its own tip, and keep every calibration record at its camera's position.
TEST_P(GeometryDetector_Scoring, EachDartIsScoredByTheReportingCamerasOwnRecord) {
  const std::vector<View> views = makeViews(GetParam().cameras);
  GeometryDetector detector(options());
  start(detector, views);
  const std::vector<DartboardCalibration>& records = detector.cameraCalibrations();
  ASSERT_EQ(records.size(), views.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].cameraIndex, static_cast<int>(i));
    EXPECT_EQ(records[i].ellipses.doublesValid, views[i].kind == Camera::BOARD) << "camera " << i;
  }
  feed(detector, frameSet(views, {}), 3);

  const std::vector<dart_model::Dart> round = {dartAt(0.0, 103.0), dartAt(90.0, 135.0),
                                               dartAt(234.0, 60.0)};
  std::vector<dart_model::Dart> onBoard;
  for (const dart_model::Dart& dart : round) {
    onBoard.push_back(dart);
    const std::vector<DetectorResult> results = handThenStill(detector, views, onBoard);
    const std::string truth = dartboard::scoreText(dart.targetMm, 0.0);
    ASSERT_EQ(results.size(), 1u) << "dart " << truth;
    const DetectorResult& result = results[0];
    ASSERT_NE(result.score, "MISS") << "dart " << truth << ": no camera could score it";
    ASSERT_GE(result.cameraIndex, GetParam().firstVotingCamera) << "dart " << truth;
    ASSERT_LT(result.cameraIndex, static_cast<int>(views.size()));
    EXPECT_EQ(result.score,
              score_processing::getScoreAtPoint(result.position, records[result.cameraIndex]))
        << "dart " << truth << " reported by camera " << result.cameraIndex;
    EXPECT_GT(result.confidence, 0.6f);
    const cv::Point2d tipTruth =
        camera_rig::projectBoardPoint(views[result.cameraIndex].model, dart.targetMm);
    std::printf("FIGURES %s %s: %s from camera %d, tip %.1f px from the truth\n", GetParam().name,
                truth.c_str(), result.score.c_str(), result.cameraIndex,
                cv::norm(cv::Point2d(result.position) - tipTruth));
  }
  const std::vector<DetectorResult> pulled = handThenStill(detector, views, {});
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_EQ(pulled[0].score, "END");
  EXPECT_EQ(pulled[0].cameraIndex, -1);
}

std::string caseName(const ::testing::TestParamInfo<ScoringCase>& info) { return info.param.name; }

// A camera that delivers no frames at all, or whose board is hidden, cannot vote: the score
// must then come from camera 1 or 2, classified with that camera's own record.
INSTANTIATE_TEST_SUITE_P(
    CameraSets, GeometryDetector_Scoring,
    ::testing::Values(
        ScoringCase{"AllThreeSeeTheBoard", {Camera::BOARD, Camera::BOARD, Camera::BOARD}, 0},
        ScoringCase{
            "FirstCameraSeesNoBoard", {Camera::HIDDEN_BOARD, Camera::BOARD, Camera::BOARD}, 1},
        ScoringCase{
            "FirstCameraDeliversNothing", {Camera::NO_FRAMES, Camera::BOARD, Camera::BOARD}, 1}),
    caseName);

// --- While running: recalibration and segment-20 points ---------------------------------

// The newest throw event's vote of one camera, "" when that camera did not vote.
std::string voteOfCamera(uint64_t& cursor, int camera) {
  std::string vote, text;
  while (event_feed::instance().next(cursor, text, 0)) {
    const nlohmann::json event = nlohmann::json::parse(text);
    if (event["type"] != "throw") continue;
    vote.clear();
    for (const nlohmann::json& entry : event["cameras"])
      if (entry["camera"] == camera) vote = entry["score"];
  }
  return vote;
}

// A camera knocked far (moved by 40,25 px and turned 3 degrees: beyond what registration lines
// up) is calibrated again from live frames once the board is clear: the refusals while darts are in
// and while it runs, the new record and reference, and the knocked camera's own vote is right
// again.
TEST_F(GeometryDetector_StartUp, RecalibrationReplacesAKnockedCamerasCalibration) {
  event_feed::instance().clear();
  const std::vector<View> views = makeViews({Camera::BOARD, Camera::BOARD, Camera::BOARD});
  GeometryDetector detector(options());
  start(detector, views);
  feed(detector, frameSet(views, {}), 3);
  std::string refusal;
  EXPECT_EQ(detector.recalibrationStatus()["state"], "idle");

  ASSERT_EQ(handThenStill(detector, views, {dartAt(90.0, 135.0)}).size(), 1u);
  EXPECT_FALSE(detector.requestRecalibration(false, refusal));
  EXPECT_EQ(refusal.rfind("darts are on the board: remove them first", 0), 0u) << refusal;
  ASSERT_EQ(handThenStill(detector, views, {}).size(), 1u);  // END

  std::vector<View> knocked = views;
  knocked[1].knock = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), 3.0, 1.0);
  knocked[1].knock.at<double>(0, 2) += 40.0;
  knocked[1].knock.at<double>(1, 2) += 25.0;
  feed(detector, frameSet(knocked, {}), 3);
  const cv::Point oldBull = detector.cameraCalibrations()[1].bullCenter;
  ASSERT_TRUE(detector.requestRecalibration(false, refusal)) << refusal;
  const nlohmann::json running = detector.recalibrationStatus();
  EXPECT_EQ(running["state"], "running");
  EXPECT_TRUE(running["startedAt"].is_number_integer());
  EXPECT_TRUE(running["endedAt"].is_null());
  EXPECT_FALSE(detector.requestRecalibration(true, refusal));
  EXPECT_EQ(refusal, "a calibration is already running");
  int refusedCamera = -1;
  EXPECT_FALSE(detector.changeSegment20Points({{0, std::nullopt}}, refusedCamera, refusal));

  std::vector<cv::VideoCapture> cameras = openCameras(knocked);
  uint64_t cursor = event_feed::instance().newestCursor();
  EXPECT_FALSE(detector.recalibrateIfRequested(cameras)) << "no END owed on a board judged clear";
  const nlohmann::json done = detector.recalibrationStatus();
  EXPECT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_GE(done["endedAt"].get<int64_t>(), done["startedAt"].get<int64_t>());
  ASSERT_EQ(done["cameras"].size(), 3u);
  for (const nlohmann::json& camera : done["cameras"]) {
    EXPECT_TRUE(camera["usable"].get<bool>()) << camera.dump();
    EXPECT_TRUE(camera.contains("hints") && camera.contains("orientation")) << camera.dump();
  }
  std::string text;
  ASSERT_TRUE(event_feed::instance().next(cursor, text, 0));
  const nlohmann::json event = nlohmann::json::parse(text);
  EXPECT_EQ(event["type"], "calibration");
  EXPECT_EQ(event["recalibration"]["state"], "succeeded");

  const cv::Point2d bull = camera_rig::projectBoardPoint(knocked[1].model, {0.0, 0.0});
  const cv::Matx23d knock = knocked[1].knock;
  const cv::Point2d trueBull(knock(0, 0) * bull.x + knock(0, 1) * bull.y + knock(0, 2),
                             knock(1, 0) * bull.x + knock(1, 1) * bull.y + knock(1, 2));
  const cv::Point newBull = detector.cameraCalibrations()[1].bullCenter;
  EXPECT_GT(cv::norm(cv::Point2d(oldBull) - trueBull), 20.0) << "the knock was not far";
  EXPECT_LT(cv::norm(cv::Point2d(newBull) - trueBull), 3.0);

  feed(detector, frameSet(knocked, {}), 3);
  cursor = event_feed::instance().newestCursor();
  for (const double angle : {90.0, 200.0}) {
    const dart_model::Dart dart = dartAt(angle, 135.0);
    ASSERT_EQ(handThenStill(detector, knocked, {dart}).size(), 1u);
    EXPECT_EQ(voteOfCamera(cursor, 1), dartboard::scoreText(dart.targetMm, 0.0));
    ASSERT_EQ(handThenStill(detector, knocked, {}).size(), 1u);  // END
  }
}

// Only a usable result replaces the calibration: a camera that is usable now but not in the new
// calibration (someone stands in front of it), or no frames at all, leave everything as it was.
// The user says the board is clear, so the dart the runtime sees does not refuse the requests,
// and once a recalibration succeeds the runtime reports the END it missed.
TEST_F(GeometryDetector_StartUp, FailedRecalibrationKeepsTheCalibrationAndSuccessOwesTheEnd) {
  const std::vector<View> views = makeViews({Camera::BOARD, Camera::BOARD});
  GeometryDetector detector(options());
  start(detector, views);
  feed(detector, frameSet(views, {}), 3);
  ASSERT_EQ(handThenStill(detector, views, {dartAt(90.0, 135.0)}).size(), 1u);
  const std::vector<DartboardCalibration> before = detector.cameraCalibrations();
  for (const auto& kinds : {std::vector<Camera>{Camera::BOARD, Camera::HIDDEN_BOARD},
                            std::vector<Camera>{Camera::NO_FRAMES, Camera::NO_FRAMES}}) {
    std::string refusal;
    ASSERT_TRUE(detector.requestRecalibration(true, refusal)) << refusal;
    std::vector<cv::VideoCapture> cameras = openCameras(makeViews(kinds));
    detector.recalibrateIfRequested(cameras);
    const nlohmann::json status = detector.recalibrationStatus();
    EXPECT_EQ(status["state"], "failed");
    const std::string reason = status["reason"];
    EXPECT_NE(reason.find(kinds[0] == Camera::BOARD ? "camera 1 is usable now"
                                                    : "no camera delivered frames"),
              std::string::npos)
        << reason;
    ASSERT_EQ(detector.cameraCalibrations().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(detector.cameraCalibrations()[i].bullCenter, before[i].bullCenter);
      EXPECT_TRUE(detector.cameraCalibrations()[i].ellipses.doublesValid);
    }
  }
  std::string refusal;
  ASSERT_TRUE(detector.requestRecalibration(true, refusal)) << refusal;
  std::vector<cv::VideoCapture> cameras = openCameras(views);
  const DetectorResult owed = detector.recalibrateIfRequested(cameras);
  EXPECT_EQ(detector.recalibrationStatus()["state"], "succeeded");
  ASSERT_TRUE(owed);
  EXPECT_EQ(owed.score, "END");
  EXPECT_EQ(owed.cameraIndex, -1);
  EXPECT_FLOAT_EQ(owed.confidence, 1.0f);
  // Clear now, a new dart is judged as the first on the board.
  const dart_model::Dart dart = dartAt(200.0, 135.0);
  const std::vector<DetectorResult> thrown = handThenStill(detector, views, {dart});
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].score, dartboard::scoreText(dart.targetMm, 0.0));
}

// The user's point decides segment 20 at once from the calibration in use, and dropping it gives
// the automatic decision back (from the orientation stage's own answer, not the point's).
TEST_F(GeometryDetector_StartUp, SegmentTwentyPointDecidesAgainAtOnceAndCanBeDropped) {
  const std::vector<View> views = makeViews({Camera::BOARD, Camera::BOARD});
  GeometryDetector detector(options());
  start(detector, views);
  // A point in the segment clockwise of 20 (where 1 is): the user says that one is 20.
  const cv::Point2f inOne(camera_rig::projectBoardPoint(
      views[0].model, dartboard::polarPoint(dartboard::kSegmentDegrees, 135.0)));
  const auto scoreThere = [&] {
    return score_processing::getScoreAtPoint(inOne, detector.cameraCalibrations()[0]);
  };
  ASSERT_EQ(scoreThere(), "S1");
  int refusedCamera = -1;
  std::string refusal;
  ASSERT_TRUE(detector.changeSegment20Points({{0, inOne}}, refusedCamera, refusal)) << refusal;
  EXPECT_EQ(scoreThere(), "S20");
  EXPECT_EQ(detector.segment20Points().at(0), inOne);

  const Segment20Changes offBoard = {{1, std::nullopt}, {0, cv::Point2f(1.0f, 1.0f)}};
  EXPECT_FALSE(detector.changeSegment20Points(offBoard, refusedCamera, refusal));
  EXPECT_EQ(refusedCamera, 0);
  EXPECT_NE(refusal.find("off camera 0's board"), std::string::npos) << refusal;
  EXPECT_FALSE(detector.changeSegment20Points({{2, inOne}}, refusedCamera, refusal));
  EXPECT_EQ(refusal, "there is no camera 2");
  EXPECT_EQ(scoreThere(), "S20") << "a refused change changed something";

  ASSERT_TRUE(detector.changeSegment20Points({{0, std::nullopt}}, refusedCamera, refusal));
  EXPECT_EQ(scoreThere(), "S1");
  EXPECT_TRUE(detector.segment20Points().empty());
}

}  // namespace
