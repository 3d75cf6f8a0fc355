// Checks the simulated darts: size in the picture, tip ground truth, lean and target choice.
#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/dart_model.h"
#include "sim/scene_writer.h"

namespace {

// Pixels a dart covers in the camera picture, drawn as a plain mask.
cv::Mat coverageMask(const camera_rig::CameraModel& camera, const dart_model::Dart& dart) {
  std::vector<dart_model::Piece> pieces = dart_model::dartPieces(dart);
  for (dart_model::Piece& piece : pieces) piece.colour = cv::Scalar(255);
  cv::Mat mask = cv::Mat::zeros(camera.height, camera.width, CV_8UC1);
  dart_model::drawPieces(mask, camera, pieces);
  return mask > 127;
}

// Darts spread over the board with different leans, drawn from the scene's own mix.
std::vector<dart_model::Dart> sampleDarts() {
  std::vector<dart_model::Dart> darts = {
      {{0.0, 2.0}, 5.0, 180.0, 0.0, 0},       // bull, nearly straight
      {{0.0, 166.0}, 20.0, 120.0, 45.0, 1},   // D20, steep lean
      {{0.0, -150.0}, 12.0, 240.0, 10.0, 2},  // S3 at the bottom
      {{-103.0, 0.0}, 15.0, 180.0, 80.0, 0},  // T11
  };
  return darts;
}

class DartSim_Picture : public ::testing::TestWithParam<std::string> {};

TEST_P(DartSim_Picture, DartsCoverAPlausibleAreaAndTheirTipsSitAtTheTruthPixel) {
  board_renderer::RenderOptions options;
  options.noiseSigma = 0;
  options.supersample = 2;  // enough for the tip check, and quicker
  for (int k = 0; k < 3; ++k) {
    camera_rig::CameraModel camera = camera_rig::makeCamera(GetParam(), k, 1280, 720, 0);
    board_renderer::BoardRenderer renderer(camera, options);
    cv::Mat empty = renderer.render();
    for (const dart_model::Dart& dart : sampleDarts()) {
      cv::Mat mask = coverageMask(camera, dart);
      int area = cv::countNonZero(mask);
      EXPECT_GE(area, 1500) << "camera " << k << " dart at " << dart.targetMm;
      EXPECT_LE(area, 15000) << "camera " << k << " dart at " << dart.targetMm;
      cv::Point2d tip = camera_rig::projectBoardPoint(camera, dart.targetMm);
      cv::Point tipPixel(cvRound(tip.x), cvRound(tip.y));
      // The point ends in the truth pixel or its direct neighbours (it is under a pixel wide).
      cv::Rect around(tipPixel - cv::Point(1, 1), cv::Size(3, 3));
      EXPECT_GT(cv::countNonZero(mask(around)), 0)
          << "camera " << k << " dart at " << dart.targetMm;
      // The rendered picture changes at the tip: the steel point (or the dart in front of it).
      cv::Mat withDart = renderer.render({dart});
      cv::Mat change;
      cv::absdiff(withDart(around), empty(around), change);
      double strongest = 0;
      cv::minMaxLoc(change.reshape(1), nullptr, &strongest);
      EXPECT_GT(strongest, 20) << "camera " << k << " dart at " << dart.targetMm;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPresets, DartSim_Picture,
                         ::testing::ValuesIn(camera_rig::presetNames()));

TEST(DartSim_Model, BodyLeansByTheRequestedAngleAwayFromTheBoard) {
  for (double lean : {5.0, 12.5, 20.0}) {
    dart_model::Dart dart{{10, 20}, lean, 200.0, 0.0, 0};
    cv::Vec3d axis = dart_model::dartAxis(dart);
    EXPECT_NEAR(std::acos(axis[2]) * 180.0 / CV_PI, lean, 1e-9);
    // Every piece lies in front of the board and the point starts at the target.
    for (const dart_model::Piece& piece : dart_model::dartPieces(dart))
      for (const cv::Point3d& p : piece.points) EXPECT_GE(p.z, -1e-9);
  }
}

TEST(DartSim_Target, SeededMixCoversEveryAreaAndKeepsClearOfWires) {
  std::vector<dart_model::Dart> darts = scene_writer::chooseDarts(600, 11, 36);
  std::set<std::string> kinds;
  for (const dart_model::Dart& dart : darts) {
    EXPECT_GE(board_model::distanceToNearestWire(dart.targetMm, 36), 1.5);
    double r = std::hypot(dart.targetMm.x, dart.targetMm.y);
    EXPECT_LT(r, 185.0) << "misses stay just outside the double ring";
    EXPECT_GE(dart.leanDeg, 5.0);
    EXPECT_LE(dart.leanDeg, 20.0);
    std::string score = dartboard::scoreText(dart.targetMm, 36);
    kinds.insert(score.size() > 1 && std::isdigit(score[1]) ? score.substr(0, 1) : score);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"S", "D", "T", "OUTER", "BULL", "MISS"}));
  // Same seed, same darts; another seed, other darts.
  std::vector<dart_model::Dart> again = scene_writer::chooseDarts(600, 11, 36);
  std::vector<dart_model::Dart> other = scene_writer::chooseDarts(600, 12, 36);
  EXPECT_EQ(again[599].targetMm, darts[599].targetMm);
  EXPECT_NE(other[0].targetMm, darts[0].targetMm);
}

}  // namespace
