// View registration: a moved, turned or tilted camera's picture is found on its reference, and
// the misalignment residue covers what half a pixel of error leaves of the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "runtime/dart_finding.h"
#include "runtime/view_registration.h"
#include "drawn_views.h"

namespace {

using drawn_views::board;
using drawn_views::kBull;
using drawn_views::kSize;
using drawn_views::moved;
using drawn_views::photographed;

struct Move {
  double dx, dy, degrees;
};

std::ostream& operator<<(std::ostream& out, const Move& move) {
  return out << move.dx << "," << move.dy << " px, " << move.degrees << " degrees";
}

class ViewRegistration_Moved : public ::testing::TestWithParam<Move> {
 protected:
  void SetUp() override { logging::setLogLevel(logging::ERROR); }
};

// Points of the double ring land where the camera's move took them, and the picture resampled
// back lies on its reference.
TEST_P(ViewRegistration_Moved, RingPointsLandWhereTheMoveTookThem) {
  const Move move = GetParam();
  const cv::Mat empty = photographed(board());
  const cv::Mat current = moved(empty, move.dx, move.dy, move.degrees);
  const cv::Mat everywhere(kSize, CV_8UC1, cv::Scalar(255));
  const view_registration::Registration registration = view_registration::registerToReference(
      empty, current, everywhere, view_registration::RegistrationParams{});
  ASSERT_TRUE(registration.converged);
  cv::Mat warp = cv::getRotationMatrix2D(kBull, move.degrees, 1.0);
  warp.at<double>(0, 2) += move.dx;
  warp.at<double>(1, 2) += move.dy;
  for (int k = 0; k < 8; ++k) {
    const double angle = CV_PI * k / 4.0;
    const cv::Point2f ring = kBull + 210.0f * cv::Point2f(std::cos(angle), std::sin(angle));
    const cv::Point2f expected(
        warp.at<double>(0, 0) * ring.x + warp.at<double>(0, 1) * ring.y + warp.at<double>(0, 2),
        warp.at<double>(1, 0) * ring.x + warp.at<double>(1, 1) * ring.y + warp.at<double>(1, 2));
    EXPECT_LE(cv::norm(view_registration::toCurrent(registration, ring) - expected), 0.5)
        << "ring point " << ring;
  }
  const cv::Mat aligned = view_registration::alignedPicture(current, registration);
  const cv::Rect inside(kBull.x - 200, kBull.y - 200, 400, 400);
  cv::Mat difference;
  cv::absdiff(aligned(inside), empty(inside), difference);
  EXPECT_LT(cv::mean(difference)[0], 3.0);
}

INSTANTIATE_TEST_SUITE_P(Moves, ViewRegistration_Moved,
                         ::testing::Values(Move{3, -2, 0.0}, Move{-4, 1, 0.3}, Move{1, 4, -0.25}));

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

}  // namespace
