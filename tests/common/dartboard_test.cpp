// The board's own geometry: the score under a board point, and the polar frame in both y
// directions.
#include <gtest/gtest.h>

#include <cmath>

#include "common/dartboard.h"

namespace {

struct ScoreCase {
  double x, y;        // board point, mm
  double rotation;    // board rotation, degrees
  const char* score;  // expected score text
};

class Dartboard_ScoreText : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Dartboard_ScoreText, GivesTheSegmentAndRingUnderThePoint) {
  const ScoreCase& c = GetParam();
  EXPECT_EQ(dartboard::scoreText({c.x, c.y}, c.rotation), c.score);
}

// Points worked out by hand: segment 20 straight up, 6 to the right, 3 down, 11 left; the
// treble band is 99-107 mm and the double band 162-170 mm.
INSTANTIATE_TEST_SUITE_P(
    Board, Dartboard_ScoreText,
    ::testing::Values(
        ScoreCase{0, 50, 0, "S20"}, ScoreCase{0, 103, 0, "T20"}, ScoreCase{0, 166, 0, "D20"},
        ScoreCase{0, 140, 0, "S20"}, ScoreCase{80, 0, 0, "S6"}, ScoreCase{100, 0, 0, "T6"},
        ScoreCase{0, -166, 0, "D3"}, ScoreCase{-103, 0, 0, "T11"}, ScoreCase{0, 3, 0, "BULL"},
        ScoreCase{10, 0, 0, "OUTER"}, ScoreCase{0, 171, 0, "MISS"}, ScoreCase{30, 100, 0, "T1"},
        // Board turned 18 degrees clockwise: 20 now sits where 1 was.
        ScoreCase{0, 103, 18, "T5"}, ScoreCase{32, 100, 18, "T20"}, ScoreCase{0, 50, 180, "S3"}));

// A point at a board angle reads back that angle; the y-down point is its mirror image; wire 0
// lies half a segment anticlockwise of segment 20's middle.
TEST(Dartboard_PolarFrame, AnglesReadBackAndYDownMirrors) {
  for (double angle : {0.0, 9.0, 90.0, 171.0, 180.0, 275.5, 359.0}) {
    const cv::Point2d up = dartboard::polarPoint(angle, 120.0);
    EXPECT_NEAR(dartboard::clockwiseAngleDeg(up), angle, 1e-9) << angle;
    EXPECT_NEAR(std::hypot(up.x, up.y), 120.0, 1e-9);
    const cv::Point2d down = dartboard::polarPointYDown(angle, 120.0);
    EXPECT_DOUBLE_EQ(down.x, up.x);
    EXPECT_DOUBLE_EQ(down.y, -up.y);
  }
  EXPECT_NEAR(dartboard::polarPoint(90.0, 50.0).x, 50.0, 1e-12);  // clockwise from the top: right
  EXPECT_DOUBLE_EQ(dartboard::wireAngleDeg(0, 0.0), 351.0);
  EXPECT_DOUBLE_EQ(dartboard::wireAngleDeg(1, 18.0), 27.0);
  EXPECT_EQ(dartboard::segmentIndexAt(dartboard::polarPoint(8.0, 60.0), 0.0), 0);
  EXPECT_EQ(dartboard::segmentIndexAt(dartboard::polarPoint(10.0, 60.0), 0.0), 1);
}

}  // namespace
