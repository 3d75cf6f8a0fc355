// Checks the board simulator's geometry, cameras, ground truth and rendered colours.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

TEST(BoardSim_Model, WireDistanceIsSmallOnWiresAndLargeInsideSegments) {
  // On the wire between 20 and 1 (9 degrees clockwise from the top) and on the treble ring.
  EXPECT_LT(board_model::distanceToNearestWire(dartboard::polarPoint(9, 60), 0), 1e-9);
  EXPECT_NEAR(board_model::distanceToNearestWire({0, 100}, 0), 1.0, 1e-9);
  // Middle of single 20 at 60 mm: 60 sin 9deg = 9.39 mm from either wire.
  EXPECT_NEAR(board_model::distanceToNearestWire({0, 60}, 0), 60 * std::sin(CV_PI / 20), 1e-6);
}

class BoardSim_Preset : public ::testing::TestWithParam<std::string> {};

TEST_P(BoardSim_Preset, CamerasSitOffAxisAndSeeTheWholeBoardInsideTheWindow) {
  for (int k = 0; k < 3; ++k) {
    camera_rig::CameraModel camera = camera_rig::makeCamera(GetParam(), k, 1280, 720, 0);
    cv::Point3d p = camera.position;
    double offAxis = std::acos(p.z / std::sqrt(p.dot(p))) * 180.0 / CV_PI;
    EXPECT_GE(offAxis, 30.0 - 1e-9);
    EXPECT_LE(offAxis, 50.0 + 1e-9);
    // The bull lies on the optical axis, so it lands in the frame centre.
    cv::Point2d bull = ground_truth::bullPixel(camera);
    EXPECT_NEAR(bull.x, 640.0, 1e-6);
    EXPECT_NEAR(bull.y, 360.0, 1e-6);
    double farthest = 0;
    for (int a = 0; a < 360; a += 5) {
      cv::Point2d px = camera_rig::projectBoardPoint(
          camera, dartboard::polarPoint(a, board_model::kNumberRingRadius));
      farthest = std::max(farthest, std::hypot((px.x - 640) / 486.0, (px.y - 360) / 316.0));
    }
    EXPECT_LT(farthest, 1.0) << "camera " << k;
    EXPECT_GT(farthest, 0.8) << "camera " << k << " leaves the board too small";
  }
}

INSTANTIATE_TEST_SUITE_P(AllPresets, BoardSim_Preset,
                         ::testing::ValuesIn(camera_rig::presetNames()));

TEST(BoardSim_CameraRig, RejectsUnknownPresetAndCameraIndex) {
  EXPECT_THROW(camera_rig::makeCamera("nowhere", 0, 640, 360, 0), std::invalid_argument);
  EXPECT_THROW(camera_rig::makeCamera("standard", 3, 640, 360, 0), std::invalid_argument);
}

TEST(BoardSim_CameraRig, HomographyAgreesWithFullProjection) {
  camera_rig::CameraModel camera = camera_rig::makeCamera("mixed", 1, 800, 600, 36, 180);
  cv::Point2d a = camera_rig::projectBoardPoint(camera, {40, -120});
  cv::Point2d b = camera_rig::projectPoint(camera, {40, -120, 0});
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
}

TEST(BoardSim_CameraRig, RollOfHalfATurnPutsTheTopOfTheBoardAtTheBottom) {
  camera_rig::CameraModel upright = camera_rig::makeCamera("standard", 1, 640, 360, 0);
  camera_rig::CameraModel flipped = camera_rig::makeCamera("standard", 1, 640, 360, 0, 180);
  EXPECT_LT(camera_rig::projectBoardPoint(upright, {0, 170}).y, 180);
  EXPECT_GT(camera_rig::projectBoardPoint(flipped, {0, 170}).y, 180);
}

// Shared small rendering for the colour checks.
struct View {
  camera_rig::CameraModel camera;
  cv::Mat picture;
};

View renderView(int cameraIndex, double rotation) {
  View view;
  view.camera = camera_rig::makeCamera("standard", cameraIndex, 640, 360, rotation);
  board_renderer::RenderOptions options;
  options.noiseSigma = 0;
  view.picture = board_renderer::renderBoard(view.camera, options);
  return view;
}

// Colour class of a pixel: 'R' red, 'G' green, 'K' black, 'C' cream, '?' otherwise.
char colourClass(const cv::Vec3b& bgr) {
  int b = bgr[0], g = bgr[1], r = bgr[2];
  if (r > 110 && r > 2 * g && r > 2 * b) return 'R';
  if (g > 80 && g > b + 30 && g > r + 40) return 'G';
  if (r < 70 && g < 70 && b < 70) return 'K';
  if (r > 150 && g > 140 && b > 120 && r >= b) return 'C';
  return '?';
}

char colourAt(const View& view, const cv::Point2d& boardMm) {
  cv::Point2d px = camera_rig::projectBoardPoint(view.camera, boardMm);
  return colourClass(view.picture.at<cv::Vec3b>(cvRound(px.y), cvRound(px.x)));
}

// Expected colour of a board point from its score text: rings alternate with the segment.
char expectedColour(const cv::Point2d& boardMm, double rotation) {
  std::string score = dartboard::scoreText(boardMm, rotation);
  if (score == "BULL") return 'R';
  if (score == "OUTER") return 'G';
  bool dark = dartboard::segmentIndexAt(boardMm, rotation) % 2 == 0;
  if (score[0] == 'S') return dark ? 'K' : 'C';
  return dark ? 'R' : 'G';
}

// Bright printed pixels within 8 mm of a board point.
int inkAround(const View& view, const cv::Point2d& boardMm) {
  int ink = 0;
  for (double dx = -8; dx <= 8; dx += 0.5)
    for (double dy = -8; dy <= 8; dy += 0.5) {
      cv::Point2d px = camera_rig::projectBoardPoint(view.camera, boardMm + cv::Point2d(dx, dy));
      cv::Vec3b c = view.picture.at<cv::Vec3b>(cvRound(px.y), cvRound(px.x));
      if (c[0] > 170 && c[1] > 170 && c[2] > 170) ++ink;
    }
  return ink;
}

class BoardSim_RenderedColour : public ::testing::TestWithParam<std::pair<int, double>> {};

TEST_P(BoardSim_RenderedColour, EveryRingOfEverySegmentShowsItsColour) {
  View view = renderView(GetParam().first, GetParam().second);
  ASSERT_EQ(view.picture.type(), CV_8UC3);
  ASSERT_EQ(view.picture.size(), cv::Size(640, 360));
  for (int s = 0; s < 20; ++s) {
    for (double radius : {60.0, 103.0, 135.0, 166.0}) {
      cv::Point2d p = dartboard::polarPoint(s * 18.0, radius);
      EXPECT_EQ(colourAt(view, p), expectedColour(p, GetParam().second))
          << "segment slot " << s << " radius " << radius;
    }
  }
  EXPECT_EQ(colourAt(view, {0, 0}), 'R');
  EXPECT_EQ(colourAt(view, {0, 11}), 'G');
  double rotation = GetParam().second;
  for (int s = 0; s < 20; ++s) {
    // Between two numbers the ring is black; over each number there is white ink.
    EXPECT_EQ(colourAt(view, dartboard::polarPoint(9 + s * 18 + rotation, 201)), 'K');
    EXPECT_GT(inkAround(view, dartboard::polarPoint(s * 18 + rotation, 201)), 0) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(CamerasAndRotations, BoardSim_RenderedColour,
                         ::testing::Values(std::make_pair(0, 0.0), std::make_pair(1, 0.0),
                                           std::make_pair(2, 0.0), std::make_pair(1, 54.0)));

TEST(BoardSim_GroundTruth, WireEndsSitOnTheOuterDoubleRingAtSegmentBoundaries) {
  View view = renderView(2, 0);
  std::vector<cv::Point2d> ends = ground_truth::wireOuterEnds(view.camera);
  ASSERT_EQ(ends.size(), 20u);
  cv::RotatedRect ellipse = ground_truth::outerDoubleEllipse(view.camera);
  for (int k = 0; k < 20; ++k) {
    // Just inside the wire end: double ring colours of the two segments either side differ.
    double angle = dartboard::wireAngleDeg(k, 0);
    char before = colourAt(view, dartboard::polarPoint(angle - 4, 166));
    char after = colourAt(view, dartboard::polarPoint(angle + 4, 166));
    EXPECT_NE(before, after) << "wire " << k;
    // The point lies on the fitted ellipse: normalised radius 1.
    cv::Point2d d = ends[k] - cv::Point2d(ellipse.center);
    double t = ellipse.angle * CV_PI / 180.0;
    double u = d.x * std::cos(t) + d.y * std::sin(t);
    double v = -d.x * std::sin(t) + d.y * std::cos(t);
    EXPECT_NEAR(std::hypot(u / (0.5 * ellipse.size.width), v / (0.5 * ellipse.size.height)), 1.0,
                0.01);
  }
  // Wire 0 starts segment 20: the double just clockwise of it is red (20 is a dark segment).
  EXPECT_EQ(colourAt(view, dartboard::polarPoint(dartboard::wireAngleDeg(0, 0) + 4, 166)), 'R');
  int wire0 = -1;
  std::vector<cv::Point2f> sorted = ground_truth::wireOuterEndsByPictureAngle(view.camera, &wire0);
  ASSERT_EQ(sorted.size(), 20u);
  EXPECT_NEAR(sorted[wire0].x, ends[0].x, 1e-3);
}

}  // namespace
