// Which wire starts segment 20: the user's point, the board's printed numbers, the orientation
// stage's rule and the upright default, on drawn face-on calibrations whose answers can be
// worked out by hand and on simulated boards calibrated as the runtime does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/board_rectification.h"
#include "calibration/orientation_decision.h"
#include "detector/geometry_calibration.h"
#include "detector/orientation_override.h"
#include "drawn_board.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "true_orientation.h"

namespace {

using orientation_decision::Source;

// A face-on board of radius 200 px around (400, 400): wire k at the picture angle
// -171 + 18 k degrees, so sector k (wire k to wire k + 1) has its middle at -162 + 18 k and
// sector 4 points straight up.
DartboardCalibration faceOnCalibration() {
  DartboardCalibration calibration;
  calibration.cameraIndex = 0;
  calibration.bullCenter = {400, 400};
  calibration.ellipses.outerDouble = cv::RotatedRect({400, 400}, {400, 400}, 0);
  calibration.ellipses.innerDouble = cv::RotatedRect({400, 400}, {381, 381}, 0);
  calibration.ellipses.outerBull = cv::RotatedRect({400, 400}, {37, 37}, 0);
  calibration.ellipses.bullseye = cv::RotatedRect({400, 400}, {15, 15}, 0);
  calibration.ellipses.doublesValid = true;
  calibration.ellipses.bullsValid = true;
  for (int k = 0; k < 20; ++k) {
    const double a = (-171.0 + 18.0 * k) * CV_PI / 180.0;
    calibration.wires.wirePoints[k] = cv::Point2f(static_cast<float>(400 + 200 * std::cos(a)),
                                                  static_cast<float>(400 + 200 * std::sin(a)));
  }
  calibration.wires.isValid = true;
  return calibration;
}

cv::Point2f atAngle(double degrees, double radius) {
  const double a = degrees * CV_PI / 180.0;
  return {static_cast<float>(400 + radius * std::cos(a)),
          static_cast<float>(400 + radius * std::sin(a))};
}

struct PointCase {
  const char* what;
  double angleDeg;  // picture angle from the bull
  double radiusPx;
  int sector;  // -1: refused
};

class OrientationDecision_SectorAtPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(OrientationDecision_SectorAtPoint, FindsTheSectorScoringWalksOrRefusesPointsOffTheBoard) {
  const PointCase& c = GetParam();
  EXPECT_EQ(
      orientation_decision::sectorAtPoint(faceOnCalibration(), atAngle(c.angleDeg, c.radiusPx)),
      c.sector);
}

INSTANTIATE_TEST_SUITE_P(Points, OrientationDecision_SectorAtPoint,
                         ::testing::Values(PointCase{"straight_up_single", -90.0, 150.0, 4},
                                           PointCase{"treble", -90.0, 110.0, 4},
                                           PointCase{"just_after_wire_0", -170.0, 150.0, 0},
                                           PointCase{"across_the_zero_direction", 179.0, 150.0, 19},
                                           PointCase{"on_the_printed_number", 0.0, 250.0, 9},
                                           PointCase{"in_the_outer_bull", -90.0, 12.0, -1},
                                           PointCase{"beyond_the_numbers", -90.0, 300.0, -1}),
                         [](const ::testing::TestParamInfo<PointCase>& info) {
                           return info.param.what;
                         });

TEST(OrientationDecision_UprightSector, TakesTheSectorPointingUpAmongTheDarkOnes) {
  const DartboardCalibration calibration = faceOnCalibration();
  EXPECT_EQ(orientation_decision::uprightSector(calibration, -1), 4);
  EXPECT_EQ(orientation_decision::uprightSector(calibration, 0), 4);
  // Odd sectors dark: 3 and 5 lie 18 degrees either side of the top; the first is taken.
  EXPECT_EQ(orientation_decision::uprightSector(calibration, 1), 3);
}

TEST(OrientationDecision_UprightSector, MeasuresOnTheFaceOnBoardNotInThePicture) {
  // The same board seen squashed to half its height and leaning: picture angles change, the
  // sector that points up on the board does not.
  DartboardCalibration calibration = faceOnCalibration();
  const cv::Matx33d squash(1.0, 0.3, -120.0, 0.0, 0.5, 200.0, 0.0, 0.0, 1.0);
  auto map = [&squash](cv::Point2f p) {
    const cv::Vec3d v = squash * cv::Vec3d(p.x, p.y, 1.0);
    return cv::Point2f(static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2]));
  };
  for (cv::Point2f& wire : calibration.wires.wirePoints) wire = map(wire);
  calibration.bullCenter = map({400, 400});
  std::vector<cv::Point2f> rim;
  for (int d = 0; d < 360; d += 10) rim.push_back(map(atAngle(d, 200)));
  calibration.ellipses.outerDouble = cv::fitEllipse(rim);
  calibration.ellipses.innerDoublePointCount = 0;
  ASSERT_TRUE(board_rectification::fitBoardFrame(calibration).valid);
  EXPECT_EQ(orientation_decision::uprightSector(calibration, 0), 4);
}

struct FallbackCase {
  const char* what;
  int stageAnswer;  // the orientation stage's wedge20WireIndex
  Source source;
  int wedge20WireIndex;
};

class OrientationDecision_WithoutNumbers : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(OrientationDecision_WithoutNumbers, FallsBackToTheStageThenToTheUprightDefault) {
  DartboardCalibration calibration = faceOnCalibration();
  calibration.orientation.wedge20WireIndex = GetParam().stageAnswer;
  const cv::Mat blank(800, 800, CV_8UC3, cv::Scalar(90, 90, 90));
  const auto decision = orientation_decision::decideWedge20(blank, calibration, std::nullopt);
  EXPECT_EQ(decision.source, GetParam().source);
  EXPECT_EQ(decision.wedge20WireIndex, GetParam().wedge20WireIndex);
  EXPECT_EQ(decision.reading.wedge20WireIndex, -1);
  EXPECT_EQ(decision.stageWedge20WireIndex, GetParam().stageAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OrientationDecision_WithoutNumbers,
    ::testing::Values(FallbackCase{"stage_answer", 7, Source::CLIP_WIRES, 7},
                      FallbackCase{"no_stage_answer", -1, Source::UPRIGHT_DEFAULT, 4}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return info.param.what; });

// A drawn board whose dark sectors are the even ones, with blank blocks for numbers: the
// clip-wire answer stands when it names a dark sector and is refused for a light one (segment 20
// is dark), leaving the upright default.
TEST(OrientationDecision_Decision, ClipWireAnswerMustNameADarkSector) {
  drawn_board::BoardLayout layout;
  layout.frameSize = {800, 800};
  layout.center = {400.0f, 400.0f};
  layout.radius = 250.0f;
  const drawn_board::DrawnBoard board = drawn_board::drawBoard(layout);
  DartboardCalibration calibration = board.calibration;
  calibration.ellipses.innerTriple = drawn_board::boardEllipse(layout, 99.0f / 170);
  calibration.ellipses.outerTriple = drawn_board::boardEllipse(layout, 107.0f / 170);
  for (int k = 0; k < 20; ++k) {
    calibration.wires.wirePoints[k] =
        drawn_board::boardPoint(layout, 1.0f, layout.firstWireDegrees + 18.0f * k);
  }
  calibration.wires.isValid = true;
  for (int stageAnswer : {6, 7}) {
    calibration.orientation.wedge20WireIndex = stageAnswer;
    const auto decision =
        orientation_decision::decideWedge20(board.frame, calibration, std::nullopt);
    ASSERT_EQ(decision.reading.darkParity, 0) << decision.reading.reason;
    const bool dark = stageAnswer % 2 == 0;
    EXPECT_EQ(decision.source, dark ? Source::CLIP_WIRES : Source::UPRIGHT_DEFAULT);
    EXPECT_EQ(decision.wedge20WireIndex % 2, 0) << "segment 20 must be a dark sector";
  }
}

// The number shapes answer only where the numbers along the ring did not read enough of the
// ring to prefer a turn, or prefer the same one; and not where the ring reads too little because
// flights lie over it, since the shapes would read the flights as digits.
struct ContradictionCase {
  const char* what;
  int shapesAnswer;  // -1: the shapes gave no answer
  int stripBest;     // -1: too few sectors along the ring to prefer a turn
  int underCover;    // sectors the strip found a flight or a barrel over
  int answerTaken;
};

class OrientationDecision_ShapesAgainstStrip : public ::testing::TestWithParam<ContradictionCase> {
};

TEST_P(OrientationDecision_ShapesAgainstStrip, AShapesAnswerNamingAnotherTurnIsNotTaken) {
  const ContradictionCase& c = GetParam();
  number_reading::Reading shapes, strip;
  shapes.wedge20WireIndex = c.shapesAnswer;
  shapes.bestCandidate = c.shapesAnswer;
  strip.bestCandidate = c.stripBest;
  strip.sectorsUnderCover = c.underCover;
  const number_reading::Reading taken = orientation_decision::unlessContradicted(shapes, strip);
  EXPECT_EQ(taken.wedge20WireIndex, c.answerTaken);
  if (taken.wedge20WireIndex < 0 && c.shapesAnswer >= 0) EXPECT_FALSE(taken.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrientationDecision_ShapesAgainstStrip,
    ::testing::Values(ContradictionCase{"strip_prefers_another_turn", 12, 18, 0, -1},
                      ContradictionCase{"strip_prefers_the_same_turn", 12, 12, 0, 12},
                      ContradictionCase{"strip_prefers_the_same_turn_past_a_flight", 12, 12, 2, 12},
                      ContradictionCase{"strip_read_too_little", 12, -1, 0, 12},
                      ContradictionCase{"strip_read_too_little_under_flights", 12, -1, 2, -1},
                      ContradictionCase{"no_shapes_answer", -1, 18, 0, -1}),
    [](const ::testing::TestParamInfo<ContradictionCase>& info) { return info.param.what; });

TEST(OrientationDecision_Decision, UserPointWinsAndAPointOffTheBoardIsRefused) {
  DartboardCalibration calibration = faceOnCalibration();
  calibration.orientation.wedge20WireIndex = 7;
  const cv::Mat blank(800, 800, CV_8UC3, cv::Scalar(90, 90, 90));
  const auto byPoint = orientation_decision::decideWedge20(blank, calibration, atAngle(100, 150));
  EXPECT_EQ(byPoint.source, Source::USER_POINT);
  EXPECT_EQ(byPoint.wedge20WireIndex, 15);  // the middle of sector 15 lies at 108 degrees
  const auto refused = orientation_decision::decideWedge20(blank, calibration, cv::Point2f(5, 5));
  EXPECT_TRUE(refused.pointRefused);
  EXPECT_EQ(refused.source, Source::CLIP_WIRES);
  EXPECT_EQ(refused.wedge20WireIndex, 7);
}

TEST(OrientationDecision_Decision, NothingIsDecidedWithoutACalibratedBoardOrWithoutTwentyWires) {
  DartboardCalibration noDoubles = faceOnCalibration();
  noDoubles.ellipses.doublesValid = false;
  DartboardCalibration noWires = faceOnCalibration();
  noWires.wires.isValid = false;
  for (const DartboardCalibration& calibration : {noDoubles, noWires}) {
    const auto decision = orientation_decision::decideWedge20(
        cv::Mat(800, 800, CV_8UC3, cv::Scalar(90, 90, 90)), calibration, atAngle(-90, 150));
    EXPECT_EQ(decision.source, Source::NO_BOARD);
    EXPECT_EQ(decision.wedge20WireIndex, -1);
  }
}

// Simulated views: preset, camera, size, board turn, number style, logo, camera roll.
struct SimView {
  const char* what;
  const char* preset;
  int camera;
  int width;
  int height;
  int rotation;
  const char* style;
  bool logo;
  int roll;
};

struct Calibrated {
  camera_rig::CameraModel camera;
  cv::Mat frame;
  DartboardCalibration record;
  orientation_decision::Decision decision;
  int truth;  // calibrated wire nearest the board's true segment-20 wire
};

// Paints the number ring (173 to 245 mm) in the ring's own black, so nothing can be read.
void hideNumbers(cv::Mat& frame, const camera_rig::CameraModel& camera) {
  auto circle = [&camera](double radius) {
    std::vector<cv::Point> points;
    for (int d = 0; d < 360; d += 2)
      points.push_back(
          cv::Point(camera_rig::projectBoardPoint(camera, dartboard::polarPoint(d, radius))));
    return points;
  };
  cv::Mat ring = cv::Mat::zeros(frame.size(), CV_8UC1);
  cv::fillPoly(ring, std::vector<std::vector<cv::Point>>{circle(245.0)}, cv::Scalar(255));
  cv::fillPoly(ring, std::vector<std::vector<cv::Point>>{circle(173.0)}, cv::Scalar(0));
  frame.setTo(cv::Scalar(32, 30, 30), ring);
}

Calibrated calibrate(const SimView& view, bool numbersHidden = false) {
  Calibrated c;
  c.camera = camera_rig::makeCamera(view.preset, view.camera, view.width, view.height,
                                    view.rotation, view.roll);
  board_renderer::RenderOptions render;
  render.numberStyle = view.style;
  render.logo = view.logo;
  c.frame = board_renderer::renderBoard(c.camera, render);
  if (numbersHidden) hideNumbers(c.frame, c.camera);
  c.record = geometry_calibration::calibrateSingleCamera(c.frame, view.camera, false, &c.decision);
  c.truth = true_orientation::nearestWire(c.record, c.camera);
  return c;
}

cv::Point2f segment20Pixel(const camera_rig::CameraModel& camera, double radiusMm) {
  return cv::Point2f(camera_rig::projectBoardPoint(
      camera, dartboard::polarPoint(camera.boardRotationDeg, radiusMm)));
}

class OrientationDecision_SimulatedBoard : public ::testing::TestWithParam<SimView> {};

TEST_P(OrientationDecision_SimulatedBoard, NumbersDecideRightAndTheUsersPointAlwaysWins) {
  const Calibrated c = calibrate(GetParam());
  ASSERT_TRUE(c.record.wires.isValid);
  EXPECT_EQ(c.decision.source, Source::BOARD_NUMBERS) << c.decision.reading.reason;
  EXPECT_EQ(c.record.orientation.wedge20WireIndex, c.truth)
      << "margin " << c.decision.reading.margin;
  // A point anywhere in segment 20 (treble, outer single, double) decides, whatever the
  // numbers said; a point in segment 1 gives the next wire.
  for (double radius : {103.0, 135.0, 166.0}) {
    const auto byPoint =
        orientation_decision::decideWedge20(c.frame, c.record, segment20Pixel(c.camera, radius));
    EXPECT_EQ(byPoint.source, Source::USER_POINT);
    EXPECT_EQ(byPoint.wedge20WireIndex, c.truth) << "point at " << radius << " mm";
  }
  const cv::Point2f inSegment1(camera_rig::projectBoardPoint(
      c.camera, dartboard::polarPoint(c.camera.boardRotationDeg + 18.0, 135.0)));
  EXPECT_EQ(orientation_decision::decideWedge20(c.frame, c.record, inSegment1).wedge20WireIndex,
            (c.truth + 1) % 20);
}

INSTANTIATE_TEST_SUITE_P(
    Views, OrientationDecision_SimulatedBoard,
    ::testing::Values(SimView{"standard_plain", "standard", 0, 1280, 720, 0, "plain", false, 0},
                      SimView{"steep_bold_logo_small", "steep", 1, 960, 540, 90, "bold", true, 0},
                      SimView{"shallow_serif_logo_upside_down", "shallow", 2, 1280, 720, 162,
                              "serif", true, 180},
                      SimView{"mixed_plain_logo_upside_down_small", "mixed", 0, 960, 540, 306,
                              "plain", true, 180}),
    [](const ::testing::TestParamInfo<SimView>& info) { return info.param.what; });

TEST(OrientationDecision_SimulatedBoardWithoutNumbers,
     UprightCameraDefaultsToTheTopAndAnUpsideDownOneNeedsThePoint) {
  const SimView upright{"", "standard", 1, 960, 540, 0, "plain", false, 0};
  const Calibrated a = calibrate(upright, true);
  EXPECT_EQ(a.decision.source, Source::UPRIGHT_DEFAULT);
  EXPECT_EQ(a.record.orientation.wedge20WireIndex, a.truth);

  // Upside down, the default names the dark segment at the picture's top: segment 3, ten
  // sectors away. The user's point, given the runtime's way, puts it right.
  const SimView upsideDown{"", "standard", 1, 960, 540, 0, "plain", false, 180};
  const Calibrated b = calibrate(upsideDown, true);
  EXPECT_EQ(b.decision.source, Source::UPRIGHT_DEFAULT);
  EXPECT_EQ(b.record.orientation.wedge20WireIndex, (b.truth + 10) % 20);
  const Segment20Points points{{1, segment20Pixel(b.camera, 135.0)}};
  orientation_decision::Decision decision;
  const DartboardCalibration fixed = geometry_calibration::calibrateSingleCamera(
      b.frame, 1, false, &decision, orientation_override::segment20PointFor(points, 1));
  EXPECT_EQ(decision.source, Source::USER_POINT);
  EXPECT_EQ(fixed.orientation.wedge20WireIndex, b.truth);
}

}  // namespace
