// Creep estimate: a camera that slid and turned by up to a few pixels is found to a fraction of
// a pixel, under changed light and with a dart on the board, and a camera that stayed put is
// found where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include <opencv2/imgproc.hpp>

#include "runtime/creep_estimate.h"
#include "drawn_views.h"

namespace {

using drawn_views::board;
using drawn_views::kBull;
using drawn_views::moved;
using drawn_views::photographed;

struct Creep {
  double dx, dy, degrees;
  double gain;     // light of the crept picture against the reference
  bool withDart;   // a dart drawn on the crept picture
};

std::ostream& operator<<(std::ostream& out, const Creep& creep) {
  return out << creep.dx << "," << creep.dy << " px, " << creep.degrees << " degrees, light x"
             << creep.gain << (creep.withDart ? ", a dart" : "");
}

cv::Matx33d trueWarp(const Creep& creep) {
  const cv::Mat rotation = cv::getRotationMatrix2D(kBull, creep.degrees, 1.0);
  return cv::Matx33d(rotation.at<double>(0, 0), rotation.at<double>(0, 1),
                     rotation.at<double>(0, 2) + creep.dx, rotation.at<double>(1, 0),
                     rotation.at<double>(1, 1), rotation.at<double>(1, 2) + creep.dy, 0, 0, 1);
}

cv::Mat withDart(cv::Mat picture) {
  cv::line(picture, kBull + cv::Point2f(60, -40), kBull + cv::Point2f(190, -150), cv::Scalar(15),
           9, cv::LINE_AA);
  cv::ellipse(picture, kBull + cv::Point2f(200, -160), cv::Size(45, 20), -40, 0, 360,
              cv::Scalar(250), cv::FILLED);
  return picture;
}

class CreepEstimate_Crept : public ::testing::TestWithParam<Creep> {};

// Points all over the board land where the creep took them, to a fifth of a pixel.
TEST_P(CreepEstimate_Crept, BoardPointsLandWhereTheCreepTookThem) {
  const Creep creep = GetParam();
  const cv::Mat empty = photographed(board());
  cv::Mat current = moved(empty, creep.dx, creep.dy, creep.degrees);
  if (creep.withDart) current = withDart(current);
  current.convertTo(current, CV_8U, creep.gain);
  const view_registration::Registration found =
      creep_estimate::creepOf(empty, current, creep_estimate::CreepParams{});
  const cv::Matx33d expected = trueWarp(creep);
  for (const cv::Point2f at : {kBull, kBull + cv::Point2f(250, 0), kBull + cv::Point2f(0, -250),
                               kBull + cv::Point2f(-250, 250)}) {
    const cv::Vec3d truth = expected * cv::Vec3d(at.x, at.y, 1.0);
    EXPECT_LE(cv::norm(view_registration::toCurrent(found, at) - cv::Point2f(truth[0], truth[1])),
              0.2)
        << "board point " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Creeps, CreepEstimate_Crept,
                         ::testing::Values(Creep{0.0, 0.0, 0.0, 1.0, false},
                                           Creep{0.0, 0.0, 0.0, 1.15, true},
                                           Creep{0.6, 0.0, 0.0, 1.0, false},
                                           Creep{1.5, -1.0, 0.1, 1.0, true},
                                           Creep{-3.0, 2.5, -0.3, 0.85, true},
                                           Creep{4.0, 3.0, 0.3, 1.0, false}));

// A camera that stayed put moves no pixel of the picture, even with a dart on the board, so the
// judgement compares the picture as it came.
TEST(CreepEstimate_Still, LargestMoveOfAStillCameraIsATenthOfAPixelAtMost) {
  const cv::Mat empty = photographed(board());
  const view_registration::Registration found =
      creep_estimate::creepOf(empty, withDart(empty.clone()), creep_estimate::CreepParams{});
  EXPECT_LT(creep_estimate::largestMove(found.warp, empty.size()), 0.1);
}

}  // namespace
