// Tip finder: the piece-area window, the thin end taken for the point, the point followed into
// the difference past the mask, and the wire traces that the misalignment residue explains, on
// masks and differences drawn in code.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "runtime/tip_finder.h"

namespace {

const cv::Size kFrameSize(320, 240);

cv::Mat emptyMask() { return cv::Mat::zeros(kFrameSize, CV_8UC1); }

// A filled block of w x h pixels has a contour through the outer pixel centres: (w-1)*(h-1) px^2.
void fillBlock(cv::Mat& mask, int x, int y, int w, int h) { mask(cv::Rect(x, y, w, h)).setTo(255); }

std::pair<cv::Point2f, cv::Point2f> findTip(const cv::Mat& mask) {
  std::vector<cv::Mat> pictures;
  return tip_finder::detectTipAndCenter(mask, false, 0, pictures);
}

struct AreaCase {
  int width;
  int height;
  bool isPiece;  // contour area strictly between 400 and 20000
};

class TipFinder_PieceArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(TipFinder_PieceArea, OnlyPiecesInsideTheOpenAreaWindowCount) {
  cv::Mat mask = emptyMask();
  fillBlock(mask, 10, 10, GetParam().width, GetParam().height);
  const auto found = findTip(mask);
  if (GetParam().isPiece) {
    const cv::Point2f center((10 + 10 + GetParam().width - 1) / 2.0f,
                             (10 + 10 + GetParam().height - 1) / 2.0f);
    EXPECT_FLOAT_EQ(found.second.x, center.x);
    EXPECT_FLOAT_EQ(found.second.y, center.y);
    EXPECT_GT(cv::norm(found.first), 0.0);
  } else {
    EXPECT_EQ(found.first, cv::Point2f(0, 0));
    EXPECT_EQ(found.second, cv::Point2f(0, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, TipFinder_PieceArea,
                         ::testing::Values(AreaCase{41, 11, false},    // exactly 400
                                           AreaCase{43, 11, true},     // 420
                                           AreaCase{201, 101, false},  // exactly 20000
                                           AreaCase{200, 101, true},   // 19900
                                           AreaCase{250, 150, false}));

TEST(TipFinder_Search, EmptyMaskFindsNothing) {
  const auto found = findTip(cv::Mat());
  EXPECT_EQ(found.first, cv::Point2f(0, 0));
  EXPECT_EQ(found.second, cv::Point2f(0, 0));
  EXPECT_EQ(findTip(emptyMask()).first, cv::Point2f(0, 0));
}

// A drawn dart in a grey difference picture: a thin point, a barrel and wide flights along a
// direction (degrees, image axes) away from the tip. Lengths in px from the tip.
struct DrawnDart {
  cv::Point2f tip;
  double angleDeg;
  int pointEnd = 26;    // end of the 2 px wide point
  int barrelEnd = 75;   // end of the 8 px wide barrel
  int flightEnd = 115;  // the flights span 36 px from the barrel's end to here
};

cv::Point2f along(const DrawnDart& dart, double distance, double across = 0.0) {
  const double a = dart.angleDeg * CV_PI / 180.0;
  const cv::Point2f d(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
  const cv::Point2f n(-d.y, d.x);
  return dart.tip + d * static_cast<float>(distance) + n * static_cast<float>(across);
}

void fillQuad(cv::Mat& picture, const std::vector<cv::Point2f>& corners, int value) {
  std::vector<cv::Point> points;
  for (const cv::Point2f& c : corners) points.emplace_back(cvRound(c.x), cvRound(c.y));
  cv::fillConvexPoly(picture, points, cv::Scalar(value));
}

void drawBody(cv::Mat& picture, const DrawnDart& dart, int value) {
  fillQuad(picture,
           {along(dart, dart.pointEnd, -4), along(dart, dart.barrelEnd, -4),
            along(dart, dart.barrelEnd, 4), along(dart, dart.pointEnd, 4)},
           value);
  if (dart.flightEnd <= dart.barrelEnd) return;
  fillQuad(picture,
           {along(dart, dart.barrelEnd, -4), along(dart, dart.flightEnd, -18),
            along(dart, dart.flightEnd, 18), along(dart, dart.barrelEnd, 4)},
           value);
}

void drawPoint(cv::Mat& picture, const DrawnDart& dart, int value) {
  fillQuad(picture,
           {along(dart, 0, -0.5), along(dart, dart.pointEnd, -1), along(dart, dart.pointEnd, 1),
            along(dart, 0, 0.5)},
           value);
}

// The whole dart as the unfiltered difference sees it.
cv::Mat differenceOf(const DrawnDart& dart) {
  cv::Mat difference = cv::Mat::zeros(400, 400, CV_8UC1);
  drawBody(difference, dart, 90);
  drawPoint(difference, dart, 90);
  return difference;
}

// The cleaned mask as the filters leave it: body only, the thin point erased.
cv::Mat maskWithoutPoint(const DrawnDart& dart) {
  cv::Mat mask = cv::Mat::zeros(400, 400, CV_8UC1);
  drawBody(mask, dart, 255);
  return mask;
}

std::pair<cv::Point2f, cv::Point2f> findTip(const cv::Mat& mask, const cv::Mat& difference,
                                            const cv::Mat& residue = cv::Mat(),
                                            bool singlePictures = false) {
  std::vector<cv::Mat> pictures;
  return tip_finder::detectTipAndCenter(mask, false, 0, pictures, difference, residue,
                                        singlePictures);
}

class TipFinder_OnThePoint : public ::testing::TestWithParam<double> {};

// Whatever the direction, the thin end is taken for the point and the point erased from the
// mask is followed in the difference up to its end.
TEST_P(TipFinder_OnThePoint, ErasedPointIsFollowedToItsEnd) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  const auto found = findTip(maskWithoutPoint(dart), differenceOf(dart));
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
  // The centre stays the centroid of the (only) piece, on the dart's body.
  EXPECT_GT(cv::norm(found.second - dart.tip), 60.0);
}

// Without the difference the finder stops where the mask stops: the barrel's front, not a
// corner of the flights.
TEST_P(TipFinder_OnThePoint, MaskAloneEndsAtTheBarrelFront) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  const auto found = findTip(maskWithoutPoint(dart));
  EXPECT_LE(cv::norm(found.first - along(dart, dart.pointEnd)), 1.5) << "tip " << found.first;
}

// The point left in the mask as a separate speck below the piece minimum is found again.
TEST_P(TipFinder_OnThePoint, PointSplitOffBelowThePieceMinimumIsFollowed) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat mask = maskWithoutPoint(dart);
  DrawnDart speck = dart;
  speck.tip = along(dart, 4);
  speck.pointEnd = 16;
  drawPoint(mask, speck, 255);
  const auto found = findTip(mask, differenceOf(dart));
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// The mask kept the flights as its only piece and the barrel as fragments below the piece
// minimum: the fragments still give the dart's direction.
TEST_P(TipFinder_OnThePoint, BarrelFragmentsBelowThePieceMinimumGiveTheDirection) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat mask = maskWithoutPoint(dart);
  for (double gap : {38.0, 52.0, 66.0}) {  // cut the barrel into short fragments
    cv::line(mask, along(dart, gap, -6), along(dart, gap, 6), cv::Scalar(0), 3);
  }
  const auto found = findTip(mask, differenceOf(dart));
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// A photo's wires never register exactly: a faint line (20 grey levels, the dart 90) runs on
// from the point along the dart's axis. The walk stops where the point ends, not at the line's.
TEST_P(TipFinder_OnThePoint, FaintLineBeyondThePointIsNotFollowed) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::line(difference, along(dart, -1), along(dart, -50), cv::Scalar(20), 1);
  const auto found = findTip(maskWithoutPoint(dart), difference);
  EXPECT_LE(cv::norm(found.first - dart.tip), 2.0) << "tip " << found.first;
}

// A wire the registration left in the difference crosses the axis 4 px past the point, as
// broken specks of 40 grey levels: a line across the walk is no part of the point, whose tip
// must stay on its own side of the wire (across it lies another bed).
TEST_P(TipFinder_OnThePoint, WireCrossingPastThePointIsNotTheTip) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  for (int across = -30; across <= 30; across += 2) {
    const cv::Point2f speck = along(dart, -4.0, across);
    difference.at<uchar>(cvRound(speck.y), cvRound(speck.x)) = 40;
  }
  const auto found = findTip(maskWithoutPoint(dart), difference);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// The cleaning's grey dilation joined the point's end to a faint wire 3 px past it (15 grey
// levels, the dart 90): the mask reaches onto the wire, but the tip stays on the point.
TEST_P(TipFinder_OnThePoint, MaskReachingOntoAWireEndsAtThePoint) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::line(difference, along(dart, -3.0, -30), along(dart, -3.0, 30), cv::Scalar(15), 2);
  cv::Mat mask = maskWithoutPoint(dart);
  fillQuad(mask,
           {along(dart, -4, -3), along(dart, dart.pointEnd, -3), along(dart, dart.pointEnd, 3),
            along(dart, -4, 3)},
           255);
  const auto found = findTip(mask, difference);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// A short stretch of a registered photo's wire, 2 px wide and as strong as half the dart (its
// contrast explains it), crosses the axis 6 px past the point: too short across the walk for the
// ridge test, and too narrow along it to be point.
TEST_P(TipFinder_OnThePoint, NarrowCrossingAfterAGapIsNotThePoint) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::Mat residue = cv::Mat::zeros(difference.size(), CV_8UC1);
  const std::vector<cv::Point2f> wire = {along(dart, -6, -3), along(dart, -7, -3),
                                         along(dart, -7, 3), along(dart, -6, 3)};
  fillQuad(difference, wire, 45);
  fillQuad(residue, wire, 60);
  const auto found = findTip(maskWithoutPoint(dart), difference, residue);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// Seen steeply, the point shows as a few pixels past a gap behind the barrel (the barrel's front
// in the board's grey): with no wire to explain them they are the point, and the tip is there.
TEST_P(TipFinder_OnThePoint, ShortPointPastAGapIsTheTip) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  fillQuad(difference,
           {along(dart, 3, -2), along(dart, 8, -2), along(dart, 8, 2), along(dart, 3, 2)}, 0);
  const auto found = findTip(maskWithoutPoint(dart), difference);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// A registered photo's wire, at a slant, leaves a 1 px trace (30 grey levels; its contrast of
// 80 explains up to 40) that passes 2 px past the point: the walk steps onto it without a gap,
// and the residue takes it back off.
TEST_P(TipFinder_OnThePoint, WireTraceRightPastThePointIsExplainedByTheResidue) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::Mat residue = cv::Mat::zeros(difference.size(), CV_8UC1);
  cv::line(difference, along(dart, -12, -20), along(dart, 8, 20), cv::Scalar(30), 1);
  cv::line(residue, along(dart, -12, -20), along(dart, 8, 20), cv::Scalar(40), 3);
  drawPoint(difference, dart, 90);
  const auto found = findTip(maskWithoutPoint(dart), difference, residue);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// The cleaning joined a wire's trace (25 grey levels, explained by the residue) to the barrel's
// front, slanting away from the point: the axis ends where the dart's own pixels end, and the
// walk from there finds the point.
TEST_P(TipFinder_OnThePoint, WireTraceJoinedToTheMaskIsNotTheAxisEnd) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::Mat residue = cv::Mat::zeros(difference.size(), CV_8UC1);
  cv::Mat mask = maskWithoutPoint(dart);
  const cv::Point2f from = along(dart, dart.pointEnd, 3), to = along(dart, 10, 16);
  cv::line(mask, from, to, cv::Scalar(255), 3);
  cv::line(difference, from, to, cv::Scalar(25), 3);
  cv::line(residue, from, to, cv::Scalar(40), 3);
  const auto found = findTip(mask, difference, residue);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// Specks of a radial wire's trace lie beside the dart's front (25 grey levels, each too small
// to be a piece, all explained by the residue): they are no fragments of the dart, and do not
// turn its axis along the wire.
TEST_P(TipFinder_OnThePoint, WireTraceSpecksBesideTheDartDoNotTurnItsAxis) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::Mat residue = cv::Mat::zeros(difference.size(), CV_8UC1);
  cv::Mat mask = maskWithoutPoint(dart);
  for (int k = 0; k < 5; ++k) {
    const std::vector<cv::Point2f> speck = {
        along(dart, 10 + 8 * k, 14 + 5 * k), along(dart, 16 + 8 * k, 14 + 5 * k),
        along(dart, 16 + 8 * k, 21 + 5 * k), along(dart, 10 + 8 * k, 21 + 5 * k)};
    fillQuad(mask, speck, 255);
    fillQuad(difference, speck, 25);
    fillQuad(residue, speck, 40);
  }
  const auto found = findTip(mask, difference, residue);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// The steel point is thinner and fainter than the barrel: here a third of its contrast (30 grey
// levels against 90) over a noisy difference (a webcam's noise, sigma 3). The walk still follows
// it to its end.
TEST_P(TipFinder_OnThePoint, FaintPointInNoiseIsFollowedToItsEnd) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = cv::Mat::zeros(400, 400, CV_8UC1);
  drawBody(difference, dart, 90);
  drawPoint(difference, dart, 30);
  cv::Mat noise(difference.size(), CV_16SC1);
  cv::RNG(7).fill(noise, cv::RNG::NORMAL, 3.0, 3.0);
  cv::Mat noisy;
  cv::add(difference, noise, noisy, cv::noArray(), CV_8U);
  const auto found = findTip(maskWithoutPoint(dart), noisy);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// The point ends 3 px before a ring wire that crosses it at a slant. The registration left the
// wire's trace (40 grey levels) a little stronger than its residue allows (30), so the walk steps
// on along the trace; but the trace runs across the walk, not along it, and the tip stays at the
// point's end (across the wire lies another bed).
TEST_P(TipFinder_OnThePoint, SlantedWireTraceAtThePointsEndIsNotThePoint) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  cv::Mat residue = cv::Mat::zeros(difference.size(), CV_8UC1);
  const cv::Point2f from = along(dart, 9, -20), to = along(dart, -15, 20);
  cv::line(difference, from, to, cv::Scalar(40), 2);
  cv::line(residue, from, to, cv::Scalar(30), 2);
  drawPoint(difference, dart, 90);
  const auto found = findTip(maskWithoutPoint(dart), difference, residue);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

// On a registered still (a flat board: no residue anywhere) a lone speck of noise (one pixel, 30
// grey levels) lies on the axis 5 px past the point: past a gap, a single pixel is no point.
TEST_P(TipFinder_OnThePoint, LoneSpeckPastAGapIsNotThePoint) {
  const DrawnDart dart{along(DrawnDart{{200, 200}, GetParam()}, -60), GetParam()};
  cv::Mat difference = differenceOf(dart);
  const cv::Point2f speck = along(dart, -5);
  difference.at<uchar>(cvRound(speck.y), cvRound(speck.x)) = 30;
  const cv::Mat flatBoard = cv::Mat::zeros(difference.size(), CV_8UC1);
  const auto found = findTip(maskWithoutPoint(dart), difference, flatBoard, true);
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

INSTANTIATE_TEST_SUITE_P(Directions, TipFinder_OnThePoint,
                         ::testing::Values(0.0, 37.0, 90.0, 150.0, 200.0, 271.0, 333.0));

// Seen nearly end-on, the flights make a thin cross with the short barrel sticking out of it
// (as a rendered dart 16 degrees off the line of sight looks): the farthest outline point would
// be a flight corner, but the tip is the end of the barrel stub's point.
TEST(TipFinder_Search, EndOnDartTipIsTheBarrelStubsPoint) {
  const cv::Point2f middle(200, 200);
  cv::Mat mask = cv::Mat::zeros(400, 400, CV_8UC1);
  for (double fin : {20.0, 110.0, 200.0, 290.0}) {
    const DrawnDart arm{middle, fin};
    fillQuad(mask, {along(arm, 0, -3), along(arm, 30, -3), along(arm, 30, 3), along(arm, 0, 3)},
             255);
  }
  // Barrel stub from the middle out to 40 px towards 65 degrees, then 14 px of point.
  const DrawnDart stub{along(DrawnDart{middle, 245.0}, -54), 245.0, 14, 54, 54};
  drawBody(mask, stub, 255);
  cv::Mat difference = mask / 255 * 90;
  drawPoint(difference, stub, 90);
  const auto found = findTip(mask, difference);
  EXPECT_LE(cv::norm(found.first - stub.tip), 1.5) << "tip " << found.first;
}

// Specks away from the dart take no part in the axis: they are neither end of the dart.
TEST(TipFinder_Search, SpecksAwayFromTheDartAreIgnored) {
  const DrawnDart dart{{100, 200}, 0.0};
  cv::Mat mask = maskWithoutPoint(dart);
  fillBlock(mask, 380, 385, 10, 10);  // 81 px^2, over 1.5 dart bodies from the flights
  const auto found = findTip(mask, differenceOf(dart));
  EXPECT_LE(cv::norm(found.first - dart.tip), 1.5) << "tip " << found.first;
}

}  // namespace
