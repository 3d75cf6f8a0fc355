// Checks the realistic rigs: the lens model, the framing each rig claims, that ground truth
// lands on the rendered board through lens and board style, and that plain renders keep.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "sim/rig_presets.h"

namespace {

TEST(RigSim_Lens, DistortsByTheRadialTermAndUndistortsBack) {
  // Unit radius 100 px about (200, 100): r_u 0.5 -> 0.5 (1 - 0.2 * 0.25) = 0.475.
  camera_rig::LensDistortion lens{-0.2, {200, 100}, 100};
  cv::Point2d seen = camera_rig::distortPixel(lens, {250, 100});
  EXPECT_NEAR(seen.x, 247.5, 1e-9);
  EXPECT_NEAR(seen.y, 100.0, 1e-9);
  for (cv::Point2d pinhole :
       {cv::Point2d(250, 100), cv::Point2d(120, 170), cv::Point2d(200, 100)}) {
    cv::Point2d back;
    ASSERT_TRUE(camera_rig::undistortPixel(lens, camera_rig::distortPixel(lens, pinhole), &back));
    EXPECT_NEAR(back.x, pinhole.x, 1e-6);
    EXPECT_NEAR(back.y, pinhole.y, 1e-6);
  }
  // Beyond the fold, r_d > 2 / (3 sqrt(0.6)) = 0.861, barrel distortion shows nothing.
  cv::Point2d unused;
  EXPECT_FALSE(camera_rig::undistortPixel(lens, {290, 100}, &unused));
}

TEST(RigSim_Lens, SupersampledCameraSeesTheSamePointsScaled) {
  camera_rig::CameraModel camera = camera_rig::makeCamera("webcam-upside-down", 2, 640, 360, 18);
  camera_rig::CameraModel scaled = camera_rig::scaledCamera(camera, 3);
  for (cv::Point2d mm : {cv::Point2d(0, 0), cv::Point2d(-150, 90), cv::Point2d(120, -160)}) {
    cv::Point2d p = camera_rig::projectBoardPoint(camera, mm);
    cv::Point2d q = camera_rig::projectBoardPoint(scaled, mm);
    EXPECT_NEAR(q.x, 3 * p.x + 1, 1e-6);
    EXPECT_NEAR(q.y, 3 * p.y + 1, 1e-6);
  }
}

// Vertical extent of the outer double ring and the share of the number ring outside the frame.
struct Framing {
  double heightShare;  // outer double ring's height / frame height
  cv::Point2d offset;  // bull from the frame centre, fractions of width and height
  double numbersCut;   // share of the number ring's outer edge outside the frame
};

Framing framingOf(const camera_rig::CameraModel& camera, const std::string& boardStyle) {
  double top = 1e9, bottom = -1e9;
  int outside = 0;
  const double numberRing = board_model::boardDimensions(boardStyle).numberRing;
  for (int a = 0; a < 360; ++a) {
    cv::Point2d ring = camera_rig::projectBoardPoint(
        camera, dartboard::polarPoint(a, board_model::kOuterDoubleRadius));
    top = std::min(top, ring.y);
    bottom = std::max(bottom, ring.y);
    cv::Point2d edge =
        camera_rig::projectBoardPoint(camera, dartboard::polarPoint(a, numberRing));
    if (edge.x < 0 || edge.y < 0 || edge.x >= camera.width || edge.y >= camera.height) ++outside;
  }
  cv::Point2d bull = ground_truth::bullPixel(camera);
  return {(bottom - top) / camera.height,
          {bull.x / camera.width - 0.5, bull.y / camera.height - 0.5},
          outside / 360.0};
}

struct FramingCase {
  const char* rig;
  double lowShare, highShare;  // allowed outer double ring height share
  double leastOffset;          // largest camera offset reaches at least this
  bool numbersCut;             // the number ring leaves the frame
};

class RigSim_Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(RigSim_Framing, BoardIsSizedOffCentreAndCutAsTheRigClaims) {
  const FramingCase& c = GetParam();
  const rig_presets::Rig* rig = rig_presets::findRig(c.rig);
  ASSERT_NE(rig, nullptr);
  for (cv::Size size : {cv::Size(1280, 720), cv::Size(960, 540)}) {
    double largestOffset = 0;
    for (int k = 0; k < 3; ++k) {
      camera_rig::CameraModel camera = camera_rig::makeCamera(c.rig, k, size.width, size.height, 0);
      Framing f = framingOf(camera, rig->look.boardStyle);
      EXPECT_GE(f.heightShare, c.lowShare) << c.rig << " camera " << k;
      EXPECT_LE(f.heightShare, c.highShare) << c.rig << " camera " << k;
      EXPECT_LE(std::abs(f.offset.x), 0.2 + 1e-3) << c.rig << " camera " << k;
      EXPECT_LE(std::abs(f.offset.y), 0.2 + 1e-3) << c.rig << " camera " << k;
      EXPECT_EQ(f.numbersCut > 0, c.numbersCut) << c.rig << " camera " << k;
      largestOffset = std::max({largestOffset, std::abs(f.offset.x), std::abs(f.offset.y)});
    }
    EXPECT_GE(largestOffset, c.leastOffset) << c.rig;
  }
}

INSTANTIATE_TEST_SUITE_P(Rigs, RigSim_Framing,
                         ::testing::Values(FramingCase{"webcam-close", 0.8, 1.15, 0.15, true},
                                           FramingCase{"webcam-upside-down", 0.8, 1.15, 0.08, true},
                                           FramingCase{"budget-tripod", 0.8, 1.15, 0.05, true},
                                           FramingCase{"phone-cabinet", 0.2, 0.35, 0.15, false}));

TEST(RigSim_Framing, EveryRigIsTestedAndTheUpsideDownOneShowsTwentyAtTheBottom) {
  EXPECT_EQ(rig_presets::rigNames().size(), 4u);
  camera_rig::CameraModel camera = camera_rig::makeCamera("webcam-upside-down", 0, 1280, 720, 0);
  EXPECT_GT(camera_rig::projectBoardPoint(camera, {0, 130}).y, ground_truth::bullPixel(camera).y);
}

// Colour class under the HSV a webcam gives: 'R' red or orange, 'G' green, 'K' black or dark
// grey, 'C' cream or blown-out white, '?' otherwise.
char colourClass(const cv::Vec3b& bgr) {
  cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), hsv;
  cv::cvtColor(pixel, hsv, cv::COLOR_BGR2HSV);
  cv::Vec3b c = hsv.at<cv::Vec3b>(0, 0);
  if (c[2] < 60) return 'K';  // near-black beds take any tint (a real webcam's reach S 157)
  if (c[1] > 80 && (c[0] <= 16 || c[0] >= 165)) return 'R';
  if (c[1] > 60 && c[0] >= 40 && c[0] <= 95) return 'G';
  if (c[1] < 90 && c[2] < 140) return 'K';
  if (c[1] < 90 && c[2] > 160) return 'C';
  return '?';
}

char expectedColour(const cv::Point2d& mm, const board_model::BoardDimensions& board) {
  std::string score = dartboard::scoreText(mm, 0, board.rings);
  if (score == "BULL") return 'R';
  if (score == "OUTER") return 'G';
  bool dark = dartboard::segmentIndexAt(mm, 0) % 2 == 0;
  if (score[0] == 'S') return dark ? 'K' : 'C';
  return dark ? 'R' : 'G';
}

// Where truth puts the middle of every bed of every segment, the rendered rig shows that bed's
// colour, in every camera of every rig: with the lens left out, points near the frame edge miss
// their narrow rings; a camera close in front of a cabinet once drew the room over half the
// board.
TEST(RigSim_Truth, TruthPixelsShowTheirBedsColourThroughLensAndBoardStyle) {
  for (const rig_presets::Rig& rig : rig_presets::rigs())
    for (int k = 0; k < 3; ++k) {
      // A board far away is rendered larger, so its beds stay wider than the JPEG's blocks.
      cv::Size size = rig.cameras[k].heightFill < 0.5 ? cv::Size(1280, 720) : cv::Size(640, 360);
      camera_rig::CameraModel camera =
          camera_rig::makeCamera(rig.name, k, size.width, size.height, 0);
      cv::Mat picture = board_renderer::renderBoard(camera, rig.look);
      const board_model::BoardDimensions& board = board_model::boardDimensions(rig.look.boardStyle);
      const std::vector<std::pair<double, double>> beds = {{board.rings.outerBull, board.rings.innerTriple},
                                                           {board.rings.innerTriple, board.rings.outerTriple},
                                                           {board.rings.outerTriple, board.rings.innerDouble},
                                                           {board.rings.innerDouble, board.rings.outerDouble}};
      int checked = 0;
      for (int s = 0; s < 20; ++s)
        for (const auto& [inner, outer] : beds) {
          double radius = 0.5 * (inner + outer);
          cv::Point2d mm = dartboard::polarPoint(s * 18.0, radius);
          cv::Point px = camera_rig::projectBoardPoint(camera, mm);
          if (!cv::Rect(2, 2, size.width - 4, size.height - 4).contains(px)) continue;
          // Blur and JPEG blend a ring seen narrower than a few pixels into its neighbours.
          double widthPx = cv::norm(
              camera_rig::projectBoardPoint(camera, dartboard::polarPoint(s * 18.0, outer)) -
              camera_rig::projectBoardPoint(camera, dartboard::polarPoint(s * 18.0, inner)));
          if (widthPx < 4.0) continue;
          ++checked;
          EXPECT_EQ(colourClass(picture.at<cv::Vec3b>(px)), expectedColour(mm, board))
              << rig.name << " camera " << k << " segment slot " << s << " radius " << radius
              << " at " << px;
        }
      EXPECT_GT(checked, 40) << rig.name << " camera " << k;
      EXPECT_EQ(colourClass(picture.at<cv::Vec3b>(cv::Point(ground_truth::bullPixel(camera)))), 'R')
          << rig.name << " camera " << k;
    }
}

TEST(RigSim_Lens, HullsReachingBehindTheCameraAreCutAtTheNearDepth) {
  camera_rig::CameraModel camera = camera_rig::makeCamera("webcam-close", 2, 640, 360, 0);
  cv::Point3d ahead(0, 0, 0), behind = 2 * camera.position;
  std::vector<cv::Point3d> cut = camera_rig::clipToFront(camera, {ahead, behind});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], ahead);
  EXPECT_NEAR(camera_rig::depthOf(camera, cut[1]), camera_rig::kNearDepthMm, 1e-6);
  EXPECT_TRUE(camera_rig::clipToFront(camera, {behind, 3 * camera.position}).empty());
  EXPECT_EQ(camera_rig::clipToFront(camera, {ahead, {10, 0, 0}}).size(), 2u);
}

TEST(RigSim_Truth, LensMovesTheRingsEnoughToMatter) {
  // The webcam-close camera 1's outer double ring near the frame edge: the pinhole pixel lies
  // more than the ring's width away from where the lens shows it.
  camera_rig::CameraModel camera = camera_rig::makeCamera("webcam-close", 1, 640, 360, 0);
  double largest = 0;
  for (int a = 0; a < 360; a += 5) {
    cv::Point2d mm = dartboard::polarPoint(a, 166.0);
    cv::Vec3d h = camera.homography * cv::Vec3d(mm.x, mm.y, 1);
    cv::Point2d pinhole(h[0] / h[2], h[1] / h[2]);
    largest = std::max(largest, cv::norm(camera_rig::projectBoardPoint(camera, mm) - pinhole));
  }
  EXPECT_GT(largest, 8.0);
}

TEST(RigSim_Truth, BudgetBoardScoresByItsOwnNarrowerRings) {
  // 95 mm is treble on a budget board, single on a tournament board; 165 mm double on both.
  EXPECT_EQ(dartboard::scoreText({0, 95}, 0, dartboard::kBudgetRings), "T20");
  EXPECT_EQ(dartboard::scoreText({0, 95}, 0), "S20");
  EXPECT_EQ(dartboard::scoreText({0, 165}, 0, dartboard::kBudgetRings), "D20");
  EXPECT_EQ(dartboard::scoreText({0, 12}, 0, dartboard::kBudgetRings), "OUTER");
  EXPECT_EQ(dartboard::scoreText({0, 14}, 0, dartboard::kBudgetRings), "S20");
  EXPECT_THROW(board_model::boardDimensions("tin"), std::invalid_argument);
}

// Hash of the default render of the standard camera 0, taken before the realistic rigs were
// added: plain presets must keep rendering byte for byte the same.
TEST(RigSim_DefaultRender, PlainPresetRendersAsBefore) {
  camera_rig::CameraModel camera = camera_rig::makeCamera("standard", 0, 320, 180, 18);
  cv::Mat picture = board_renderer::renderBoard(camera, {});
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < picture.rows; ++y)
    for (int x = 0; x < picture.cols * 3; ++x)
      hash = (hash ^ picture.ptr<uchar>(y)[x]) * 1099511628211ull;
  EXPECT_EQ(hash, 12577482656750298578ull);
}

TEST(RigSim_FramingOverride, OverridesEveryCameraAndRefusesAnOffsetWithoutFill) {
  rig_presets::FramingOverride framing;
  framing.k1 = -0.05;
  framing.heightFill = 1.0;
  std::string name = rig_presets::withFraming("standard", framing);
  for (int k = 0; k < 3; ++k) {
    camera_rig::CameraModel camera = camera_rig::makeCamera(name, k, 1280, 720, 0);
    EXPECT_EQ(camera.lens.k1, -0.05);
    EXPECT_NEAR(framingOf(camera, "standard").heightShare, 1.0, 0.03);
  }
  EXPECT_EQ(rig_presets::withFraming("standard", {}), "standard");
  rig_presets::FramingOverride offsetOnly;
  offsetOnly.bullOffset = cv::Point2d(0.1, 0);
  EXPECT_THROW(rig_presets::withFraming("standard", offsetOnly), std::invalid_argument);
}

}  // namespace
