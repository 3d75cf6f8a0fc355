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

#include "detector/calibration_cache.h"
#include "detector/geometry_detector.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "runtime/score_processing.h"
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
};

std::vector<View> makeViews(const std::vector<Camera>& kinds) {
  std::vector<View> views;
  for (size_t i = 0; i < kinds.size(); ++i) {
    views.push_back(
        {camera_rig::makeCamera("standard", static_cast<int>(i), kWidth, kHeight, 0.0), kinds[i]});
  }
  return views;
}

// What the camera records: the board (or a bare wall hiding it) with the darts in front.
cv::Mat picture(const View& view, const std::vector<dart_model::Dart>& darts) {
  if (view.kind == Camera::NO_FRAMES) return cv::Mat();
  if (view.kind == Camera::BOARD) {
    return board_renderer::renderBoard(view.model, board_renderer::RenderOptions(), darts);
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

dart_model::Dart dartAt(double clockwiseDeg, double radiusMm) {
  dart_model::Dart dart;
  dart.targetMm = board_model::polarPoint(clockwiseDeg, radiusMm);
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
  // without frames is a capture that never opened.
  std::vector<cv::VideoCapture> openCameras(const std::vector<View>& views) {
    std::vector<cv::VideoCapture> cameras(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      const cv::Mat empty = picture(views[i], {});
      if (empty.empty()) continue;
      const std::string first = "cam" + std::to_string(i) + "_00.png";
      cv::imwrite(first, empty);
      for (int k = 1; k < 30; ++k) {
        fs::create_hard_link(first, "cam" + std::to_string(i) + "_" + (k < 10 ? "0" : "") +
                                        std::to_string(k) + ".png");
      }
      cameras[i].open("cam" + std::to_string(i) + "_%02d.png", cv::CAP_IMAGES);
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
  GeometryDetector idle(false, kWidth, kHeight, 15);
  EXPECT_FALSE(idle.isInitialized());
  EXPECT_FALSE(idle.process({}));

  const std::vector<View> views =
      makeViews({Camera::HIDDEN_BOARD, Camera::HIDDEN_BOARD, Camera::HIDDEN_BOARD});
  GeometryDetector detector(false, kWidth, kHeight, 15);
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
  GeometryDetector detector(false, kWidth, kHeight, 15);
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
  GeometryDetector detector(false, kWidth, kHeight, 15);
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
  GeometryDetector detector(false, kWidth, kHeight, 15);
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
  EXPECT_EQ(thrown[0].score, board_model::scoreText(dart.targetMm, 0.0));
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
  GeometryDetector detector(false, kWidth, kHeight, 15);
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
    const std::string truth = board_model::scoreText(dart.targetMm, 0.0);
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

}  // namespace
