// Checks what makes simulated scenes look like real ones: the realistic dart sets' colours and
// see-through flights, the frame's own noise, and cameras that drift by the amount asked.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/dart_model.h"
#include "sim/scene_writer.h"

namespace {

constexpr int kGrey = 100;  // the plain background the darts are drawn on

struct DartLook {
  int colourIndex;
  const char* what;
  std::vector<cv::Vec3b> flightColours;  // BGR colours a good share of the flights must show
  cv::Vec3b barrelColour;                // BGR colour of the barrel's light grip rings
};

// Pixels of the picture within 6 grey levels of a colour in every channel.
int pixelsNear(const cv::Mat& picture, const cv::Vec3b& colour) {
  cv::Mat near;
  cv::inRange(picture, cv::Scalar(colour[0] - 6, colour[1] - 6, colour[2] - 6),
              cv::Scalar(colour[0] + 6, colour[1] + 6, colour[2] + 6), near);
  return cv::countNonZero(near);
}

// The dart's pieces that lie wholly past (flights) or short of (point, barrel, shaft) a distance
// along its axis, drawn on grey.
cv::Mat drawPart(const camera_rig::CameraModel& camera, const dart_model::Dart& dart,
                 bool flights) {
  constexpr double kFlightsFromMm = 95.0;
  const cv::Vec3d axis = dart_model::dartAxis(dart);
  std::vector<dart_model::Piece> part;
  for (const dart_model::Piece& piece : dart_model::dartPieces(dart)) {
    bool past = true;
    for (const cv::Point3d& p : piece.points)
      past = past && cv::Vec3d(p.x - dart.targetMm.x, p.y - dart.targetMm.y, p.z).dot(axis) >=
                         kFlightsFromMm;
    if (past == flights) part.push_back(piece);
  }
  cv::Mat picture(camera.height, camera.width, CV_8UC3, cv::Scalar::all(kGrey));
  dart_model::drawPieces(picture, camera, part);
  return picture;
}

class RealisticSim_DartSet : public ::testing::TestWithParam<DartLook> {};

TEST_P(RealisticSim_DartSet, DrawsItsFlightAndBarrelColours) {
  const DartLook& look = GetParam();
  const camera_rig::CameraModel camera = camera_rig::makeCamera("standard", 0, 1280, 720, 0);
  const dart_model::Dart dart{{20.0, 40.0}, 10.0, 180.0, 20.0, look.colourIndex, "realistic"};
  const cv::Mat flights = drawPart(camera, dart, true);
  for (const cv::Vec3b& colour : look.flightColours)
    EXPECT_GE(pixelsNear(flights, colour), 150) << look.what << " flights lack " << colour;
  EXPECT_GE(pixelsNear(drawPart(camera, dart, false), look.barrelColour), 60)
      << look.what << " barrel lacks " << look.barrelColour;
  // Clear flights never hide what lies behind them: nothing of the flight's own white shows.
  if (std::string(look.what) == "clear")
    EXPECT_EQ(pixelsNear(flights, {232, 234, 236}), 0) << "a clear flight drawn opaque";
}

// Colours worked out by hand from the sets: red (40, 40, 196) and white (232, 234, 236)
// chequers, black (30, 30, 33); barrels silver (196, 196, 198), black (80, 80, 84), gold
// (92, 172, 212); a clear flight lets 75 % of the grey through: 0.25 x 232 + 0.75 x 100 = 133.
INSTANTIATE_TEST_SUITE_P(
    Sets, RealisticSim_DartSet,
    ::testing::Values(
        DartLook{0, "red-and-white", {{40, 40, 196}, {232, 234, 236}}, {196, 196, 198}},
        DartLook{1, "black", {{30, 30, 33}}, {80, 80, 84}},
        DartLook{2, "white", {{232, 234, 236}}, {92, 172, 212}},
        DartLook{3, "clear", {{133, 134, 134}}, {196, 196, 198}},
        DartLook{4, "black-and-white", {{30, 30, 33}, {232, 234, 236}}, {92, 172, 212}}));

TEST(RealisticSim_DartSet, UnknownStyleIsRefused) {
  dart_model::Dart dart{{0, 0}, 10.0, 180.0, 0.0, 0, "glitter"};
  EXPECT_THROW(dart_model::dartPieces(dart), std::invalid_argument);
}

// A small camera and a black scene with one bright disc, exposed without vignette or fixed noise.
struct DiscScene {
  camera_rig::CameraModel camera = camera_rig::makeCamera("standard", 0, 640, 360, 0);
  board_renderer::RenderOptions options;
  cv::Point2d disc{520.0, 90.0};
  cv::Mat scene = cv::Mat::zeros(360, 640, CV_8UC3);
  DiscScene() {
    options.supersample = 1;
    options.noiseSigma = 0.0;
    options.vignette = 0.0;
    cv::circle(scene, cv::Point(cvRound(disc.x * 16), cvRound(disc.y * 16)), 6 * 16,
               cv::Scalar::all(200), cv::FILLED, cv::LINE_AA, 4);
  }
};

cv::Point2d brightCentre(const cv::Mat& picture) {
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  const cv::Moments m = cv::moments(grey);
  return {m.m10 / m.m00, m.m01 / m.m00};
}

TEST(RealisticSim_Motion, PictureMovesAndTurnsByTheAmountAsked) {
  DiscScene s;
  const board_renderer::BoardRenderer renderer(s.camera, s.options);
  const board_renderer::FrameMotion motion{{2.5, -1.5}, 0.3};
  // Turned counter-clockwise on the screen about the frame centre, then shifted.
  const cv::Point2d centre(320.0, 180.0), arm = s.disc - centre;
  const double a = 0.3 * CV_PI / 180.0;
  const cv::Point2d expected = centre + motion.shiftPx +
                               cv::Point2d(std::cos(a) * arm.x + std::sin(a) * arm.y,
                                           -std::sin(a) * arm.x + std::cos(a) * arm.y);
  const cv::Point2d still = brightCentre(renderer.expose(s.scene));
  const cv::Point2d moved = brightCentre(renderer.expose(s.scene, motion));
  EXPECT_NEAR(cv::norm(still - s.disc), 0.0, 0.05);
  EXPECT_NEAR(moved.x, expected.x, 0.05);
  EXPECT_NEAR(moved.y, expected.y, 0.05);
}

TEST(RealisticSim_FrameNoise, EachFrameHasItsOwnNoiseAndTheSameFrameTheSame) {
  DiscScene s;
  s.options.frameNoiseSigma = 3.0;
  s.scene.setTo(cv::Scalar::all(120));
  const board_renderer::BoardRenderer renderer(s.camera, s.options);
  const cv::Mat first = renderer.expose(s.scene, {}, 1);
  cv::Mat difference;
  cv::absdiff(first, renderer.expose(s.scene, {}, 1), difference);
  EXPECT_EQ(cv::countNonZero(difference.reshape(1)), 0);
  cv::Mat a, b;
  first.convertTo(a, CV_32F);
  renderer.expose(s.scene, {}, 2).convertTo(b, CV_32F);
  const cv::Mat change = a - b;
  cv::Scalar mean, sigma;
  cv::meanStdDev(change.reshape(1), mean, sigma);
  // Two independent draws of sigma 3 differ by sigma 3 sqrt 2 (less a little for rounding).
  EXPECT_NEAR(sigma[0], 3.0 * std::sqrt(2.0), 0.3);
  EXPECT_NEAR(mean[0], 0.0, 0.05);
}

TEST(RealisticSim_Drift, EveryCameraCreepsSmoothlyWithinTheAskedStepPerRound) {
  scene_writer::SceneOptions options;
  options.rounds = 6;
  options.drift = {3.0, 0.2};
  const scene_writer::Timeline timeline = scene_writer::buildTimeline(options);
  std::vector<int> roundEnds;
  for (const scene_writer::ThrowEvent& event : timeline.events)
    if (event.takeout) roundEnds.push_back(event.settledFrame + options.stillFrames - 1);
  ASSERT_EQ(roundEnds.size(), 6u);
  for (int camera = 0; camera < scene_writer::kPresetCameras; ++camera) {
    board_renderer::FrameMotion before;  // where the camera stood when the scene began
    double largestStep = 0.0;
    for (size_t f = 0; f < timeline.frames.size(); ++f) {
      const board_renderer::FrameMotion& now = timeline.frames[f].drift[camera];
      largestStep = std::max(largestStep, cv::norm(now.shiftPx - before.shiftPx));
      EXPECT_LE(cv::norm(now.shiftPx), 6.0 + 1e-9) << "camera " << camera << " frame " << f;
      before = now;
    }
    EXPECT_LT(largestStep, 0.01) << "drift glides, it does not jump";
    board_renderer::FrameMotion stop;
    for (int end : roundEnds) {
      const board_renderer::FrameMotion& next = timeline.frames[end].drift[camera];
      const double step = cv::norm(next.shiftPx - stop.shiftPx);
      EXPECT_GE(step, 0.75 - 1e-9) << "camera " << camera;
      EXPECT_LE(step, 3.0 + 1e-9) << "camera " << camera;
      EXPECT_LE(std::abs(next.turnDeg - stop.turnDeg), 0.2 + 1e-9) << "camera " << camera;
      stop = next;
    }
  }
  // The cameras drift each their own way.
  const auto& last = timeline.frames.back().drift;
  EXPECT_GT(cv::norm(last[0].shiftPx - last[1].shiftPx), 0.1);
}

struct DriftText {
  const char* text;
  bool valid;
  double shiftPx, turnDeg;
};

class RealisticSim_DriftText : public ::testing::TestWithParam<DriftText> {};

TEST_P(RealisticSim_DriftText, ReadsShiftAndTurnOrRefuses) {
  const DriftText& c = GetParam();
  scene_writer::Drift drift;
  std::string error;
  ASSERT_EQ(scene_writer::parseDrift(c.text, drift, error), c.valid) << c.text;
  if (!c.valid) {
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    return;
  }
  EXPECT_DOUBLE_EQ(drift.shiftPx, c.shiftPx);
  EXPECT_DOUBLE_EQ(drift.turnDeg, c.turnDeg);
}

INSTANTIATE_TEST_SUITE_P(Texts, RealisticSim_DriftText,
                         ::testing::Values(DriftText{"3", true, 3, 0}, DriftText{"4,0.3", true, 4, 0.3},
                                           DriftText{"-1", false}, DriftText{"3,5", false},
                                           DriftText{"3,0.3,1", false}, DriftText{"x", false}));

}  // namespace
