// Scoring stage: ring and segment of a point against a synthetic calibration (circles as
// ellipses, 20 wires every 18 degrees), and the cameras' vote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/logging.h"
#include "runtime/score_processing.h"

namespace {

using dart_processing::CameraDetectionResult;
using dart_processing::DartStateResult;

// Shared centre for circle(), polar() and the calibrations. Some cases use literal points that
// depend on it: (206, 200) is the centre plus the bullseye radius 6, and (200, 30) is the centre
// minus the outer double radius 170. Move the centre or change those radii and the literals must
// follow.
const cv::Point kBull(200, 200);
// Radii in px of the ring boundaries, roughly a real board at 1 px per mm.
const float kBullseye = 6, kOuterBull = 16, kInnerTriple = 99, kOuterTriple = 107;
const float kInnerDouble = 162, kOuterDouble = 170;

// RotatedRect takes full widths, not half-axes, so the radius is doubled; the outer double becomes
// a 340 x 340 box. The angle is irrelevant for a circle.
cv::RotatedRect circle(float radius) {
  return cv::RotatedRect(cv::Point2f(kBull), cv::Size2f(2 * radius, 2 * radius), 0.0f);
}

// A point at a screen angle (degrees, clockwise from +x since y points down) and radius.
cv::Point2f polar(float radius, double degrees) {
  // With y pointing down, a positive sine moves the point down the screen: radius 103 gives (200,
  // 303) at 90 degrees and (200, 97) at 270, the top of the board.
  const double radians = degrees * CV_PI / 180.0;
  // The sum is formed in double and then narrowed to float, which swallows the tiny cosine left at
  // 90 degrees. A point meant to lie on the wire at 90 degrees therefore gets x = 200 exactly.
  return cv::Point2f(static_cast<float>(kBull.x + radius * std::cos(radians)),
                     static_cast<float>(kBull.y + radius * std::sin(radians)));
}

// Wire k at firstWireDeg + 18 k on the outer double; segment 20 begins at wire wedge20.
DartboardCalibration makeCalibration(double firstWireDeg, int wedge20) {
  // Fields not set here keep their defaults. The flags matter as much as the shapes:
  // withoutDoubles() clears one of them and the whole board answers "MISS".
  DartboardCalibration calibration;
  calibration.bullCenter = kBull;
  calibration.ellipses.bullseye = circle(kBullseye);
  calibration.ellipses.outerBull = circle(kOuterBull);
  calibration.ellipses.innerTriple = circle(kInnerTriple);
  calibration.ellipses.outerTriple = circle(kOuterTriple);
  calibration.ellipses.innerDouble = circle(kInnerDouble);
  calibration.ellipses.outerDouble = circle(kOuterDouble);
  calibration.ellipses.doublesValid = true;
  // Twenty steps of 18 degrees close the circle, and the index grows clockwise on screen. With a
  // first wire at 9 degrees, wire 14 lies at 261 and wire 19 at 351, so the segment after wire 19
  // spans zero.
  for (int k = 0; k < 20; ++k)
    calibration.wires.wirePoints[k] = polar(kOuterDouble, firstWireDeg + 18 * k);
  calibration.wires.isValid = true;
  // A value of -1 stands for an unknown orientation; the cases expect rings to be told apart
  // still, with every segment reported as 20.
  calibration.orientation.wedge20WireIndex = wedge20;
  return calibration;
}

// Wires at 9 + 18k and segment 20 from wire 14 (261 deg) to 279 deg: straight up, as on a
// board hung normally, so 0 deg (right) is 6, 90 deg (down) is 3 and 180 deg (left) is 11.
DartboardCalibration uprightBoard() { return makeCalibration(9.0, 14); }

// Each case carries its own calibration by value, so a changed board in one case cannot affect
// another.
struct PointCase {
  const char* name;
  DartboardCalibration calibration;
  cv::Point2f point;
  const char* score;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class ScoreProcessing_AtPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(ScoreProcessing_AtPoint, ClassifiesRingAndSegment) {
  EXPECT_EQ(score_processing::getScoreAtPoint(GetParam().point, GetParam().calibration),
            GetParam().score);
}

// Only the flag changes and the ellipses stay intact, so a "MISS" at a point that scores T20 on
// the upright board can come from nothing but the flag.
DartboardCalibration withoutDoubles() {
  DartboardCalibration calibration = uprightBoard();
  calibration.ellipses.doublesValid = false;
  return calibration;
}

// Ring edges are inclusive: 170 px above the centre is still D20, 170.5 px is a miss. In
// OnWire5Is13NotSix the point at 90 degrees lies on wire 5, shared by the fifth and sixth segments
// clockwise from 20 (20, 1, 18, 4, 13, 6); the walk reaches 13 first. The case names become test
// name suffixes, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Board, ScoreProcessing_AtPoint,
    ::testing::Values(
        PointCase{"Bullseye", uprightBoard(), polar(3, 40), "BULL"},
        PointCase{"OnBullseyeEdgeIsBull", uprightBoard(), cv::Point2f(206, 200), "BULL"},
        PointCase{"OuterBull", uprightBoard(), polar(10, 40), "OUTER"},
        PointCase{"Single20", uprightBoard(), polar(130, 270), "S20"},
        PointCase{"InnerSingle20", uprightBoard(), polar(50, 270), "S20"},
        PointCase{"Treble20", uprightBoard(), polar(103, 270), "T20"},
        PointCase{"Double20", uprightBoard(), polar(166, 270), "D20"},
        PointCase{"OnOuterDoubleEdgeIsDouble", uprightBoard(), cv::Point2f(200, 30), "D20"},
        PointCase{"JustOutsideIsMiss", uprightBoard(), cv::Point2f(200, 29.5f), "MISS"},
        PointCase{"FarOutsideIsMiss", uprightBoard(), polar(250, 10), "MISS"},
        PointCase{"Right6", uprightBoard(), polar(130, 0), "S6"},
        PointCase{"Down3", uprightBoard(), polar(103, 90), "T3"},
        PointCase{"Left11", uprightBoard(), polar(166, 180), "D11"},
        PointCase{"NextClockwiseFrom20Is1", uprightBoard(), polar(130, 288), "S1"},
        PointCase{"NextCounterClockwiseFrom20Is5", uprightBoard(), polar(130, 252), "S5"},
        // Segment 20 from wire 19 (351 deg) across zero to wire 0 (9 deg).
        PointCase{"WrapAfterZero", makeCalibration(9.0, 19), polar(130, 5), "S20"},
        PointCase{"WrapBeforeZero", makeCalibration(9.0, 19), polar(130, 355), "S20"},
        PointCase{"WrapNeighbour", makeCalibration(9.0, 19), polar(130, 15), "S1"},
        // Wires at 18k: a point on a wire belongs to the first segment of the walk holding it.
        PointCase{"OnWedge20WireIs20", makeCalibration(0.0, 0), polar(130, 0), "S20"},
        PointCase{"OnWire5Is13NotSix", makeCalibration(0.0, 0), polar(130, 90), "S13"},
        PointCase{"NoOrientationGives20", makeCalibration(9.0, -1), polar(103, 90), "T20"},
        PointCase{"NoOrientationKeepsBull", makeCalibration(9.0, -1), polar(3, 90), "BULL"},
        PointCase{"NoOrientationOutsideIsMiss", makeCalibration(9.0, -1), polar(200, 90), "MISS"},
        PointCase{"NoDoublesIsMiss", withoutDoubles(), polar(103, 270), "MISS"},
        PointCase{"DefaultRecordIsMiss", DartboardCalibration{}, cv::Point2f(0, 0), "MISS"}),
    [](const ::testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

TEST(ScoreProcessing_PointInEllipse, RotationAndBoundary) {
  // 40 x 10 turned by 90 degrees: the long axis is vertical.
  const cv::RotatedRect upright(cv::Point2f(0, 0), cv::Size2f(40, 10), 90.0f);
  // The half-axes are 20 and 5, with the long one vertical after the turn. 19 px down is inside,
  // while 19 px sideways is far outside; a test that ignored the angle would swap these two
  // answers.
  EXPECT_TRUE(score_processing::isPointInEllipse({0, 19}, upright));
  EXPECT_FALSE(score_processing::isPointInEllipse({19, 0}, upright));
  // Exactly the end of the short half-axis, so rounding while turning the point must not push it
  // out.
  EXPECT_TRUE(score_processing::isPointInEllipse({5, 0}, upright));
  const cv::RotatedRect flat(cv::Point2f(10, 10), cv::Size2f(40, 10), 0.0f);
  EXPECT_TRUE(score_processing::isPointInEllipse({30, 10}, flat));  // exactly on the edge
  // Only 0.01 px past the edge at x = 30, which caps how generous a tolerance for the inclusive
  // edge may be.
  EXPECT_FALSE(score_processing::isPointInEllipse({30.01f, 10}, flat));
  // The half-height is 5 and the point is 5.5 below the centre, so this checks the short axis
  // separately from the long one.
  EXPECT_FALSE(score_processing::isPointInEllipse({10, 15.5f}, flat));
}

TEST(ScoreProcessing_PointInEllipse, ZeroSizeContainsNothing) {
  const cv::RotatedRect empty(cv::Point2f(5, 5), cv::Size2f(0, 0), 0.0f);
  // The centre is the delicate point: its offset is zero just like the half-axes, so a plain
  // inclusive comparison (0 <= 0) would accept it.
  EXPECT_FALSE(score_processing::isPointInEllipse({5, 5}, empty));
  EXPECT_FALSE(score_processing::isPointInEllipse({6, 5}, empty));
}

// --- processScore -----------------------------------------------------------------------------

// Tips (radius, degrees) on the upright board, and what they score.
const cv::Point2f kT20 = polar(103, 270);
// These points are computed at start-up by polar(), which reads kBull. Initialisation within one
// file runs in order of definition, so they must stay below it.
const cv::Point2f kS20 = polar(130, 270);
const cv::Point2f kS1 = polar(130, 288);
const cv::Point2f kD5 = polar(166, 252);
const cv::Point2f kS3 = polar(130, 90);
const cv::Point2f kS5 = polar(130, 252);
// 250 px from the centre is well past the outer double at 170, so a camera with this tip votes
// "MISS".
const cv::Point2f kOutside = polar(250, 90);

// The tip is filled in even when found is false, so a vote that read the coordinates without
// checking the flag would show up as a wrong score.
CameraDetectionResult camera(cv::Point2f tip, bool found = true) {
  CameraDetectionResult result;
  result.state = dart_processing::DART_1;
  result.tip = tip;
  // The centre lies level with the tip, so dart lines built by this helper are horizontal. Two
  // disagreeing cameras made here have parallel lines that do not cross, which is why
  // TwoCamerasDisagreeTheFirstWins falls back to the first camera's own tip. Tilting this offset
  // would change what that case tests.
  result.center = tip + cv::Point2f(40, 0);
  result.tipFound = found;
  return result;
}

// The defaults describe a first dart landing on an empty board, a change that leads to a score.
// The position in the vector is the camera index that results refer to.
DartStateResult change(std::vector<CameraDetectionResult> cameras,
                       dart_processing::DartBoardState from = dart_processing::CLEAN,
                       dart_processing::DartBoardState to = dart_processing::DART_1) {
  DartStateResult state;
  state.previousState = from;
  state.state = to;
  state.cameras = std::move(cameras);
  return state;
}

// In these cases confidence tells how the score came about: 0.9 when at least two cameras agree,
// 0.7 when a single camera's view decides, 0.5 when no camera has a tip. The index is -1 only in
// that last situation.
struct VoteCase {
  const char* name;
  std::vector<CameraDetectionResult> cameras;
  const char* score;
  int cameraIndex;
  float confidence;
};

// The logging settings are global, so they are set before each test rather than relied on from an
// earlier one.
class ScoreProcessing_Stage : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::WARN);
  }
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const VoteCase& c, std::ostream* os) { *os << c.name; }

// Stage already derives from ::testing::Test, so only the parameter interface is added. Deriving
// from TestWithParam as well would bring in a second Test base.
class ScoreProcessing_Vote : public ScoreProcessing_Stage,
                             public ::testing::WithParamInterface<VoteCase> {};

TEST_P(ScoreProcessing_Vote, ChoosesScoreCameraAndConfidence) {
  const VoteCase& c = GetParam();
  // One calibration per camera, because a camera without a matching entry does not vote and the
  // expected counts would shift.
  const std::vector<DartboardCalibration> calibrations(c.cameras.size(), uprightBoard());
  const auto result = score_processing::processScore({}, change(c.cameras), calibrations, false);
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.score, c.score);
  EXPECT_EQ(result.cameraIndex, c.cameraIndex);
  EXPECT_FLOAT_EQ(result.confidence, c.confidence);
  // A voted "MISS" still names a camera and returns that camera's tip. Without any vote there is
  // no camera to copy from, and the positions stay at (-1, -1).
  if (c.cameraIndex >= 0) {
    EXPECT_EQ(result.tip, c.cameras[c.cameraIndex].tip);
    EXPECT_EQ(result.point, c.cameras[c.cameraIndex].tip);
    EXPECT_EQ(result.center, c.cameras[c.cameraIndex].center);
  } else {
    EXPECT_EQ(result.tip, cv::Point2f(-1, -1));
    EXPECT_EQ(result.center, cv::Point2f(-1, -1));
  }
}

// Two tie rules apply. With one vote each the lowest camera wins: T20, S1, D5 gives T20 although
// "D5" sorts first. When several scores share the highest count of two or more, the text decides:
// two T20 against two S5 gives S5, reported from camera 1, the first that saw it. Text order
// matters only between equal counts, so three T20 beat two S5.
INSTANTIATE_TEST_SUITE_P(
    Cameras, ScoreProcessing_Vote,
    ::testing::Values(
        VoteCase{"ConsensusFromTheFirstAgreeingCamera",
                 {camera(kS20), camera(kT20), camera(kT20)},
                 "T20",
                 1,
                 0.9f},
        VoteCase{"TwoOfThreeAgree", {camera(kT20), camera(kT20), camera(kS20)}, "T20", 0, 0.9f},
        VoteCase{"NoConsensusLowestCameraWins",
                 {camera(kT20), camera(kS1), camera(kD5)},
                 "T20",
                 0,
                 0.7f},
        VoteCase{"TipLessCameraDoesNotVote",
                 {camera(kT20, false), camera(kS3), camera(kS1)},
                 "S3",
                 1,
                 0.7f},
        // A dart just outside the double ring: two cameras see it outside, one inside.
        VoteCase{"TwoMissesOutvoteOneDouble",
                 {camera(kD5), camera(kOutside), camera(kOutside)},
                 "MISS",
                 1,
                 0.9f},
        VoteCase{"MissIsAVoteLikeAnyOther",
                 {camera(kT20, false), camera(kOutside), camera(kS3)},
                 "MISS",
                 1,
                 0.7f},
        VoteCase{
            "TwoScoresOutvoteOneMiss", {camera(kOutside), camera(kD5), camera(kD5)}, "D5", 1, 0.9f},
        VoteCase{"NoTipAnywhereIsMiss",
                 {camera(kT20, false), camera(kOutside, false), camera(kS3, false)},
                 "MISS",
                 -1,
                 0.5f},
        VoteCase{"EqualCountsTheTextSortingFirstWins",
                 {camera(kT20), camera(kS5), camera(kT20), camera(kS5)},
                 "S5",
                 1,
                 0.9f},
        // Smaller rigs vote among the cameras they have.
        VoteCase{"OneCameraScoresAlone", {camera(kD5)}, "D5", 0, 0.7f},
        VoteCase{"OneCameraWithoutTipIsMiss", {camera(kD5, false)}, "MISS", -1, 0.5f},
        VoteCase{"TwoCamerasAgree", {camera(kS5), camera(kS5)}, "S5", 0, 0.9f},
        VoteCase{"TwoCamerasDisagreeTheFirstWins", {camera(kT20), camera(kS1)}, "T20", 0, 0.7f},
        VoteCase{"MoreVotesBeatAnEarlierText",
                 {camera(kT20), camera(kS5), camera(kT20), camera(kT20), camera(kS5)},
                 "T20",
                 0,
                 0.9f}),
    [](const ::testing::TestParamInfo<VoteCase>& info) { return std::string(info.param.name); });

// Two cameras whose tip searches stopped short of the point, each up the dart as it sees it,
// disagree; where their dart lines cross is the tip. A third camera keeps the vote as it was.
TEST_F(ScoreProcessing_Stage, TwoDisagreeingCamerasScoreWhereTheirDartsCross) {
  // With kT20 at (200, 97), this tip is (200, 87) and its centre (200, 47), a vertical dart line
  // at x = 200. The tip is 113 px from the bull, just past the outer triple at 107, hence S20.
  CameraDetectionResult first = camera(kT20 + cv::Point2f(0, -10));
  first.center = kT20 + cv::Point2f(0, -50);
  // Here the tip is (220, 97) and the centre (260, 97), a horizontal line at y = 97 that meets the
  // first one at (200, 97). The tip lies about 105 px out and 11 degrees clockwise from the top,
  // past the wire at 9 degrees, hence T1.
  CameraDetectionResult second = camera(kT20 + cv::Point2f(20, 0));
  second.center = kT20 + cv::Point2f(60, 0);
  ASSERT_EQ(score_processing::getScoreAtPoint(first.tip, uprightBoard()), "S20");
  ASSERT_EQ(score_processing::getScoreAtPoint(second.tip, uprightBoard()), "T1");

  const auto two = score_processing::processScore({}, change({first, second}),
                                                  {uprightBoard(), uprightBoard()}, false);
  // Neither camera voted T20; it comes from scoring the crossing point. Camera 0 is still the one
  // reported, and confidence stays at 0.7 because no two votes agreed.
  EXPECT_EQ(two.score, "T20");
  EXPECT_EQ(two.cameraIndex, 0);
  EXPECT_FLOAT_EQ(two.confidence, 0.7f);
  EXPECT_LT(cv::norm(two.tip - kT20), 1.0);

  const auto three =
      score_processing::processScore({}, change({first, second, camera(kD5)}),
                                     {uprightBoard(), uprightBoard(), uprightBoard()}, false);
  // Three different votes now go to the lowest camera, whose own tip is returned unmoved instead
  // of a crossing.
  EXPECT_EQ(three.score, "S20");
  EXPECT_EQ(three.tip, first.tip);
}

TEST_F(ScoreProcessing_Stage, NoChangeReportsNothing) {
  const std::vector<DartboardCalibration> calibrations(3, uprightBoard());
  // Three agreeing tips would score T20 with a rising state. With equal states they must not, or
  // one dart would be counted again on a later frame.
  const auto same =
      score_processing::processScore({},
                                     change({camera(kT20), camera(kT20), camera(kT20)},
                                            dart_processing::DART_1, dart_processing::DART_1),
                                     calibrations, false);
  EXPECT_FALSE(same.valid);
  // The score text reads "MISS" even though nothing is reported, so callers have to check valid
  // before using it.
  EXPECT_EQ(same.score, "MISS");
  const auto idle = score_processing::processScore({}, DartStateResult{}, calibrations, false);
  EXPECT_FALSE(idle.valid);
}

// Ending a turn needs neither tips nor calibrations: both lists are empty, and the change to CLEAN
// alone yields "END" with full confidence.
TEST_F(ScoreProcessing_Stage, ClearedBoardIsEnd) {
  const auto result = score_processing::processScore(
      {}, change({}, dart_processing::DART_2, dart_processing::CLEAN), {}, false);
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.score, "END");
  EXPECT_FLOAT_EQ(result.confidence, 1.0f);
  EXPECT_EQ(result.cameraIndex, -1);
}

// The state differs from the previous one and a usable T20 tip is present, so only the state value
// itself can hold the score back.
TEST_F(ScoreProcessing_Stage, UnknownStateReportsNothing) {
  const auto result =
      score_processing::processScore({},
                                     change({camera(kT20)}, dart_processing::CLEAN,
                                            static_cast<dart_processing::DartBoardState>(7)),
                                     {uprightBoard()}, false);
  EXPECT_FALSE(result.valid);
}

// Unusable calibrations answer "MISS" for every point; that answer is no judgement of the dart,
// so such cameras never vote, neither to outvote nor to stand alone.
TEST_F(ScoreProcessing_Stage, CameraWithUnusableCalibrationNeverVotes) {
  // If camera 0 voted, its "MISS" would tie with S1 and D5 at one vote each and win as the lowest
  // camera. Left out, it makes camera 1 the lowest voter.
  const std::vector<DartboardCalibration> calibrations = {withoutDoubles(), uprightBoard(),
                                                          uprightBoard()};
  const auto result = score_processing::processScore(
      {}, change({camera(kT20), camera(kS1), camera(kD5)}), calibrations, false);
  EXPECT_EQ(result.score, "S1");
  EXPECT_EQ(result.cameraIndex, 1);

  // Counting the unusable cameras would give "MISS" two votes to one. Without them D5 stands
  // alone, hence 0.7 rather than 0.9.
  const std::vector<DartboardCalibration> twoUnusable = {withoutDoubles(), withoutDoubles(),
                                                         uprightBoard()};
  const auto outvoted = score_processing::processScore(
      {}, change({camera(kD5), camera(kD5), camera(kD5)}), twoUnusable, false);
  EXPECT_EQ(outvoted.score, "D5");
  EXPECT_EQ(outvoted.cameraIndex, 2);
  EXPECT_FLOAT_EQ(outvoted.confidence, 0.7f);

  // With no usable calibration the result equals that of no tip anywhere: still valid, but with no
  // camera and the lowest confidence.
  const std::vector<DartboardCalibration> noneUsable(3, withoutDoubles());
  const auto none = score_processing::processScore(
      {}, change({camera(kT20), camera(kS1), camera(kD5)}), noneUsable, false);
  EXPECT_TRUE(none.valid);
  EXPECT_EQ(none.score, "MISS");
  EXPECT_EQ(none.cameraIndex, -1);
  EXPECT_FLOAT_EQ(none.confidence, 0.5f);
}

// The T20 pair would win two to one, but the single calibration belongs to camera 0. Cameras 1 and
// 2 must be skipped without reading past the end of the list.
TEST_F(ScoreProcessing_Stage, CameraBeyondTheCalibrationsDoesNotVote) {
  const auto result = score_processing::processScore(
      {}, change({camera(kS1), camera(kT20), camera(kT20)}), {uprightBoard()}, false);
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.score, "S1");
  EXPECT_EQ(result.cameraIndex, 0);
}

TEST_F(ScoreProcessing_Stage, DebugModeWritesOnePictureForEveryScoredCamera) {
  // Pictures left by an earlier run would satisfy the checks below, so they are deleted first. A
  // missing file is fine; the return value is ignored. The paths are relative to the working
  // directory.
  std::remove("debug_frames/score_processing/point_on_screen0.jpg");
  std::remove("debug_frames/score_processing/point_on_screen1.jpg");
  // Black, so a strong green value can only have been drawn. At 400 x 400 the frame holds the
  // whole board, which reaches from 30 to 370.
  const cv::Mat frame(400, 400, CV_8UC3, cv::Scalar(0, 0, 0));
  const std::vector<DartboardCalibration> calibrations(2, uprightBoard());
  const auto result = score_processing::processScore(
      {frame, frame}, change({camera(kT20), camera(kT20, false)}), calibrations, true);
  EXPECT_EQ(result.score, "T20");
  // imread returns an empty image when the file is missing or unreadable, so that is asserted
  // before any pixel is read.
  const cv::Mat view = cv::imread("debug_frames/score_processing/point_on_screen0.jpg");
  ASSERT_FALSE(view.empty());
  // Converting to an integer point gives (200, 97). Pixels are in blue, green, red order, so index
  // 1 is green.
  const cv::Vec3b atTip = view.at<cv::Vec3b>(cv::Point(kT20));
  // The threshold is below 255 because JPEG compression alters pixel values slightly.
  EXPECT_GT(atTip[1], 200);  // green dot at the tip
  // Camera 1 has no tip and casts no vote, yet its picture is expected too.
  EXPECT_FALSE(cv::imread("debug_frames/score_processing/point_on_screen1.jpg").empty());
}

}  // namespace
