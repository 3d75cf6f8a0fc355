// Perspective stage: correspondences between wires and the model circle, the pose under the
// fixed camera, and the rectified board picture, on boards drawn in code.
#include "calibration/perspective_processing.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"

namespace {

// The sixth value, 170, is the radius the model points below must lie on, and the last, 800, is
// the side of the square output picture in pixels.
const perspective_processing::DartboardSpec kSpec{6.35f, 15.9f, 99.0f, 107.0f, 162.0f, 170.0f, 800};

// A face-on board: a white disc of the given radius with twenty wires on its edge.
struct FaceOnBoard {
  cv::Mat frame;
  DartboardCalibration calibration;
};

// Disc edge, outer double ellipse and wire points all share one circle around the bull, so the
// face-on view has a known answer. Ellipses other than the outer double keep their defaults.
FaceOnBoard faceOnBoard(cv::Size size, cv::Point center, float radius) {
  FaceOnBoard board;
  board.frame = cv::Mat(size, CV_8UC3, cv::Scalar(40, 40, 40));
  cv::circle(board.frame, center, cvRound(radius), cv::Scalar(255, 255, 255), -1, cv::LINE_AA);
  board.calibration.cameraIndex = 0;
  board.calibration.bullCenter = center;
  board.calibration.ellipses.outerDouble =
      cv::RotatedRect(cv::Point2f(center), cv::Size2f(2 * radius, 2 * radius), 0.0f);
  // Without this flag the stage gives back a copy of the frame instead of a rectified board.
  board.calibration.ellipses.doublesValid = true;
  // Angles run 9, 27, ... 351 degrees. As image y points down, they advance clockwise on the
  // screen.
  for (int k = 0; k < 20; ++k) {
    const float a = static_cast<float>((9.0 + 18.0 * k) * CV_PI / 180.0);
    board.calibration.wires.wirePoints[k] =
        cv::Point2f(center) + radius * cv::Point2f(std::cos(a), std::sin(a));
  }
  return board;
}

// One channel is enough because the drawn boards hold only greys: 40 outside the disc, 255 inside,
// blends along the smoothed edge. The point must lie inside the picture, as release builds of
// OpenCV do not check it.
bool isWhite(const cv::Mat& picture, cv::Point p) { return picture.at<cv::Vec3b>(p)[0] > 200; }

// The name becomes the test's suffix, so it must be unique and hold only characters GoogleTest
// accepts.
struct FaceOnCase {
  const char* name;
  cv::Size frameSize;
  cv::Point center;
  float radius;
};

class PerspectiveProcessing_RectifiedBoard : public ::testing::TestWithParam<FaceOnCase> {};

TEST_P(PerspectiveProcessing_RectifiedBoard, FaceOnBoardFillsTheSquareAsACentredCircle) {
  const FaceOnCase& c = GetParam();
  const FaceOnBoard board = faceOnBoard(c.frameSize, c.center, c.radius);
  const cv::Mat rectified =
      perspective_processing::processPerspective(board.frame, board.calibration, false, kSpec);
  ASSERT_EQ(rectified.size(), cv::Size(800, 800));
  // 170 mm of a 510 mm square across 800 px: radius 266.7 px around the middle.
  const double radius = 170.0 * 800.0 / 510.0;
  // Twelve directions are probed 8 px either side of the edge, at radii of about 258.7 and 274.7
  // px. The margin, roughly 5 mm on the board, absorbs edge smoothing and small pose errors.
  for (int degrees = 0; degrees < 360; degrees += 30) {
    const double a = degrees * CV_PI / 180.0;
    const cv::Point2d u(std::cos(a), std::sin(a));
    EXPECT_TRUE(isWhite(rectified, cv::Point2d(400, 400) + u * (radius - 8))) << degrees;
    EXPECT_FALSE(isWhite(rectified, cv::Point2d(400, 400) + u * (radius + 8))) << degrees;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, PerspectiveProcessing_RectifiedBoard,
    ::testing::Values(FaceOnCase{"Centred", {1280, 720}, {640, 360}, 300.0f},
                      FaceOnCase{"OffCentre", {1280, 720}, {500, 330}, 250.0f},
                      FaceOnCase{"SmallFrame", {640, 480}, {320, 240}, 150.0f}),
    [](const ::testing::TestParamInfo<FaceOnCase>& info) { return std::string(info.param.name); });

TEST(PerspectiveProcessing_RectifiedBoard,
     OutputSizeFollowsTheSpecificationAndOutsideTheFrameIsBlack) {
  // A board near the frame corner: part of the model square lies outside the frame.
  const FaceOnBoard board = faceOnBoard({640, 480}, {120, 110}, 100.0f);
  perspective_processing::DartboardSpec spec = kSpec;
  spec.outputSize = 300;
  const cv::Mat rectified =
      perspective_processing::processPerspective(board.frame, board.calibration, false, spec);
  ASSERT_EQ(rectified.size(), cv::Size(300, 300));
  // Here 170 mm spans 100 px, so the 510 mm square spans 300 px and starts near (-30, -40) in the
  // frame. Output pixel (2, 2) therefore falls outside; black also differs from the frame's
  // background of 40.
  EXPECT_EQ(rectified.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 0));
  EXPECT_TRUE(isWhite(rectified, {150, 150}));
}

TEST(PerspectiveProcessing_Stage, WithoutFittedDoublesTheFrameComesBackWithBothErrors) {
  FaceOnBoard board = faceOnBoard({640, 480}, {320, 240}, 150.0f);
  // The ellipse itself stays usable, so the flag alone must make the stage give up.
  board.calibration.ellipses.doublesValid = false;
  ::testing::internal::CaptureStdout();
  const cv::Mat result =
      perspective_processing::processPerspective(board.frame, board.calibration, false, kSpec);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The sizes must agree before the next check, since cv::norm throws on pictures of different
  // sizes.
  ASSERT_EQ(result.size(), board.frame.size());
  EXPECT_EQ(cv::norm(result, board.frame, cv::NORM_INF), 0.0);
  EXPECT_NE(result.data, board.frame.data);  // a copy, not the caller's picture
  const size_t first = out.find("Insufficient calibration data for intersection calculation");
  const size_t second = out.find("Failed to compute ring-wire intersections");
  // Both searches must succeed before the order is compared: npos is the largest size_t, so a
  // missing second message would otherwise pass as coming later.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST(PerspectiveProcessing_Stage, EmptyFrameGivesAnEmptyPicture) {
  // The calibration is complete, which leaves the empty frame as the only reason to fail.
  const FaceOnBoard board = faceOnBoard({640, 480}, {320, 240}, 150.0f);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(perspective_processing::processPerspective(cv::Mat(), board.calibration, false, kSpec)
                  .empty());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Empty input image"), std::string::npos);
}

TEST(PerspectiveProcessing_Correspondence,
     OneOuterDoublePointPerWireWithTheWiresAngleOnTheModelCircle) {
  FaceOnBoard board = faceOnBoard({640, 480}, {320, 240}, 150.0f);
  // The wire points stay on the old circle of radius 150, so most no longer lie on the ellipse and
  // the image points have to be computed by intersection.
  board.calibration.ellipses.outerDouble.size = cv::Size2f(300, 200);  // a squashed view
  board.calibration.wires.wirePoints[7] = cv::Point2f(0, 0);           // an empty slot
  const perspective_processing::RingIntersections table =
      perspective_processing::findAllRingWireIntersections(board.calibration, kSpec);
  ASSERT_TRUE(table.isValid);
  ASSERT_EQ(table.imagePoints.size(), 20u);
  ASSERT_EQ(table.modelPoints.size(), 20u);
  const cv::Point2f bull(board.calibration.bullCenter);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(table.imagePoints[i].size(), 1u);
    ASSERT_EQ(table.modelPoints[i].size(), 1u);
    // Slot 7 goes through the same formula: from the bull at (320, 240), the point (0, 0) lies at
    // about -143 degrees, so even an empty slot yields a pair.
    const cv::Point2f w = board.calibration.wires.wirePoints[i] - bull;
    const float theta = std::atan2(w.y, w.x);
    const cv::Point2f image = table.imagePoints[i][0];
    // On the ellipse (semi-axes 150 and 100) along the wire.
    const cv::Point2f d = image - bull;
    EXPECT_NEAR(d.x * d.x / (150.f * 150.f) + d.y * d.y / (100.f * 100.f), 1.0f, 1e-3f) << i;
    EXPECT_NEAR(std::atan2(d.y, d.x), theta, 1e-3f) << i;
    const cv::Point3f model = table.modelPoints[i][0];
    // The model point keeps the angle seen in the image, with y not flipped and no correction for
    // the squashed view.
    EXPECT_NEAR(model.x, 170.0f * std::cos(theta), 1e-3f) << i;
    EXPECT_NEAR(model.y, 170.0f * std::sin(theta), 1e-3f) << i;
    EXPECT_EQ(model.z, 0.0f);
  }
}

TEST(PerspectiveProcessing_Correspondence,
     LineIntersectionIsTheRayFromTheFirstPointThroughTheSecond) {
  const cv::RotatedRect ellipse({300.0f, 200.0f}, {200.0f, 100.0f}, 30.0f);
  // The start is inside the ellipse but off its centre, so a ray cast from the centre would give
  // another point. The second point lies just outside, and the direction is 45 degrees.
  const cv::Point2f from(310.0f, 190.0f), through(380.0f, 260.0f);
  const cv::Point2f expected = math::intersectRayWithEllipse(
      from, std::atan2(through.y - from.y, through.x - from.x), ellipse);
  const cv::Point2f found =
      perspective_processing::findEllipseLineIntersection(ellipse, from, through);
  EXPECT_NEAR(found.x, expected.x, 1e-4f);
  EXPECT_NEAR(found.y, expected.y, 1e-4f);
}

TEST(PerspectiveProcessing_Stage, WiresAllMissingDoesNotStopTheCalibration) {
  // The wire stage found nothing: twenty empty slots, all pointing at the picture origin.
  FaceOnBoard board = faceOnBoard({640, 480}, {320, 240}, 150.0f);
  // All twenty directions are now equal, so the image points collapse onto one spot and cannot fix
  // a pose.
  for (cv::Point2f& p : board.calibration.wires.wirePoints) p = cv::Point2f(0, 0);
  cv::Mat result;
  // Only the absence of an exception is required; the returned picture is left unchecked.
  EXPECT_NO_THROW(result = perspective_processing::processPerspective(
                      board.frame, board.calibration, false, kSpec));
}

}  // namespace
