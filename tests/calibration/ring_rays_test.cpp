// Ring edges from rays cast out of a bull candidate: two coloured rings drawn in code, cut by
// darts, by the picture's edge and sprinkled with wire specks, must still give both rings' inner
// edges, smallest first; the quick look ranks a bull above a piece of a ring.
#include "calibration/ring_rays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace {

struct RingScene {
  const char* name;
  cv::Point centre;  // the bull, px
  bool darts;        // dark bars across both rings and a flight beside the bull
  bool specks;       // short coloured specks along radial wires between the rings
};

constexpr double kTrebleInner = 99.0, kDoubleInner = 162.0, kRingWidth = 8.0;  // mm
constexpr double kPxPerMm = 1.4;
constexpr double kSquash = 0.7;  // the board seen tilted: vertical radii shortened

cv::Size axes(double radiusMm) {
  return {cvRound(radiusMm * kPxPerMm), cvRound(radiusMm * kPxPerMm * kSquash)};
}

cv::Mat drawnRings(const RingScene& scene) {
  cv::Mat mask(720, 1280, CV_8U, cv::Scalar(0));
  for (double inner : {kDoubleInner, kTrebleInner}) {  // outer ring first: each fill clears inside
    cv::ellipse(mask, scene.centre, axes(inner + kRingWidth), 0, 0, 360, 255, cv::FILLED);
    cv::ellipse(mask, scene.centre, axes(inner), 0, 0, 360, 0, cv::FILLED);
  }
  cv::circle(mask, scene.centre, 12, 255, cv::FILLED);  // the bull
  if (scene.darts) {
    for (int degrees : {20, 140, 250}) {
      const double a = degrees * CV_PI / 180;
      const cv::Point far(cvRound(scene.centre.x + 320 * std::cos(a)),
                          cvRound(scene.centre.y + 320 * kSquash * std::sin(a)));
      cv::line(mask, scene.centre + cv::Point(cvRound(30 * std::cos(a)), 0), far, 0, 14);
    }
    cv::rectangle(mask, scene.centre + cv::Point(25, -40), scene.centre + cv::Point(60, -10), 255,
                  cv::FILLED);  // a red flight near the bull
  }
  if (scene.specks) {
    for (int k = 0; k < 20; ++k) {
      const double a = 2 * CV_PI * k / 20 + 0.05;
      for (double r = 20; r < 95; r += 11) {
        const cv::Point p(cvRound(scene.centre.x + r * kPxPerMm * std::cos(a)),
                          cvRound(scene.centre.y + r * kPxPerMm * kSquash * std::sin(a)));
        cv::circle(mask, p, 1, 255, cv::FILLED);
      }
    }
  }
  return mask;
}

std::string sceneName(const ::testing::TestParamInfo<RingScene>& info) { return info.param.name; }

class RingRays_Edges : public ::testing::TestWithParam<RingScene> {};

TEST_P(RingRays_Edges, FindsBothInnerEdgesSmallestFirst) {
  const RingScene& scene = GetParam();
  const std::vector<ring_rays::RingEdge> edges = ring_rays::ringEdgesAround(
      drawnRings(scene), cv::Point2d(scene.centre), 14.0, ring_rays::RayParams{});
  ASSERT_GE(edges.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const double radiusMm = i == 0 ? kTrebleInner : kDoubleInner;
    const cv::RotatedRect& e = edges[i].ellipse;
    const double major = std::max(e.size.width, e.size.height) / 2.0;
    const double minor = std::min(e.size.width, e.size.height) / 2.0;
    EXPECT_NEAR(major, radiusMm * kPxPerMm, 3.0) << "ring " << i;
    EXPECT_NEAR(minor, radiusMm * kPxPerMm * kSquash, 3.0) << "ring " << i;
    EXPECT_LT(cv::norm(cv::Point2d(e.center) - cv::Point2d(scene.centre)), 3.0) << "ring " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, RingRays_Edges,
                         ::testing::Values(RingScene{"WholeRings", {640, 360}, false, false},
                                           RingScene{"DartsAndAFlight", {640, 360}, true, false},
                                           RingScene{"WireSpecks", {640, 360}, false, true},
                                           RingScene{"CutByTwoEdges", {220, 150}, true, true}),
                         sceneName);

TEST(RingRays_EncircledShare, RanksTheBullAboveAPieceOfARing) {
  const RingScene scene{"", {640, 360}, true, true};
  const cv::Mat mask = drawnRings(scene);
  const ring_rays::RayParams params;
  const double fromBull = ring_rays::encircledShare(mask, cv::Point2d(scene.centre), 14.0, params);
  const cv::Point2d onDoubleRing(scene.centre.x + (kDoubleInner + 4) * kPxPerMm, scene.centre.y);
  EXPECT_GT(fromBull, 0.7);
  EXPECT_LT(ring_rays::encircledShare(mask, onDoubleRing, 6.0, params), fromBull - 0.3);
}

}  // namespace
