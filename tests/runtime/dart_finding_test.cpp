// Dart finding on still pictures: a moved camera is registered away instead of becoming darts,
// and several darts at once are separated, each with its own tip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "runtime/dart_finding.h"

namespace {

const cv::Size kSize(640, 640);
const cv::Point2f kBull(320, 320);
const cv::RotatedRect kOuterDouble(kBull, cv::Size2f(440, 440), 0.0f);

// A grey board: twenty alternating light and dark sectors, rings, wires and a speckled surround
// so that every shift of the picture shows.
cv::Mat board() {
  cv::Mat picture(kSize, CV_8UC1, cv::Scalar(170));
  cv::RNG random(7);
  for (int k = 0; k < 400; ++k)
    cv::circle(picture, cv::Point(random.uniform(0, kSize.width), random.uniform(0, kSize.height)),
               3, cv::Scalar(random.uniform(100, 230)), cv::FILLED);
  cv::circle(picture, kBull, 260, cv::Scalar(30), cv::FILLED);
  for (int k = 0; k < 20; ++k) {
    const double from = 18.0 * k - 9.0;
    cv::ellipse(picture, kBull, cv::Size(220, 220), 0.0, from, from + 18.0,
                cv::Scalar(k % 2 ? 210 : 50), cv::FILLED);
  }
  for (int radius : {220, 205, 140, 128, 20, 9})
    cv::circle(picture, kBull, radius, cv::Scalar(120), 2);
  for (int k = 0; k < 20; ++k) {
    const double angle = (18.0 * k - 9.0) * CV_PI / 180.0;
    cv::line(picture, kBull, kBull + 220.0f * cv::Point2f(std::cos(angle), std::sin(angle)),
             cv::Scalar(240), 1, cv::LINE_AA);
  }
  return picture;
}

// The picture through a lens, which softens every edge.
cv::Mat photographed(const cv::Mat& picture) {
  cv::Mat soft;
  cv::GaussianBlur(picture, soft, cv::Size(5, 5), 1.0);
  return soft;
}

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

// The picture as a camera moved by (dx, dy) px and turned by `degrees` about the bull sees it.
cv::Mat moved(const cv::Mat& picture, double dx, double dy, double degrees) {
  cv::Mat warp = cv::getRotationMatrix2D(kBull, degrees, 1.0);
  warp.at<double>(0, 2) += dx;
  warp.at<double>(1, 2) += dy;
  cv::Mat out;
  cv::warpAffine(picture, out, warp, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

// The board as a camera that moved by (dx, dy) px sees it when it also looks from a slightly
// other angle: the board plane's homography, which foreshortens the side `lean` points to by
// about 1 % at the double ring.
cv::Matx33d tiltedView(double dx, double dy, cv::Point2d lean) {
  const cv::Matx33d toBull(1, 0, -kBull.x, 0, 1, -kBull.y, 0, 0, 1);
  const cv::Matx33d tilt(1, 0, 0, 0, 1, 0, lean.x * 4e-5, lean.y * 4e-5, 1);
  const cv::Matx33d back(1, 0, kBull.x + dx, 0, 1, kBull.y + dy, 0, 0, 1);
  return back * tilt * toBull;
}

cv::Mat seenThrough(const cv::Mat& picture, const cv::Matx33d& view) {
  cv::Mat out;
  cv::warpPerspective(picture, out, cv::Mat(view), picture.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  return out;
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

// What a whole-pixel tolerance leaves of a registration off by half a pixel stays within the
// residue on every wire and ring edge, and the residue is nothing on the flat beds.
TEST(ViewRegistration_MisalignmentResidue, CoversWhatHalfAPixelLeavesOfTheEdges) {
  const cv::Mat empty = photographed(board());
  const cv::Mat residue = view_registration::misalignmentResidue(empty);
  const dart_finding::FindingParams params;
  for (const cv::Point2d shift : {cv::Point2d(0.5, 0.0), cv::Point2d(-0.5, 0.5)}) {
    const cv::Mat difference = view_registration::toleratedDifference(
        empty, moved(empty, shift.x, shift.y, 0.0), params.tolerance, params.dart.light);
    cv::Mat unexplained;
    cv::subtract(difference, residue, unexplained);
    double worst = 0.0;
    cv::minMaxLoc(unexplained(cv::Rect(2, 2, kSize.width - 4, kSize.height - 4)), nullptr, &worst);
    EXPECT_LE(worst, 1.0) << "shift " << shift;  // one grey level of rounding
  }
  const cv::Rect flatBed(310, 200, 20, 20);  // inside segment 20's single, away from its wires
  EXPECT_EQ(cv::countNonZero(residue(flatBed)), 0);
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
