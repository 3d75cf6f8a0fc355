// The dashboard's view of the runtime: where a tip lies on the board (against the simulator's
// truth), what a throw event says about the cameras' votes, and how a calibration is reported.
#include "detector/dashboard_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calibration/board_position.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

// One simulated view. The rotation turns the board and enters the expected point too, while the
// roll goes only to makeCamera, so a rolled camera must still give the same board point.
struct BoardPointCase {
  std::string preset;
  int camera;
  double rotationDeg;
  double rollDeg;
};

class DashboardEvents_BoardPositionOfATip : public ::testing::TestWithParam<BoardPointCase> {};

// Board points across every ring and direction, mm (x right, y up).
const std::vector<cv::Point2d> kBoardPoints = {{0, 0},    {3, -4},     {0, 103},  {-60, -150},
                                               {150, 60}, {-120, 115}, {95, -20}, {10, -166}};

// A point of the wall's frame on a board turned clockwise, in the board's own frame (20 up).
cv::Point2d onTurnedBoard(const cv::Point2d& wall, double rotationDeg) {
  // With y up this matrix turns the point counter-clockwise, which undoes the board's clockwise
  // turn. At 90 degrees the wall point (0, 103) becomes (-103, 0): what is on top on the wall is
  // the board's own left side.
  const double r = rotationDeg * CV_PI / 180.0;
  return {wall.x * std::cos(r) - wall.y * std::sin(r), wall.x * std::sin(r) + wall.y * std::cos(r)};
}

TEST_P(DashboardEvents_BoardPositionOfATip, IsWhereTheDartLandedWithinTwoMillimetres) {
  const BoardPointCase& c = GetParam();
  // The calibration is taken from the simulated camera and not from a rendered picture, so ring
  // and wire detection add no error and the 2 mm limit judges the mapping from pixel to board
  // alone.
  const auto camera =
      camera_rig::makeCamera(c.preset, c.camera, 1280, 720, c.rotationDeg, c.rollDeg);
  const DartboardCalibration calibration = ground_truth::perfectCalibration(camera, c.camera);
  for (const cv::Point2d& wall : kBoardPoints) {
    const cv::Point2d pixel = camera_rig::projectBoardPoint(camera, wall);
    const auto found = board_position::boardPointMm(calibration, cv::Point2f(pixel));
    // Has to be an assertion that ends the test, since the lines below dereference the optional.
    ASSERT_TRUE(found.has_value());
    // The answer is expected in the board's own frame. At 18 degrees the wall point (0, 103) is
    // (-31.8, 98.0) there, so an answer left in the wall's frame would miss by far more than 2 mm.
    const cv::Point2d truth = onTurnedBoard(wall, c.rotationDeg);
    EXPECT_LT(cv::norm(*found - truth), 2.0) << "board point " << truth << " found at " << *found;
  }
}

// The turns are whole segments of 18 degrees: 90 is five, 162 is nine and 18 is one. Segment 20
// thus lies under a different wire in the turned views, and the last view is also rolled by half a
// turn.
INSTANTIATE_TEST_SUITE_P(Views, DashboardEvents_BoardPositionOfATip,
                         ::testing::Values(BoardPointCase{"standard", 0, 0, 0},
                                           BoardPointCase{"standard", 2, 90, 0},
                                           BoardPointCase{"steep", 1, 162, 0},
                                           BoardPointCase{"shallow", 0, 18, 180}));

TEST(DashboardEvents_BoardPosition, NeedsRingsWiresAndSegmentTwenty) {
  const auto camera = camera_rig::makeCamera("standard", 0, 1280, 720, 0);
  const DartboardCalibration good = ground_truth::perfectCalibration(camera, 0);
  // The bull lies on the board in any view, so an empty answer below can only come from the part
  // missing in the record.
  const cv::Point2f bull(good.bullCenter);
  // Each copy loses exactly one part and keeps the other two, which shows that each of them is
  // needed by itself.
  DartboardCalibration noOrientation = good;
  noOrientation.orientation.wedge20WireIndex = -1;
  DartboardCalibration noWires = good;
  noWires.wires.isValid = false;
  DartboardCalibration noDoubles = good;
  noDoubles.ellipses.doublesValid = false;
  for (const DartboardCalibration& record : {noOrientation, noWires, noDoubles})
    EXPECT_FALSE(board_position::boardPointMm(record, bull).has_value());
}

// Three cameras see the dart; two say T20, one S20.
TEST(DashboardEvents_ThrowEvent, NamesEachCameraVoteAndTheCamerasThatAgreed) {
  std::vector<DartboardCalibration> calibrations;
  dart_processing::DartStateResult dartState;
  // This point is 103.1 mm from the centre and 2.2 degrees right of straight up, which is inside
  // the treble of segment 20 on a standard board.
  const cv::Point2d landed(4.0, 103.0);
  for (int k = 0; k < 3; ++k) {
    const auto camera = camera_rig::makeCamera("standard", k, 1280, 720, 0);
    // Calibrations and detections are filled in the same camera order, so entry k of both lists
    // belongs to camera k, the number the votes below use.
    calibrations.push_back(ground_truth::perfectCalibration(camera, k));
    dart_processing::CameraDetectionResult seen;
    seen.tip = cv::Point2f(camera_rig::projectBoardPoint(camera, landed));
    seen.tipFound = true;
    dartState.cameras.push_back(seen);
  }
  score_processing::ScoreResult score;
  score.score = "T20";
  score.cameraIndex = 0;
  score.valid = true;
  // Each vote pairs a score with its camera. Only cameras 0 and 2 match the final T20, so they
  // form the agreeing list and camera 1 is reported with its own S20.
  score.votes = {{"T20", 0}, {"S20", 1}, {"T20", 2}};

  // The throw number and the frame set differ, so swapping these two arguments would show up in
  // the checks below.
  const nlohmann::json event = dashboard_events::throwEvent(7, 412, score, dartState, calibrations);
  EXPECT_EQ(event["type"], "throw");
  EXPECT_EQ(event["throw"], 7);
  EXPECT_EQ(event["score"], "T20");
  EXPECT_EQ(event["agreeing"], nlohmann::json({0, 2}));
  EXPECT_EQ(event["frameSet"], 412);
  ASSERT_EQ(event["cameras"].size(), 3u);
  EXPECT_EQ(event["cameras"][1]["score"], "S20");
  EXPECT_FALSE(event["cameras"][1]["agreed"].get<bool>());
  EXPECT_NEAR(event["cameras"][2]["tip"]["x"].get<double>(), dartState.cameras[2].tip.x, 0.05);
  // The board is not turned here, so the landed point needs no conversion before it is compared
  // with the board's frame.
  EXPECT_NEAR(event["boardMm"]["x"].get<double>(), landed.x, 2.0);
  EXPECT_NEAR(event["boardMm"]["y"].get<double>(), landed.y, 2.0);
}

TEST(DashboardEvents_ThrowEvent, MissNoCameraVotedHasNoBoardPoint) {
  score_processing::ScoreResult score;
  score.score = "MISS";
  score.valid = true;
  // With no detections and no calibrations there is nothing to look up, even though the score is
  // valid. The boardMm key must still be present as null, because reading a missing key from a
  // const json object is undefined.
  const nlohmann::json event = dashboard_events::throwEvent(1, 1, score, {}, {});
  EXPECT_TRUE(event["boardMm"].is_null());
  EXPECT_TRUE(event["cameras"].empty());
  EXPECT_TRUE(event["agreeing"].empty());
}

TEST(DashboardEvents_CalibrationEvent,
     TellsPerCameraWhetherUsableWhatDecidedSegmentTwentyAndTheHints) {
  const auto camera = camera_rig::makeCamera("standard", 1, 1280, 720, 0);
  const DartboardCalibration good = ground_truth::perfectCalibration(camera, 1);
  orientation_decision::Decision assumed;
  assumed.source = orientation_decision::Source::UPRIGHT_DEFAULT;
  // Takes over the record's own wire index, so record and decision agree and only the source marks
  // the orientation as assumed.
  assumed.wedge20WireIndex = good.orientation.wedge20WireIndex;
  DartboardCalibration empty;  // a camera that delivered no picture
  empty.cameraIndex = 2;

  // Decisions are matched to records by position. The default decision given for the empty record
  // is the one reported as "none".
  const nlohmann::json event = dashboard_events::calibrationEvent({good, empty}, {assumed, {}});
  ASSERT_EQ(event["cameras"].size(), 2u);
  const nlohmann::json& first = event["cameras"][0];
  EXPECT_TRUE(first["usable"].get<bool>());
  EXPECT_EQ(first["orientation"]["source"], "upright default");
  // The record itself is complete, so the single hint comes from the assumed orientation. It has
  // to name camera 1 in the option it suggests, which is the record's cameraIndex and not its
  // position 0 in the list.
  ASSERT_EQ(first["hints"].size(), 1u);
  EXPECT_NE(first["hints"][0].get<std::string>().find("--seg20 1:X,Y"), std::string::npos);
  const nlohmann::json& second = event["cameras"][1];
  EXPECT_FALSE(second["usable"].get<bool>());
  EXPECT_EQ(second["orientation"]["source"], "none");
  EXPECT_FALSE(second["hints"].empty());
}

}  // namespace
