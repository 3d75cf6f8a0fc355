// Writes one small scene and checks it as the runtime would read it: seeks, motion ratios,
// stillness after compression, takeouts and the ground truth in truth.json.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "sim/board_model.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "sim/scene_writer.h"

namespace {

// Renders one 320x180, three-camera scene into a temporary directory once for the whole suite,
// then tests the videos, stills and truth.json against a timeline rebuilt from the same options.
// The fixture decodes each video from its first timeline frame on and keeps one change ratio per
// frame, so the tests look up motion by timeline frame number. Tests that reopen a video count in
// file frames instead and must add that camera's lead-in. The last tests write further scenes of
// their own, to compare smaller rigs with the shared scene and to see impossible options refused.
constexpr int kFps = 15;
// Both limits are shares of the picture. At 320x180, 57600 pixels, a spike needs more than 4608
// changed pixels, and a quiet frame may have at most 57.
constexpr double kSpike = 0.08;
constexpr double kQuiet = 0.001;

// Share of pixels that changed between two frames, measured as the motion stage does: grey,
// 5x5 Gaussian blur with sigma 10, absolute difference above 10, 4x4 closing.
double changedRatio(const cv::Mat& previous, const cv::Mat& current) {
  // The conversions write into fresh matrices, so the in-place blurs below leave the caller's
  // frames untouched.
  cv::Mat a, b, diff;
  cv::cvtColor(previous, a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(current, b, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(a, a, cv::Size(5, 5), 10, 10);
  cv::GaussianBlur(b, b, cv::Size(5, 5), 10, 10);
  cv::absdiff(a, b, diff);
  cv::threshold(diff, diff, 10, 255, cv::THRESH_BINARY);
  // Closing fills small gaps between changed pixels, so a thin or broken shape counts as one solid
  // area.
  cv::morphologyEx(diff, diff, cv::MORPH_CLOSE,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(4, 4)));
  return static_cast<double>(cv::countNonZero(diff)) / diff.total();
}

// Holds the scene shared by the suite's tests. Writing and decoding are done once, and the tests
// only read the result.
class SceneSim_Scene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the directory name keeps test processes running at the same time out of
    // each other's files.
    options_ = new scene_writer::SceneOptions();
    options_->outDir = (std::filesystem::temp_directory_path() /
                        ("veltrax_scene_test_" + std::to_string(getpid())))
                           .string();
    options_->width = 320;
    options_->height = 180;
    options_->fps = kFps;
    options_->seed = 7;
    options_->rotationDeg = 36;
    options_->preset = "mixed";
    written_ = scene_writer::writeScene(*options_);
    // The timeline is built a second time rather than handed back by writeScene, so the tests rely
    // on equal options, seed included, giving equal events and frames.
    timeline_ = new scene_writer::Timeline(scene_writer::buildTimeline(*options_));
    // After a failed write ratios_ and firstFrames_ stay null, which is why each test of this
    // fixture asserts written_ before it touches them.
    if (written_) decodeAll();
  }

  static void TearDownTestSuite() {
    // Needs options_ for the path, so it comes before the deletes.
    std::filesystem::remove_all(options_->outDir);
    delete options_;
    delete timeline_;
    delete ratios_;
    delete firstFrames_;
  }

  // Reads the three videos in lockstep after the runtime's seeks; keeps per-frame ratios.
  static void decodeAll() {
    ratios_ = new std::vector<std::vector<double>>(3);
    firstFrames_ = new std::vector<cv::Mat>(3);
    for (int i = 0; i < 3; ++i) {
      cv::VideoCapture capture(path("cam" + std::to_string(i) + ".mp4"));
      double fps = capture.get(cv::CAP_PROP_FPS);
      // The cast cuts the fraction off. At 15 fps the cameras seek to frames 45, 42 (from 42.3)
      // and 39 (from 39.6), and the differing starts make up for the differing lead-ins.
      capture.set(cv::CAP_PROP_POS_FRAMES, static_cast<int>(fps * (3.0 - 0.18 * i)));
      cv::Mat previous, frame;
      (*ratios_)[i].push_back(0.0);
      // This frame is timeline frame 0. It has no predecessor, so the 0.0 pushed above stands in
      // for its ratio and keeps index and timeline frame equal.
      capture.read(previous);
      (*firstFrames_)[i] = previous.clone();
      while (capture.read(frame)) {
        (*ratios_)[i].push_back(changedRatio(previous, frame));
        // The clone is needed because a plain assignment shares pixel memory, and the next read
        // could then overwrite both frames and make every ratio zero.
        previous = frame.clone();
      }
    }
  }

  // Returns void because the ASSERT macros inside it leave the function with a bare return.
  static void checkTruth();

  static std::string path(const std::string& name) {
    return (std::filesystem::path(options_->outDir) / name).string();
  }

  // Owned by the suite: allocated in SetUpTestSuite or decodeAll, freed in TearDownTestSuite.
  static scene_writer::SceneOptions* options_;
  static scene_writer::Timeline* timeline_;
  // Indexed by camera, then timeline frame. Entry f is the change from frame f - 1 to frame f.
  static std::vector<std::vector<double>>* ratios_;
  static std::vector<cv::Mat>* firstFrames_;
  static bool written_;
};

scene_writer::SceneOptions* SceneSim_Scene::options_ = nullptr;
scene_writer::Timeline* SceneSim_Scene::timeline_ = nullptr;
std::vector<std::vector<double>>* SceneSim_Scene::ratios_ = nullptr;
std::vector<cv::Mat>* SceneSim_Scene::firstFrames_ = nullptr;
bool SceneSim_Scene::written_ = false;

TEST_F(SceneSim_Scene, WritesThreeVideosStillsAndTruth) {
  ASSERT_TRUE(written_);
  for (int i = 0; i < 3; ++i) {
    cv::VideoCapture capture(path("cam" + std::to_string(i) + ".mp4"));
    ASSERT_TRUE(capture.isOpened());
    EXPECT_DOUBLE_EQ(capture.get(cv::CAP_PROP_FPS), kFps);
    // The file holds the camera's lead-in followed by the whole timeline, so the files differ in
    // length only by their lead-ins.
    EXPECT_EQ(static_cast<size_t>(capture.get(cv::CAP_PROP_FRAME_COUNT)),
              scene_writer::leadInFrames(i, kFps) + timeline_->frames.size());
    cv::Mat still = cv::imread(path("empty_cam" + std::to_string(i) + ".png"));
    // Stops here on a missing or wrongly sized still, since the comparison below needs two
    // pictures of equal size.
    ASSERT_EQ(still.size(), cv::Size(320, 180));
    // The runtime's seek lands on the first timeline frame: the empty board.
    EXPECT_LE(changedRatio(still, (*firstFrames_)[i]), kQuiet) << "camera " << i;
  }
  checkTruth();
}

TEST_F(SceneSim_Scene, ImpactsSpikeAllCamerasTogetherThenTheBoardStaysStill) {
  ASSERT_TRUE(written_);
  int darts = 0;
  for (const scene_writer::ThrowEvent& event : timeline_->events) {
    if (event.takeout) continue;
    ++darts;
    for (int i = 0; i < 3; ++i) {
      // The impact frame is the first one showing the dart's arrival, so the jump from the frame
      // before it must already exceed the spike limit.
      EXPECT_GT((*ratios_)[i][event.frame], kSpike) << "camera " << i << " frame " << event.frame;
      // Nothing moves in the frame before the impact, so all cameras start together.
      EXPECT_LE((*ratios_)[i][event.frame - 1], kQuiet) << "camera " << i;
    }
  }
  EXPECT_EQ(darts, 3);
  // At least 150 perfectly still frames follow every dart and every takeout.
  for (const scene_writer::ThrowEvent& event : timeline_->events) {
    // Counting starts one past the settled frame, whose own ratio may still contain the last
    // movement. If a dart settles at 100 and the next motion shows at 250, frames 100 to 249 are
    // alike and the difference is 150.
    int stillEnd = event.settledFrame + 1;
    size_t frames = (*ratios_)[0].size();
    // The largest of the three ratios decides, so movement in a single camera ends the still
    // stretch.
    while (stillEnd < static_cast<int>(frames) &&
           std::max({(*ratios_)[0][stillEnd], (*ratios_)[1][stillEnd], (*ratios_)[2][stillEnd]}) <=
               kQuiet)
      ++stillEnd;
    EXPECT_GE(stillEnd - event.settledFrame, 150) << event.score << " at " << event.frame;
  }
  // The takeout moves enough in two cameras to start an event, and clears the board.
  const scene_writer::ThrowEvent& takeout = timeline_->events.back();
  ASSERT_TRUE(takeout.takeout);
  int spiked = 0;
  for (int i = 0; i < 3; ++i) {
    double strongest = 0;
    // The search begins where the third dart's guaranteed still stretch ends, so that dart's own
    // impact cannot be taken for takeout motion.
    for (int f = timeline_->events[2].settledFrame + 150; f < takeout.settledFrame; ++f)
      strongest = std::max(strongest, (*ratios_)[i][f]);
    spiked += strongest > kSpike;
  }
  EXPECT_GE(spiked, 2);
  // After the takeout each camera shows the empty board again.
  for (int i = 0; i < 3; ++i) {
    cv::VideoCapture capture(path("cam" + std::to_string(i) + ".mp4"));
    // Positions here are file frames, hence the added lead-in. Ten frames past settling lies well
    // inside the still stretch checked above.
    capture.set(cv::CAP_PROP_POS_FRAMES,
                scene_writer::leadInFrames(i, kFps) + takeout.settledFrame + 10);
    cv::Mat frame;
    ASSERT_TRUE(capture.read(frame));
    EXPECT_LE(changedRatio((*firstFrames_)[i], frame), kQuiet) << "camera " << i;
  }
}

// truth.json names each camera's bull and wires, and each dart's score, tip pixels and frames.
void SceneSim_Scene::checkTruth() {
  // Expected values are recomputed through the camera model and scoring functions, so the file is
  // checked against the geometry and not against the writer's own numbers.
  std::ifstream file(path("truth.json"));
  nlohmann::json truth = nlohmann::json::parse(file);
  ASSERT_EQ(truth["cameras"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& camera = truth["cameras"][i];
    EXPECT_EQ(camera["wires"].size(), 20u);
    EXPECT_EQ(camera["leadInFrames"], scene_writer::leadInFrames(i, kFps));
    // Preset, size and rotation must repeat those in SetUpTestSuite, otherwise the model describes
    // another camera than the one filmed.
    camera_rig::CameraModel model = camera_rig::makeCamera("mixed", i, 320, 180, 36);
    cv::Point2d bull = ground_truth::bullPixel(model);
    EXPECT_NEAR(camera["bull"][0].get<double>(), bull.x, 1e-6);
    EXPECT_NEAR(camera["bull"][1].get<double>(), bull.y, 1e-6);
  }
  const nlohmann::json& throws = truth["throws"];
  // Three darts and the closing takeout, which is scored END.
  ASSERT_EQ(throws.size(), 4u);
  EXPECT_EQ(throws[3]["score"], "END");
  for (int k = 0; k < 3; ++k) {
    const nlohmann::json& t = throws[k];
    // The board position is the one input for both checks below: the score comes from it at 36
    // degrees of rotation, and the tips from projecting it into each camera.
    cv::Point2d board(t["boardMm"][0].get<double>(), t["boardMm"][1].get<double>());
    EXPECT_EQ(t["score"], dartboard::scoreText(board, 36));
    EXPECT_EQ(t["frame"], timeline_->events[k].frame);
    for (int i = 0; i < 3; ++i) {
      // "frame" counts on the common timeline, "fileFrames" within each camera's video.
      EXPECT_EQ(t["fileFrames"][i], scene_writer::leadInFrames(i, kFps) + t["frame"].get<int>());
      cv::Point2d tip(t["tips"][i][0].get<double>(), t["tips"][i][1].get<double>());
      camera_rig::CameraModel model = camera_rig::makeCamera("mixed", i, 320, 180, 36);
      cv::Point2d expected = camera_rig::projectBoardPoint(model, board);
      EXPECT_NEAR(tip.x, expected.x, 1e-6);
      EXPECT_NEAR(tip.y, expected.y, 1e-6);
    }
  }
}

TEST_F(SceneSim_Scene, DecodedFramesShowEachNewDartAtItsTruthTip) {
  ASSERT_TRUE(written_);
  for (int i = 0; i < 3; ++i) {
    cv::VideoCapture capture(path("cam" + std::to_string(i) + ".mp4"));
    camera_rig::CameraModel model = camera_rig::makeCamera("mixed", i, 320, 180, 36);
    int lead = scene_writer::leadInFrames(i, kFps);
    for (int k = 0; k < 3; ++k) {
      const scene_writer::ThrowEvent& event = timeline_->events[k];
      cv::Mat before, after;
      // The last frame before the impact still lacks this dart but shows the earlier ones, so the
      // difference isolates the new dart.
      capture.set(cv::CAP_PROP_POS_FRAMES, lead + event.frame - 1);
      capture.read(before);
      // Five frames after settling the dart is at rest and the next event is still far off.
      capture.set(cv::CAP_PROP_POS_FRAMES, lead + event.settledFrame + 5);
      capture.read(after);
      cv::Point2d tip = camera_rig::projectBoardPoint(model, event.dart.targetMm);
      // At this small size the steel point is about one pixel wide: look 2 pixels around.
      cv::Rect around(cv::Point(cvRound(tip.x) - 2, cvRound(tip.y) - 2), cv::Size(5, 5));
      cv::Mat change;
      cv::absdiff(after(around), before(around), change);
      double strongest = 0;
      // Reshaping to one channel makes the maximum run over blue, green and red alike, so a change
      // in one colour is enough.
      cv::minMaxLoc(change.reshape(1), nullptr, &strongest);
      EXPECT_GT(strongest, 20) << "camera " << i << " dart " << k;
    }
  }
}

// Binary mode and stream buffer iterators keep every byte, whitespace included, as a byte-for-byte
// comparison needs.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three-camera truth cut down to the first `cameras` cameras.
nlohmann::json firstCamerasOf(nlohmann::json truth, size_t cameras) {
  // The truth was taken by value, so trimming leaves the caller's document whole.
  truth["cameras"].erase(truth["cameras"].begin() + cameras, truth["cameras"].end());
  for (nlohmann::json& event : truth["throws"]) {
    for (const char* perCamera : {"tips", "fileFrames"}) {
      // Indexing a missing key would insert a null entry and spoil the later equality check, so
      // events without these lists are passed over.
      if (!event.contains(perCamera)) continue;
      nlohmann::json& list = event[perCamera];
      list.erase(list.begin() + cameras, list.end());
    }
  }
  return truth;
}

// A smaller rig's scene is the full scene without the last cameras: the same files, byte for
// byte, so that measurements with one or two cameras may take them from a three-camera scene.
TEST_F(SceneSim_Scene, FewerCamerasWriteTheFirstCamerasOfTheFullScene) {
  ASSERT_TRUE(written_);
  for (int cameras : {1, 2}) {
    SCOPED_TRACE(std::to_string(cameras) + " cameras");
    // Copying the options keeps seed, size and preset, so the camera count and the directory are
    // the only differences.
    scene_writer::SceneOptions fewer = *options_;
    fewer.cameras = cameras;
    // A directory of its own, since writing into the shared one would replace the files the other
    // tests read.
    fewer.outDir = options_->outDir + "_" + std::to_string(cameras);
    ASSERT_TRUE(scene_writer::writeScene(fewer));
    for (int i = 0; i < 3; ++i) {
      const std::string video = "cam" + std::to_string(i) + ".mp4";
      const std::string still = "empty_cam" + std::to_string(i) + ".png";
      const std::filesystem::path dir(fewer.outDir);
      // Checks both ways: with two cameras, cam0 and cam1 must exist and cam2 must not.
      EXPECT_EQ(std::filesystem::exists(dir / video), i < cameras) << video;
      EXPECT_EQ(std::filesystem::exists(dir / still), i < cameras) << still;
      if (i < cameras) EXPECT_EQ(fileBytes((dir / video).string()), fileBytes(path(video)));
    }
    std::ifstream fullFile(path("truth.json"));
    std::ifstream fewerFile((std::filesystem::path(fewer.outDir) / "truth.json").string());
    EXPECT_EQ(nlohmann::json::parse(fewerFile),
              firstCamerasOf(nlohmann::json::parse(fullFile), cameras));
    std::filesystem::remove_all(fewer.outDir);
  }
}

TEST(SceneSim_Options, RigSizeAndExposureCameraMustExist) {
  scene_writer::SceneOptions options;
  options.outDir = (std::filesystem::temp_directory_path() /
                    ("veltrax_scene_refused_" + std::to_string(getpid())))
                       .string();
  options.width = 64;
  options.height = 64;
  for (int cameras : {0, 4}) {
    options.cameras = cameras;
    EXPECT_FALSE(scene_writer::writeScene(options)) << cameras << " cameras";
  }
  options.cameras = 2;
  std::string error;
  // Parsing is not told the number of cameras, so it accepts cam2. With two cameras only cam0 and
  // cam1 exist, and the refusal has to come from writeScene.
  ASSERT_TRUE(scene_writer::parseLightChanges("exposure:-20:cam2", options.light, error)) << error;
  EXPECT_FALSE(scene_writer::writeScene(options));
  std::filesystem::remove_all(options.outDir);
}

}  // namespace
