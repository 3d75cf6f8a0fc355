// Segment mask and the two wire finders on boards drawn in code, where every wire's direction
// is known.
#include "calibration/wire_candidates.h"

#include <gtest/gtest.h>

#include "drawn_board.h"

namespace {

using drawn_board::BoardLayout;
using drawn_board::DrawnBoard;

const wire_processing::WireDetectionConfig kConfig{50, 150, 30, 50, 10, 20.0f};

cv::Point2f bull(const DrawnBoard& board) { return cv::Point2f(board.calibration.bullCenter); }

uchar maskAt(const cv::Mat& mask, const BoardLayout& layout, float r, float degrees) {
  const cv::Point2f p = drawn_board::boardPoint(layout, r, degrees);
  return mask.at<uchar>(cvRound(p.y), cvRound(p.x));
}

TEST(WireCandidates_SegmentMask, MarksDarkSectorsInsideTheDoublesAndOutsideTheBull) {
  BoardLayout layout;
  const DrawnBoard board = drawn_board::drawBoard(layout);
  const cv::Mat mask =
      wire_processing::detectMetalWires(board.frame, board.colorFrame, board.calibration);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), board.frame.size());
  const float darkMiddle = layout.firstWireDegrees + 9.0f;  // sector 0 is dark
  const float creamMiddle = darkMiddle + 18.0f;
  EXPECT_EQ(maskAt(mask, layout, 0.5f, darkMiddle), 255);
  EXPECT_EQ(maskAt(mask, layout, 0.8f, darkMiddle), 255);
  // The red treble of a dark sector is part of its area (the colour picture marks it red).
  EXPECT_EQ(maskAt(mask, layout, 103.0f / 170, darkMiddle), 255);
  EXPECT_EQ(maskAt(mask, layout, 0.5f, creamMiddle), 0);
  // Beyond 0.95 of the outer double ellipse and inside the outer bull nothing is marked.
  EXPECT_EQ(maskAt(mask, layout, 0.97f, darkMiddle), 0);
  EXPECT_EQ(maskAt(mask, layout, 1.2f, darkMiddle), 0);
  EXPECT_EQ(maskAt(mask, layout, 0.05f, darkMiddle), 0);
  // Only 0 and 255.
  EXPECT_EQ(cv::countNonZero(mask == 0) + cv::countNonZero(mask == 255), mask.total());
}

TEST(WireCandidates_SegmentMask, ColourPictureGreenAndGreyLeaveTheMaskButRedStays) {
  // Bands across whole dark sectors in the colour picture; a hole inside a region would be
  // filled again, so the bands cut the sectors through.
  BoardLayout layout;
  DrawnBoard board = drawn_board::drawBoard(layout);
  const float darkStart = layout.firstWireDegrees;
  const auto band = [&](int sector, const cv::Scalar& colour) {
    drawn_board::fillAnnularSector(board.colorFrame, layout, 0.55f, 0.65f,
                                   darkStart + 18.0f * sector - 2.0f,
                                   darkStart + 18.0f * sector + 20.0f, colour);
  };
  band(0, cv::Scalar(0, 255, 0));
  band(2, cv::Scalar(80, 80, 80));
  band(4, cv::Scalar(0, 0, 255));
  const cv::Mat mask =
      wire_processing::detectMetalWires(board.frame, board.colorFrame, board.calibration);
  EXPECT_EQ(maskAt(mask, layout, 0.6f, darkStart + 9.0f), 0);
  EXPECT_EQ(maskAt(mask, layout, 0.6f, darkStart + 36.0f + 9.0f), 0);
  EXPECT_EQ(maskAt(mask, layout, 0.6f, darkStart + 72.0f + 9.0f), 255);
  // The rest of the cut sectors stays.
  EXPECT_EQ(maskAt(mask, layout, 0.8f, darkStart + 9.0f), 255);
  EXPECT_EQ(maskAt(mask, layout, 0.4f, darkStart + 36.0f + 9.0f), 255);
}

TEST(WireCandidates_SegmentMask, DropsSmallDarkSpots) {
  BoardLayout layout;
  layout.creamInsteadOfDark = {0};
  DrawnBoard board = drawn_board::drawBoard(layout);
  // A 9 x 9 dark spot (area well under 100 after clean-up) and a 20 x 20 one on cream.
  const cv::Point2f small = drawn_board::boardPoint(layout, 0.5f, layout.firstWireDegrees + 9);
  const cv::Point2f large = drawn_board::boardPoint(layout, 0.8f, layout.firstWireDegrees + 9);
  cv::rectangle(board.frame, cv::Rect(cvRound(small.x) - 4, cvRound(small.y) - 4, 9, 9),
                cv::Scalar(25, 25, 25), -1);
  cv::rectangle(board.frame, cv::Rect(cvRound(large.x) - 10, cvRound(large.y) - 10, 20, 20),
                cv::Scalar(25, 25, 25), -1);
  const cv::Mat mask =
      wire_processing::detectMetalWires(board.frame, board.colorFrame, board.calibration);
  EXPECT_EQ(mask.at<uchar>(cvRound(small.y), cvRound(small.x)), 0);
  EXPECT_EQ(mask.at<uchar>(cvRound(large.y), cvRound(large.x)), 255);
}

struct FinderCase {
  const char* name;
  float firstWireDegrees;
  float yScale;
};

class WireCandidates_Finder : public ::testing::TestWithParam<FinderCase> {
 protected:
  DrawnBoard board() const {
    BoardLayout layout;
    layout.firstWireDegrees = GetParam().firstWireDegrees;
    layout.yScale = GetParam().yScale;
    return drawn_board::drawBoard(layout);
  }
};

// A region's extreme directions often come from its narrow end at the bull, where one pixel
// spans several degrees; what matters is that they stay within the ensemble's grouping
// tolerance of their wire.
const float kTransitionToleranceDegrees = 9.0f;
// Line candidates follow the straight region edges, quantised to whole pixels.
const float kLineToleranceDegrees = 1.5f;

TEST_P(WireCandidates_Finder, ColourTransitionsGiveTwoCandidatesPerDarkSectorOnTheWires) {
  const DrawnBoard b = board();
  const auto candidates =
      wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, false);
  ASSERT_EQ(candidates.size(), 20u);
  EXPECT_LT(drawn_board::worstDirectionError(candidates, bull(b), b.wireDegrees),
            kTransitionToleranceDegrees);
  // Every wire is hit, not one wire twice.
  for (float wire : b.wireDegrees) {
    std::vector<float> one{wire};
    float nearest = 360.0f;
    for (const cv::Point2f& c : candidates) {
      nearest = std::min(nearest, drawn_board::worstDirectionError({c}, bull(b), one));
    }
    EXPECT_LT(nearest, kTransitionToleranceDegrees) << "wire at " << wire;
  }
}

TEST_P(WireCandidates_Finder, CandidatesAreSortedAndOnTheOuterDoubleEllipse) {
  const DrawnBoard b = board();
  for (const auto& candidates :
       {wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, false),
        wire_processing::findWiresByHoughLines(b.frame, b.colorFrame, b.calibration, false,
                                               kConfig)}) {
    ASSERT_FALSE(candidates.empty());
    const cv::RotatedRect& e = b.calibration.ellipses.outerDouble;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const cv::Point2f d = candidates[i] - e.center;
      const float a = e.size.width / 2, h = e.size.height / 2;
      EXPECT_NEAR(d.x * d.x / (a * a) + d.y * d.y / (h * h), 1.0f, 1e-3f);
      if (i > 0) {
        EXPECT_LE(wire_processing::angleAroundCenter(candidates[i - 1], bull(b)),
                  wire_processing::angleAroundCenter(candidates[i], bull(b)));
      }
    }
  }
}

TEST_P(WireCandidates_Finder, HoughCandidatesLieOnTheWires) {
  const DrawnBoard b = board();
  const auto candidates =
      wire_processing::findWiresByHoughLines(b.frame, b.colorFrame, b.calibration, false, kConfig);
  ASSERT_GE(candidates.size(), 10u);
  EXPECT_LT(drawn_board::worstDirectionError(candidates, bull(b), b.wireDegrees),
            kLineToleranceDegrees);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, WireCandidates_Finder,
    ::testing::Values(FinderCase{"Standard", -99.0f, 1.0f},
                      // A dark sector from 171 to 189 degrees straddles straight left.
                      FinderCase{"StraddlingLeft", 171.0f, 1.0f},
                      FinderCase{"Turned", -80.0f, 1.0f}, FinderCase{"Squashed", -99.0f, 0.75f}),
    [](const ::testing::TestParamInfo<FinderCase>& info) { return std::string(info.param.name); });

TEST(WireCandidates_Finder, RegionAcrossStraightLeftStartsAboveAndEndsBelowTheCut) {
  // Only the dark sector from 171 to 189 degrees: its candidates are at 171 and -171 degrees,
  // not at -180 and 180 as a plain minimum and maximum would give.
  BoardLayout layout;
  layout.firstWireDegrees = 171.0f;
  layout.creamInsteadOfDark = {2, 4, 6, 8, 10, 12, 14, 16, 18};
  const DrawnBoard b = drawn_board::drawBoard(layout);
  const auto candidates =
      wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, false);
  ASSERT_EQ(candidates.size(), 2u);
  // Sorted by angle: -171 first, then 171.
  EXPECT_NEAR(drawn_board::degreesFrom(bull(b), candidates[0]), -171.0f,
              kTransitionToleranceDegrees);
  EXPECT_NEAR(drawn_board::degreesFrom(bull(b), candidates[1]), 171.0f,
              kTransitionToleranceDegrees);
}

TEST(WireCandidates_Finder, BoardWithoutDarkSectorsGivesNoCandidates) {
  BoardLayout layout;
  layout.creamInsteadOfDark = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
  const DrawnBoard b = drawn_board::drawBoard(layout);
  EXPECT_TRUE(
      wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, false)
          .empty());
  EXPECT_TRUE(
      wire_processing::findWiresByHoughLines(b.frame, b.colorFrame, b.calibration, false, kConfig)
          .empty());
}

// The colour picture can disagree with the frame about the green treble beside a wire: its red,
// dilated around the bull, spills a few degrees across the wire into the neighbouring green, or
// it misses a stretch of green. The frame shows those pixels green, so they stay out of the
// segment area and each dark sector keeps its own edges.
struct ColourMismatchCase {
  const char* name;
  float spanDegrees;  // painted stretch of the treble, ending at wire 0 on the cream side
  cv::Scalar paint;   // colour-picture value painted over it
};

class WireCandidates_ColourPictureMismatch : public ::testing::TestWithParam<ColourMismatchCase> {};

TEST_P(WireCandidates_ColourPictureMismatch,
       FrameGreenStaysOutOfTheMaskAndTransitionsStayOnTheWires) {
  const ColourMismatchCase& c = GetParam();
  BoardLayout layout;
  DrawnBoard b = drawn_board::drawBoard(layout);
  const float wire = layout.firstWireDegrees;
  const float trebleInner = 99.0f / 170, trebleOuter = 107.0f / 170;
  drawn_board::fillAnnularSector(b.colorFrame, layout, trebleInner, trebleOuter,
                                 wire - c.spanDegrees, wire, c.paint);

  const cv::Mat mask = wire_processing::detectMetalWires(b.frame, b.colorFrame, b.calibration);
  EXPECT_EQ(maskAt(mask, layout, 103.0f / 170, wire - c.spanDegrees / 2), 0);

  const auto candidates =
      wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, false);
  EXPECT_EQ(candidates.size(), 20u);
  EXPECT_LT(drawn_board::worstDirectionError(candidates, bull(b), b.wireDegrees),
            kLineToleranceDegrees);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, WireCandidates_ColourPictureMismatch,
    ::testing::Values(ColourMismatchCase{"RedSpilledAcrossTheWire", 3.0f, cv::Scalar(0, 0, 255)},
                      // Without the frame's own green, the cream sector's treble would join the
                      // dark sectors on both its sides into one region.
                      ColourMismatchCase{"GreenTrebleMissed", 18.0f, cv::Scalar(0, 0, 0)}),
    [](const ::testing::TestParamInfo<ColourMismatchCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
