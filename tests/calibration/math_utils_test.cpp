// Ray and ellipse intersection: exit points, rotated ellipses and the fallback point.
#include "calibration/math_utils.h"

#include <cmath>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// Checks the ray and ellipse intersection and the concentric centre against answers known
// independently: hand-worked points, the ellipse equation and a projected origin. Angles are
// radians in picture coordinates, where y grows downwards, so kPi / 2 points down.
const float kPi = 3.14159265f;

struct RayCase {
  const char* name;
  cv::Point2f origin;
  float angle;
  cv::RotatedRect ellipse;
  cv::Point2f expected;
};

class MathUtils_RayEllipse : public ::testing::TestWithParam<RayCase> {};

TEST_P(MathUtils_RayEllipse, GivesTheExitPointOrTheFallback) {
  const RayCase& c = GetParam();
  const cv::Point2f result = math::intersectRayWithEllipse(c.origin, c.angle, c.ellipse);
  EXPECT_NEAR(result.x, c.expected.x, 1e-3f) << c.name;
  EXPECT_NEAR(result.y, c.expected.y, 1e-3f) << c.name;
}

// RotatedRect sizes are full axes: half of 200 x 100 puts the exits 100 to the right of the centre
// and 50 below it; the 90 degree turn swaps these.
const cv::RotatedRect kWide({300.0f, 200.0f}, {200.0f, 100.0f}, 0.0f);
const cv::RotatedRect kTurned({300.0f, 200.0f}, {200.0f, 100.0f}, 90.0f);

INSTANTIATE_TEST_SUITE_P(
    Cases, MathUtils_RayEllipse,
    ::testing::Values(
        RayCase{"from the centre to the right", {300, 200}, 0.0f, kWide, {400, 200}},
        RayCase{"from the centre downwards", {300, 200}, kPi / 2, kWide, {300, 250}},
        RayCase{"from the centre to the left", {300, 200}, kPi, kWide, {200, 200}},
        RayCase{"ellipse turned by 90 degrees", {300, 200}, 0.0f, kTurned, {350, 200}},
        RayCase{"turned ellipse, downwards", {300, 200}, kPi / 2, kTurned, {300, 300}},
        RayCase{"off-centre origin leaves on the near side", {350, 200}, 0.0f, kWide, {400, 200}},
        // Outside and pointing away: 0.9 times the larger semi-axis along the ray.
        RayCase{"outside, pointing away", {500, 200}, 0.0f, kWide, {590, 200}},
        // Outside and missing the ellipse entirely (negative discriminant).
        RayCase{"outside, passing above", {0, 0}, 0.0f, kWide, {90, 0}}),
    [](const ::testing::TestParamInfo<RayCase>& info) {
      // Numbered because googletest names may not contain the spaces and commas of RayCase::name,
      // which the failure messages print instead.
      return "Case" + std::to_string(info.index);
    });

TEST(MathUtils_RayEllipse, ExitPointLiesOnTheEllipseInEveryDirection) {
  const cv::RotatedRect ellipse({320.0f, 240.0f}, {300.0f, 180.0f}, 30.0f);
  const cv::Point2f origin(330.0f, 235.0f);
  const float phi = 30.0f * kPi / 180.0f;
  // Runs from -175 to 175, short of 180 on both sides, where atan2 jumps between -pi and pi and
  // the direction check would be off by a full turn.
  for (int degrees = -175; degrees < 180; degrees += 7) {
    const float angle = degrees * kPi / 180.0f;
    const cv::Point2f p = math::intersectRayWithEllipse(origin, angle, ellipse);
    const cv::Point2f r = p - ellipse.center;
    // Turns the offset back by the ellipse's angle so its axes line up with x and y: (129.9, 75)
    // becomes (150, 0), which gives 1 in the equation below.
    const float x = r.x * std::cos(phi) + r.y * std::sin(phi);
    const float y = -r.x * std::sin(phi) + r.y * std::cos(phi);
    EXPECT_NEAR(x * x / (150.0f * 150.0f) + y * y / (90.0f * 90.0f), 1.0f, 1e-3f) << degrees;
    // And in the direction asked for.
    EXPECT_NEAR(std::atan2(p.y - origin.y, p.x - origin.x), angle, 1e-3f) << degrees;
  }
}

}  // namespace

namespace {

// Two concentric circles seen through a steep homography: their ellipses' own centres drift away
// from the image of the common centre (the more, the larger the circle), while the concentric
// centre lands on it.
TEST(MathUtils_ConcentricCentre, FindsTheImageOfTheCommonCentre) {
  // The last row makes the divisor 1 + 0.0009x + 0.0014y; it stays above 0.7 out to radius 162, so
  // the circles' images are true ellipses.
  const cv::Matx33d homography(2.1, 0.4, 640, -0.2, 1.3, 360, 0.0009, 0.0014, 1);
  const auto project = [&](double x, double y) {
    const cv::Vec3d q = homography * cv::Vec3d(x, y, 1);
    return cv::Point2f(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
  };
  const auto ellipseOf = [&](double radius) {
    std::vector<cv::Point2f> outline;
    for (int i = 0; i < 90; ++i) {
      const double a = 2 * CV_PI * i / 90;
      outline.push_back(project(radius * std::cos(a), radius * std::sin(a)));
    }
    return cv::fitEllipse(outline);
  };
  const cv::RotatedRect treble = ellipseOf(99.0);
  const cv::RotatedRect dbl = ellipseOf(162.0);
  const cv::Point2f truth = project(0, 0);
  // The origin maps to (640, 360). Unless the ellipse's own centre is well off that, simply
  // returning it could pass the 0.5 check.
  ASSERT_GT(cv::norm(dbl.center - truth), 5.0) << "the view must be steep enough to matter";
  cv::Point2d centre;
  ASSERT_TRUE(math::concentricCentre(treble, dbl, centre));
  EXPECT_LT(cv::norm(centre - cv::Point2d(truth)), 0.5);
}

TEST(MathUtils_ConcentricCentre, FaceOnCirclesGiveTheirCentre) {
  // Diameters 198 and 324 match the radii 99 and 162 above; without perspective the two centres
  // coincide, so the tolerance can be far tighter.
  const cv::RotatedRect inner({412, 287}, {198, 198}, 0), outer({412, 287}, {324, 324}, 0);
  cv::Point2d centre;
  ASSERT_TRUE(math::concentricCentre(inner, outer, centre));
  EXPECT_LT(cv::norm(centre - cv::Point2d(412, 287)), 1e-3);
}

}  // namespace
