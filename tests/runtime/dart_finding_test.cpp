// Dart finding on still pictures: a moved camera is registered away instead of becoming darts,
// and several darts at once are separated, each with its own tip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "runtime/dart_finding.h"
#include "drawn_views.h"

namespace {

using drawn_views::board;
using drawn_views::kBull;
using drawn_views::kOuterDouble;
using drawn_views::kSize;
using drawn_views::moved;
using drawn_views::photographed;
using drawn_views::seenThrough;
using drawn_views::tiltedView;

// A dart lying towards `direction` from its flights to its tip: flights 40 px wide, a barrel
// 8 px wide and a 3 px point, in a grey no bed has. A shaft of `hiddenShaft` px between barrel
// and flights matches the board and does not show.
void drawDart(cv::Mat& picture, cv::Point2f tip, cv::Point2f direction, float hiddenShaft = 0.0f) {
  const cv::Scalar grey(125);
  const cv::Point2f side(-direction.y, direction.x);
  cv::line(picture, tip, tip - 18.0f * direction, grey, 3);
  cv::line(picture, tip - 18.0f * direction, tip - 80.0f * direction, grey, 8);
  const cv::Point2f root = tip - (80.0f + hiddenShaft) * direction;
  const std::vector<cv::Point> flights = {root + 6.0f * side, root - 6.0f * side,
                                          root - 45.0f * direction - 20.0f * side,
                                          root - 45.0f * direction + 20.0f * side};
  cv::fillConvexPoly(picture, flights, grey);
}

struct Found {
  view_registration::Registration registration;
  std::vector<dart_finding::FoundDart> darts;
};

Found findOn(const cv::Mat& empty, const cv::Mat& current) {
  const dart_finding::FindingParams params;
  const cv::Mat region = dart_finding::boardRegion(kSize, kOuterDouble, params);
  Found found;
  found.registration =
      view_registration::registerToReference(empty, current, region, params.registration);
  const cv::Mat aligned = view_registration::alignedPicture(current, found.registration);
  found.darts = dart_finding::findDarts(empty, aligned, region, kOuterDouble, params, false);
  return found;
}

class DartFinding_Pictures : public ::testing::Test {
 protected:
  void SetUp() override { logging::setLogLevel(logging::ERROR); }
};

// The tripod moved a few pixels and turned a little between the photos: no dart appears, and the
// shift is measured. Compared unregistered, the same pair is full of false darts.
TEST_F(DartFinding_Pictures, AMovedCameraShowsNoDarts) {
  const cv::Mat empty = photographed(board());
  struct Move {
    double dx, dy, degrees;
  };
  for (const Move move : {Move{3, -2, 0.0}, Move{-4, 1, 0.3}, Move{1, 4, -0.25}}) {
    const Found found = findOn(empty, moved(empty, move.dx, move.dy, move.degrees));
    EXPECT_TRUE(found.registration.converged);
    EXPECT_NEAR(found.registration.shift, std::hypot(move.dx, move.dy), 0.5);
    EXPECT_TRUE(found.darts.empty()) << found.darts.size() << " darts for move " << move.dx << ","
                                     << move.dy << " turn " << move.degrees;
  }
  const dart_finding::FindingParams params;
  const cv::Mat region = dart_finding::boardRegion(kSize, kOuterDouble, params);
  EXPECT_FALSE(
      dart_finding::findDarts(empty, moved(empty, 3, -2, 0.0), region, kOuterDouble, params, false)
          .empty());
}

// A tripod that moved also looks at the board from a slightly other angle: registered as the
// board plane, every point of the double ring lands within half a pixel of where it went, and
// no wire or ring edge outlines itself into a dart.
TEST_F(DartFinding_Pictures, ACameraLookingFromAnotherAngleShowsNoDarts) {
  const cv::Mat empty = photographed(board());
  for (const cv::Matx33d& view :
       {tiltedView(3, -2, {1, 0}), tiltedView(-2, 3, {0.6, -0.8}), tiltedView(1, 1, {0, 1})}) {
    const Found found = findOn(empty, seenThrough(empty, view));
    EXPECT_TRUE(found.darts.empty()) << found.darts.size() << " darts";
    for (int k = 0; k < 8; ++k) {
      const double angle = k * CV_PI / 4.0;
      const cv::Point2f rim = kBull + 220.0f * cv::Point2f(std::cos(angle), std::sin(angle));
      const cv::Vec3d truth = view * cv::Vec3d(rim.x, rim.y, 1.0);
      const cv::Point2f expected(truth[0] / truth[2], truth[1] / truth[2]);
      EXPECT_LE(cv::norm(view_registration::toCurrent(found.registration, rim) - expected), 0.5)
          << "rim point " << rim;
    }
  }
}

// Three darts in one picture, taken by a moved camera: three darts, each tip on its own point
// (in the empty picture's pixels; the drawn point's round cap and the lens reach 2.5 px past it).
TEST_F(DartFinding_Pictures, SeveralDartsAreSeparatedWithTheirOwnTips) {
  const cv::Mat empty = photographed(board());
  cv::Mat withDarts = board();
  const std::vector<std::pair<cv::Point2f, cv::Point2f>> darts = {
      {{160, 250}, {-1.0f, 0.0f}}, {{470, 170}, {1.0f, 0.0f}}, {{320, 500}, {0.0f, 1.0f}}};
  for (const auto& dart : darts) drawDart(withDarts, dart.first, dart.second);
  const Found found = findOn(empty, moved(photographed(withDarts), 2, -3, 0.2));
  ASSERT_EQ(found.darts.size(), darts.size());
  for (const auto& dart : darts) {
    double nearest = 1e9;
    for (const dart_finding::FoundDart& seen : found.darts)
      if (seen.tipFound) nearest = std::min(nearest, cv::norm(seen.tip - dart.first));
    EXPECT_LE(nearest, 4.0) << "dart with tip " << dart.first;
  }
}

// Darts whose shafts match the board show flights apart from their barrels (50 px, over twice
// the gap that joins pieces): each still counts once, with its tip on its point.
TEST_F(DartFinding_Pictures, FlightsApartFromTheirBarrelAreOneDart) {
  const cv::Mat empty = photographed(board());
  cv::Mat withDarts = board();
  const std::vector<std::pair<cv::Point2f, cv::Point2f>> darts = {{{120, 250}, {-1.0f, 0.0f}},
                                                                  {{520, 400}, {1.0f, 0.0f}}};
  for (const auto& dart : darts) drawDart(withDarts, dart.first, dart.second, 50.0f);
  const Found found = findOn(empty, photographed(withDarts));
  ASSERT_EQ(found.darts.size(), darts.size());
  for (size_t k = 0; k < darts.size(); ++k) {
    double nearest = 1e9;
    for (const dart_finding::FoundDart& seen : found.darts)
      if (seen.tipFound) nearest = std::min(nearest, cv::norm(seen.tip - darts[k].first));
    EXPECT_LE(nearest, 4.0) << "dart with tip " << darts[k].first;
  }
}

// What is left of a dart almost wholly hidden is too small to score, and is told apart so the
// user can look there; a speck of the size registration leaves is not.
TEST_F(DartFinding_Pictures, ChangesTooSmallForADartAreToldNotScored) {
  const cv::Mat empty = photographed(board());
  cv::Mat current = board();
  cv::rectangle(current, cv::Rect(400, 180, 20, 15), cv::Scalar(125), cv::FILLED);  // half a dart
  cv::circle(current, cv::Point(200, 420), 2, cv::Scalar(125), cv::FILLED);         // a speck
  const dart_finding::FindingParams params;
  const cv::Mat region = dart_finding::boardRegion(kSize, kOuterDouble, params);
  std::vector<dart_finding::SmallChange> small;
  const std::vector<dart_finding::FoundDart> darts = dart_finding::findDarts(
      empty, photographed(current), region, kOuterDouble, params, false, &small);
  EXPECT_TRUE(darts.empty());
  ASSERT_EQ(small.size(), 1u);
  EXPECT_NEAR(small[0].center.x, 410, 3);
  EXPECT_NEAR(small[0].center.y, 187, 3);
  EXPECT_GT(small[0].areaShare, 0.25);
  EXPECT_LT(small[0].areaShare, 1.0);
}

}  // namespace
