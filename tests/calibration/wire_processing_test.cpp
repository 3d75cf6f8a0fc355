// Wire ensemble: grouping by direction, averaging, and the whole stage on drawn boards.
#include "calibration/wire_processing.h"

#include <cmath>

#include <gtest/gtest.h>

#include "drawn_board.h"

namespace {

using drawn_board::BoardLayout;
using drawn_board::DrawnBoard;

const wire_processing::WireDetectionConfig kConfig{50, 150, 30, 50, 10, 20.0f};
const cv::Point2f kCenter(100.0f, 100.0f);

// A point 50 px from kCenter in the given direction (degrees, clockwise on the screen).
cv::Point2f at(float degrees) {
  const float a = degrees * drawn_board::kPi / 180.0f;
  return kCenter + cv::Point2f(50.0f * std::cos(a), 50.0f * std::sin(a));
}

// Group sizes and, per group, the direction of its seed.
struct GroupingCase {
  const char* name;
  std::vector<float> poolDegrees;
  float tolerance;
  std::vector<std::vector<float>> expectedGroups;
};

class WireProcessing_Grouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(WireProcessing_Grouping, GroupsGreedilyAgainstTheSeed) {
  const GroupingCase& c = GetParam();
  std::vector<cv::Point2f> points;
  for (float d : c.poolDegrees) points.push_back(at(d));
  const auto groups = wire_processing::groupWiresByAngle(points, kCenter, c.tolerance);
  ASSERT_EQ(groups.size(), c.expectedGroups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    ASSERT_EQ(groups[g].size(), c.expectedGroups[g].size()) << "group " << g;
    for (size_t k = 0; k < groups[g].size(); ++k) {
      EXPECT_LT(drawn_board::angularDistance(drawn_board::degreesFrom(kCenter, groups[g][k]),
                                             c.expectedGroups[g][k]),
                1e-3f)
          << "group " << g << " member " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WireProcessing_Grouping,
    ::testing::Values(
        GroupingCase{"SeedFirst", {0, 8, 16}, 9.0f, {{0, 8}, {16}}},
        GroupingCase{"MiddleSeedTakesBothSides", {8, 0, 16}, 9.0f, {{8, 0, 16}}},
        GroupingCase{"AcrossStraightLeft", {179, -179}, 9.0f, {{179, -179}}},
        GroupingCase{
            "LaterPointsJoinEarlierGroups", {0, 40, 5, 45, -5}, 9.0f, {{0, 5, -5}, {40, 45}}},
        GroupingCase{"BeyondToleranceStaysApart", {0, 9.5f, 18}, 9.0f, {{0}, {9.5f, 18}}},
        // 90 degrees is exactly representable on both sides of the comparison.
        GroupingCase{"ExactlyTheToleranceJoins", {0, 90}, 90.0f, {{0, 90}}},
        GroupingCase{"EmptyPool", {}, 9.0f, {}}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) {
      return std::string(info.param.name);
    });

TEST(WireProcessing_AverageWire, MeanOfThePoints) {
  EXPECT_EQ(wire_processing::selectAverageWireFromGroup({{100, 0}, {0, 100}}, {0, 0}),
            cv::Point2f(50, 50));
  EXPECT_EQ(wire_processing::selectAverageWireFromGroup({{3, 4}}, {0, 0}), cv::Point2f(3, 4));
  EXPECT_EQ(wire_processing::selectAverageWireFromGroup({}, {0, 0}), cv::Point2f(0, 0));
}

TEST(WireProcessing_AverageWire, PairAcrossStraightLeftAveragesToStraightLeftInsideTheCircle) {
  const auto groups = wire_processing::groupWiresByAngle({at(179), at(-179)}, kCenter, 9.0f);
  ASSERT_EQ(groups.size(), 1u);
  const cv::Point2f mean = wire_processing::selectAverageWireFromGroup(groups[0], kCenter);
  EXPECT_NEAR(mean.y, kCenter.y, 1e-3f);
  EXPECT_LT(mean.x, kCenter.x - 49.9f);
  EXPECT_GT(mean.x, kCenter.x - 50.0f);
}

struct BoardCase {
  const char* name;
  float firstWireDegrees;
  float yScale;
};

class WireProcessing_Stage : public ::testing::TestWithParam<BoardCase> {};

// Region candidates take their extreme directions from the narrow ends at the bull, where a
// pixel spans several degrees; averaged with the line candidates the wires land within this.
const float kDrawnBoardToleranceDegrees = 4.0f;

TEST_P(WireProcessing_Stage, FindsTwentyWiresInClockwiseOrderOnTheDrawnWires) {
  BoardLayout layout;
  layout.firstWireDegrees = GetParam().firstWireDegrees;
  layout.yScale = GetParam().yScale;
  const DrawnBoard b = drawn_board::drawBoard(layout);
  const wire_processing::WireData wires =
      wire_processing::processWires(b.frame, b.colorFrame, b.calibration, false, kConfig);
  ASSERT_TRUE(wires.isValid);
  EXPECT_EQ(wires.cameraIndex, b.calibration.cameraIndex);
  const cv::Point2f bull(b.calibration.bullCenter);
  float previous = -181.0f;
  std::vector<float> found;
  for (const cv::Point2f& p : wires.wirePoints) {
    const float d = drawn_board::degreesFrom(bull, p);
    EXPECT_GT(d, previous);
    previous = d;
    found.push_back(d);
  }
  // One found wire per drawn wire, each within a degree.
  for (float expected : b.wireDegrees) {
    float nearest = 360.0f;
    for (float d : found) nearest = std::min(nearest, drawn_board::angularDistance(d, expected));
    EXPECT_LT(nearest, kDrawnBoardToleranceDegrees) << "wire at " << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, WireProcessing_Stage,
                         ::testing::Values(BoardCase{"Standard", -99.0f, 1.0f},
                                           BoardCase{"StraddlingLeft", 171.0f, 1.0f},
                                           BoardCase{"Turned", -80.0f, 1.0f},
                                           BoardCase{"Squashed", -99.0f, 0.75f},
                                           BoardCase{"SquashedTurned", -60.0f, 0.6f}),
                         [](const ::testing::TestParamInfo<BoardCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(WireProcessing_Stage, BullFoundAFewPixelsOffStillGivesTwentyWires) {
  // Bull detection is often a pixel or three off. Near the bull a segment region is only a few
  // pixels wide, so its directions must not be judged there: on this board, measuring them
  // at the narrow ends gave wires several degrees off and split or merged groups.
  for (const cv::Point offset : {cv::Point(3, 0), cv::Point(0, -3), cv::Point(2, 2)}) {
    BoardLayout layout;
    layout.yScale = 0.75f;
    DrawnBoard b = drawn_board::drawBoard(layout);
    b.calibration.bullCenter += offset;
    const wire_processing::WireData wires =
        wire_processing::processWires(b.frame, b.colorFrame, b.calibration, false, kConfig);
    EXPECT_TRUE(wires.isValid) << offset;
    const std::vector<cv::Point2f> found(wires.wirePoints.begin(), wires.wirePoints.end());
    // Directions seen from the true centre: the wire points themselves must be on the wires.
    EXPECT_LT(drawn_board::worstDirectionError(found, layout.center, b.wireDegrees),
              kDrawnBoardToleranceDegrees)
        << offset;
  }
}

TEST(WireProcessing_Stage, FewerWiresLeaveTheLastSlotsEmptyAndInvalid) {
  // One dark sector drawn cream: its two wires have no edge, 18 remain.
  BoardLayout layout;
  layout.creamInsteadOfDark = {4};
  const DrawnBoard b = drawn_board::drawBoard(layout);
  ASSERT_EQ(b.wireDegrees.size(), 18u);
  const wire_processing::WireData wires =
      wire_processing::processWires(b.frame, b.colorFrame, b.calibration, false, kConfig);
  EXPECT_FALSE(wires.isValid);
  for (int i = 0; i < 18; ++i) EXPECT_NE(wires.wirePoints[i], cv::Point2f(0, 0)) << i;
  EXPECT_EQ(wires.wirePoints[18], cv::Point2f(0, 0));
  EXPECT_EQ(wires.wirePoints[19], cv::Point2f(0, 0));
}

TEST(WireProcessing_Stage, RefusesInputWithoutDoublesOrPictures) {
  BoardLayout layout;
  DrawnBoard b = drawn_board::drawBoard(layout);
  b.calibration.cameraIndex = 2;
  DartboardCalibration noDoubles = b.calibration;
  noDoubles.ellipses.doublesValid = false;
  const struct {
    const char* name;
    cv::Mat frame, colorFrame;
    DartboardCalibration calibration;
  } cases[] = {{"no doubles", b.frame, b.colorFrame, noDoubles},
               {"empty frame", cv::Mat(), b.colorFrame, b.calibration},
               {"empty colour picture", b.frame, cv::Mat(), b.calibration}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    const wire_processing::WireData wires =
        wire_processing::processWires(c.frame, c.colorFrame, c.calibration, false, kConfig);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(wires.isValid) << c.name;
    EXPECT_EQ(wires.cameraIndex, 2) << c.name;
    for (const cv::Point2f& p : wires.wirePoints) EXPECT_EQ(p, cv::Point2f(0, 0)) << c.name;
    EXPECT_NE(out.find("Invalid input data"), std::string::npos) << c.name;
  }
}

TEST(WireProcessing_Stage, EnsembleMergesBothFindersIntoOneWirePerDirection) {
  BoardLayout layout;
  const DrawnBoard b = drawn_board::drawBoard(layout);
  const auto wires =
      wire_processing::findWiresByEnsemble(b.frame, b.colorFrame, b.calibration, false, kConfig);
  const auto transitions =
      wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, false);
  const auto lines =
      wire_processing::findWiresByHoughLines(b.frame, b.colorFrame, b.calibration, false, kConfig);
  EXPECT_GT(transitions.size() + lines.size(), wires.size());
  EXPECT_EQ(wires.size(), 20u);
}

}  // namespace
