// Board-state stage: frame collection, per-camera guesses and the vote over drawn boards with
// drawn darts, and the working backgrounds that isolate the newest dart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "runtime/dart_processing.h"
#include "runtime/grey_frames.h"
#include "runtime/light_matching.h"

namespace {

using dart_processing::CLEAN;
using dart_processing::DART_1;
using dart_processing::DART_2;
using dart_processing::DART_3;
using dart_processing::DartStateResult;

using FrameSet = std::vector<cv::Mat>;

const cv::Size kFrameSize(320, 240);
// Drawn dart tips; each dart points left and reaches 120 px to the right of its tip.
const cv::Point kDart1(100, 100);
const cv::Point kDart2(90, 160);
const cv::Point kDart3(100, 40);
const cv::Point kDart4(80, 205);

// A grey board-like picture: light surround, darker disc, a lighter ring.
cv::Mat boardBackground() {
  cv::Mat board(kFrameSize, CV_8UC3, cv::Scalar(120, 120, 120));
  cv::circle(board, cv::Point(160, 120), 110, cv::Scalar(90, 90, 90), cv::FILLED);
  cv::circle(board, cv::Point(160, 120), 60, cv::Scalar(150, 150, 150), 8);
  return board;
}

// A dark dart lying horizontally: point triangle, shaft, flight (about 1300 px^2).
void drawDart(cv::Mat& frame, cv::Point tip) {
  const cv::Scalar dark(20, 20, 20);
  const std::vector<cv::Point> point = {tip, tip + cv::Point(20, -3), tip + cv::Point(20, 3)};
  cv::fillConvexPoly(frame, point, dark);
  cv::rectangle(frame, tip + cv::Point(20, -3), tip + cv::Point(90, 3), dark, cv::FILLED);
  cv::rectangle(frame, tip + cv::Point(90, -12), tip + cv::Point(120, 12), dark, cv::FILLED);
}

cv::Mat boardWith(const std::vector<cv::Point>& tips) {
  cv::Mat frame = boardBackground();
  for (const cv::Point& tip : tips) drawDart(frame, tip);
  return frame;
}

FrameSet allCameras(const cv::Mat& frame) { return {frame, frame, frame}; }

bool isDefault(const DartStateResult& result) {
  return result.cameras.empty() && result.state == CLEAN && result.previousState == CLEAN;
}

// The cleaning chain erases the thin end of the drawn point; the finder follows the point on in
// the unfiltered difference, so the tip lands on the drawn tip itself.
void expectTipNear(const dart_processing::CameraDetectionResult& camera, cv::Point drawnTip) {
  ASSERT_TRUE(camera.tipFound);
  EXPECT_LE(cv::norm(camera.tip - cv::Point2f(drawnTip)), 1.5)
      << "tip " << camera.tip << " drawn " << drawnTip;
  EXPECT_GT(cv::norm(camera.center - cv::Point2f(drawnTip)), 60.0);
}

class DartProcessing_Stage : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::enableFileLogging = false;
    logging::setLogLevel(logging::WARN);
    dart_processing::resetState();
  }
  void TearDown() override { dart_processing::resetState(); }

  // Six frame sets after a motion event; the first five must give the default result.
  DartStateResult judgeSets(const std::vector<FrameSet>& sets, const FrameSet& backgrounds) {
    DartStateResult result;
    for (size_t i = 0; i < sets.size(); ++i) {
      result = dart_processing::processDartState(sets[i], backgrounds, i == 0, false, params);
      if (i + 1 < sets.size()) EXPECT_TRUE(isDefault(result)) << "frame " << i;
    }
    return result;
  }

  DartStateResult judge(const FrameSet& frames, const FrameSet& backgrounds) {
    return judgeSets(std::vector<FrameSet>(6, frames), backgrounds);
  }

  DartStateResult judge(const FrameSet& frames) { return judge(frames, backgrounds); }

  const FrameSet backgrounds = allCameras(boardBackground());
  dart_processing::DartParams params;
};

TEST_F(DartProcessing_Stage, JudgesOnTheSixthFrameAfterTheEventOnly) {
  const FrameSet frames = allCameras(boardWith({kDart1}));
  EXPECT_TRUE(
      isDefault(dart_processing::processDartState(frames, backgrounds, false, false, params)));
  std::vector<DartStateResult> results;
  for (int i = 0; i < 8; ++i) {
    // A second event inside the collection (frame 2) must not restart it.
    const bool event = i == 0 || i == 2;
    results.push_back(dart_processing::processDartState(frames, backgrounds, event, false, params));
  }
  for (int i = 0; i < 8; ++i) {
    if (i == 5) continue;
    EXPECT_TRUE(isDefault(results[i])) << "frame " << i;
  }
  EXPECT_EQ(results[5].cameras.size(), 3u);
  EXPECT_EQ(results[5].state, DART_1);
}

TEST_F(DartProcessing_Stage, FirstDartIsSeenByEveryCamera) {
  const DartStateResult result = judge(allCameras(boardWith({kDart1})));
  EXPECT_EQ(result.previousState, CLEAN);
  EXPECT_EQ(result.state, DART_1);
  ASSERT_EQ(result.cameras.size(), 3u);
  for (const auto& camera : result.cameras) {
    EXPECT_EQ(camera.state, DART_1);
    EXPECT_EQ(camera.totalPixels, 320 * 240);
    // Roughly the drawn dart (~1300 px^2), grown by a pixel or two by the cleaning.
    EXPECT_GT(camera.changedPixels, 1100);
    EXPECT_LT(camera.changedPixels, 2200);
    EXPECT_DOUBLE_EQ(camera.changedPercent,
                     static_cast<float>(camera.changedPixels * 100.0 / camera.totalPixels));
    expectTipNear(camera, kDart1);
  }
}

TEST_F(DartProcessing_Stage, SecondDartIsFoundAgainstThePictureAfterTheFirst) {
  judge(allCameras(boardWith({kDart1})));
  const DartStateResult result = judge(allCameras(boardWith({kDart1, kDart2})));
  EXPECT_EQ(result.previousState, DART_1);
  EXPECT_EQ(result.state, DART_2);
  for (const auto& camera : result.cameras) {
    EXPECT_EQ(camera.state, DART_2);
    expectTipNear(camera, kDart2);
  }
}

TEST_F(DartProcessing_Stage, ClearedBoardEndsTheRoundAndForgetsTheDartPictures) {
  judge(allCameras(boardWith({kDart1})));
  const DartStateResult cleared = judge(allCameras(boardBackground()));
  EXPECT_EQ(cleared.previousState, DART_1);
  EXPECT_EQ(cleared.state, CLEAN);
  for (const auto& camera : cleared.cameras) {
    EXPECT_EQ(camera.state, CLEAN);
    EXPECT_EQ(camera.changedPixels, 0);
    EXPECT_FALSE(camera.tipFound);
  }
  // The next dart is measured against the empty board again, not against the first dart.
  const DartStateResult next = judge(allCameras(boardWith({kDart2})));
  EXPECT_EQ(next.state, DART_1);
  for (const auto& camera : next.cameras) expectTipNear(camera, kDart2);
}

// A camera that misses a dart (too small or hidden in its view) must not throw away the other
// cameras' pictures of it: their next new-dart mask would hold both darts and the tip would land
// on the old one.
TEST_F(DartProcessing_Stage, CameraMissingADartKeepsTheOthersDartPictures) {
  const DartStateResult first =
      judge({boardWith({kDart1}), boardWith({kDart1}), boardBackground()});
  EXPECT_EQ(first.state, DART_1);
  EXPECT_EQ(first.cameras[2].state, CLEAN);
  // The second dart lies beside the first one, further right: in a mask holding both, the first
  // dart's point would be the thin end.
  const cv::Point secondTip(kDart1.x + 60, kDart1.y + 40);
  const DartStateResult second = judge(allCameras(boardWith({kDart1, secondTip})));
  EXPECT_EQ(second.state, DART_2);
  expectTipNear(second.cameras[0], secondTip);
  expectTipNear(second.cameras[1], secondTip);
}

TEST_F(DartProcessing_Stage, OneCameraSeeingADartDoesNotChangeTheAgreedState) {
  const DartStateResult result = judge({boardWith({kDart1}), boardBackground(), boardBackground()});
  EXPECT_EQ(result.previousState, CLEAN);
  EXPECT_EQ(result.state, CLEAN);
  EXPECT_EQ(result.cameras[0].state, DART_1);
  expectTipNear(result.cameras[0], kDart1);
  EXPECT_EQ(result.cameras[1].state, CLEAN);
  EXPECT_EQ(result.cameras[2].state, CLEAN);
}

TEST_F(DartProcessing_Stage, TwoCleanCamerasClearTheBoardWhateverTheThirdSays) {
  judge(allCameras(boardWith({kDart1})));
  judge(allCameras(boardWith({kDart1, kDart2})));
  const DartStateResult result =
      judge({boardWith({kDart1, kDart2}), boardBackground(), boardBackground()});
  EXPECT_EQ(result.previousState, DART_2);
  EXPECT_EQ(result.state, CLEAN);
  EXPECT_EQ(result.cameras[0].state, DART_3);
}

// The picture of a board the cameras agree is clear becomes the empty-board reference of each
// camera that saw it clear (light drifts).
TEST_F(DartProcessing_Stage, AgreedClearBoardRefreshesTheReferencesOfTheCamerasThatSawItClear) {
  logging::setLogLevel(logging::INFO);
  const std::string line = "Empty-board reference refreshed for camera ";
  ::testing::internal::CaptureStdout();
  judge(allCameras(boardWith({kDart1})));
  const std::string withDart = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(withDart.find(line), std::string::npos) << withDart;

  ::testing::internal::CaptureStdout();
  const DartStateResult cleared = judge(allCameras(boardBackground()));
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(cleared.state, CLEAN);
  const size_t at = output.find(line);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NE(output.find("0, 1, 2", at), std::string::npos) << output;
}

// A camera that still sees a dart on a board the others agree is clear may see one they missed:
// no camera takes that picture as its reference, or a reference with the dart in it would show
// the dart's removal as a change at the takeout.
TEST_F(DartProcessing_Stage, NoReferenceIsRefreshedWhileACameraStillSeesADart) {
  logging::setLogLevel(logging::INFO);
  judge(allCameras(boardWith({kDart1})));
  ::testing::internal::CaptureStdout();
  const DartStateResult cleared =
      judge({boardWith({kDart1}), boardBackground(), boardBackground()});
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(cleared.state, CLEAN);
  EXPECT_NE(cleared.cameras[0].state, CLEAN);
  EXPECT_EQ(output.find("Empty-board reference refreshed"), std::string::npos) << output;
  EXPECT_NE(output.find("Empty-board references kept"), std::string::npos) << output;
}

// Camera 0 alone sees the first dart; camera 1 sees only its flight, too little to count, and
// camera 2 nothing. The board is agreed clear, but camera 1's reference must not take the flight
// in: once the dart is pulled out, camera 1 would see the flight's absence as a change.
TEST_F(DartProcessing_Stage, DartOneCameraAloneSawStaysOutOfTheOthersReferences) {
  cv::Mat flightOnly = boardBackground();
  cv::rectangle(flightOnly, kDart1 + cv::Point(104, -2), kDart1 + cv::Point(108, 2),
                cv::Scalar(20, 20, 20), cv::FILLED);
  const DartStateResult oneCamera =
      judge({boardWith({kDart1}), flightOnly, boardBackground()});
  EXPECT_EQ(oneCamera.state, CLEAN);
  ASSERT_EQ(oneCamera.cameras[1].state, CLEAN) << oneCamera.cameras[1].changedPercent << " %";
  EXPECT_GT(oneCamera.cameras[1].changedPixels, 0);
  const DartStateResult pulledOut = judge(allCameras(boardBackground()));
  EXPECT_EQ(pulledOut.state, CLEAN);
  for (const auto& camera : pulledOut.cameras) EXPECT_EQ(camera.changedPixels, 0);
}

// A black dart over a black ring changes only where it lies over the lighter bed: its point and
// the front of its barrel, about 0.15 % of the picture (what the realistic darts seen end-on or
// over the number ring leave in 1280 x 720 pictures). Every camera still sees it; its tip comes
// from a camera that sees more of it (the lit part here is smaller than a piece of a dart).
TEST_F(DartProcessing_Stage, DarkDartOverADarkRingIsSeen) {
  const auto withDarkRing = [](const std::vector<cv::Point>& tips) {
    cv::Mat board(kFrameSize, CV_8UC3, cv::Scalar(190, 190, 190));
    cv::rectangle(board, cv::Point(kDart1.x + 24, 0),
                  cv::Point(kFrameSize.width, kFrameSize.height), cv::Scalar(26, 26, 26),
                  cv::FILLED);
    for (const cv::Point& tip : tips) drawDart(board, tip);
    return board;
  };
  const FrameSet empty = allCameras(withDarkRing({}));
  const DartStateResult result = judge(allCameras(withDarkRing({kDart1})), empty);
  EXPECT_EQ(result.state, DART_1);
  for (const auto& camera : result.cameras) {
    EXPECT_EQ(camera.state, DART_1) << camera.changedPercent << " % changed";
    EXPECT_LT(camera.changedPercent, 0.22);
  }
}

// A takeout knocks camera 0: its picture moves by (3, 2) px and turns by 0.3 degrees. On the
// board the others agree is clear it is lined up again, and the next dart's tip is where its
// calibration has it, not 3.6 px off.
TEST_F(DartProcessing_Stage, KnockedCameraIsLinedUpAgainAndItsTipsMapBack) {
  const auto knocked = [](const cv::Mat& frame) {
    cv::Mat warp = cv::getRotationMatrix2D(cv::Point2f(160, 120), 0.3, 1.0);
    warp.at<double>(0, 2) += 3.0;
    warp.at<double>(1, 2) += 2.0;
    cv::Mat moved;
    cv::warpAffine(frame, moved, warp, frame.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return moved;
  };
  EXPECT_EQ(judge(allCameras(boardWith({kDart1}))).state, DART_1);
  EXPECT_EQ(judge({knocked(boardBackground()), boardBackground(), boardBackground()}).state, CLEAN);
  const DartStateResult next =
      judge({knocked(boardWith({kDart2})), boardWith({kDart2}), boardWith({kDart2})});
  EXPECT_EQ(next.state, DART_1);
  for (const auto& camera : next.cameras) expectTipNear(camera, kDart2);
  EXPECT_EQ(
      judge({knocked(boardBackground()), boardBackground(), boardBackground()}).cameras[0].state,
      CLEAN)
      << "the knocked camera sees the cleared board clear";
}

// Camera 0 creeps while a round is played (a mount sagging, a webcam settling): each judgement
// finds it farther off, by up to 3.5 px and 0.3 degrees. Its pictures are lined up with the
// reference before they are compared, so the board's edges do not become darts, each new dart's
// tip is where the calibration has it, and after the cleared board is taken as the reference the
// tips still map back.
TEST_F(DartProcessing_Stage, CreepingCameraIsLinedUpAndItsTipsMapBack) {
  const auto crept = [](const cv::Mat& frame, double dx, double dy, double turnDeg) {
    cv::Mat warp = cv::getRotationMatrix2D(cv::Point2f(160, 120), turnDeg, 1.0);
    warp.at<double>(0, 2) += dx;
    warp.at<double>(1, 2) += dy;
    cv::Mat moved;
    cv::warpAffine(frame, moved, warp, frame.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return moved;
  };
  const auto judgeCrept = [&](const std::vector<cv::Point>& tips, double dx, double dy,
                              double turnDeg) {
    const cv::Mat board = boardWith(tips);
    return judge({crept(board, dx, dy, turnDeg), board, board});
  };
  const DartStateResult first = judgeCrept({kDart1}, 1.5, -1.0, 0.1);
  EXPECT_EQ(first.cameras[0].state, DART_1);
  expectTipNear(first.cameras[0], kDart1);
  const DartStateResult second = judgeCrept({kDart1, kDart2}, 2.5, -1.5, 0.2);
  EXPECT_EQ(second.cameras[0].state, DART_2);
  expectTipNear(second.cameras[0], kDart2);
  const DartStateResult cleared = judgeCrept({}, 3.0, -2.0, 0.25);
  EXPECT_EQ(cleared.state, CLEAN);
  EXPECT_EQ(cleared.cameras[0].state, CLEAN) << "the crept camera sees the cleared board clear";
  const DartStateResult next = judgeCrept({kDart3}, 3.5, -2.0, 0.3);
  EXPECT_EQ(next.cameras[0].state, DART_1);
  expectTipNear(next.cameras[0], kDart3);
}

// A realistic dart's point is a line a pixel wide, here 30 px long, ending inside a ring 8 px
// wide whose edges lie 3 and 5 px from the tip. Camera 0 crept by 2.9 px and 0.2 degrees: its
// picture is lined up (resampled once more) and compared with a pixel of tolerance, and the tip
// must still be at the point's end, not where the point meets the ring or the barrel.
struct ThinPointCase {
  const char* name;
  cv::Scalar bed;    // the board around the dart
  cv::Scalar ring;   // the ring the tip ends in
  cv::Scalar point;  // the steel point
  cv::Scalar dart;   // barrel and flights
};

class DartProcessing_ThinPoint : public DartProcessing_Stage,
                                 public ::testing::WithParamInterface<ThinPointCase> {};

TEST_P(DartProcessing_ThinPoint, CreptCameraFindsThePointsEnd) {
  const ThinPointCase& c = GetParam();
  const cv::Point tip(100, 100);
  const auto board = [&](bool dart) {
    // The board's outline and a ring around the bull give the creep's fit edges both ways.
    cv::Mat frame(kFrameSize, CV_8UC3, cv::Scalar(120, 120, 120));
    cv::circle(frame, cv::Point(160, 120), 110, c.bed, cv::FILLED);
    cv::circle(frame, cv::Point(160, 120), 30, cv::Scalar(150, 150, 150), 8);
    cv::rectangle(frame, cv::Point(tip.x - 3, 0), cv::Point(tip.x + 4, kFrameSize.height - 1),
                  c.ring, cv::FILLED);
    if (!dart) return frame;
    cv::line(frame, tip, tip + cv::Point(30, 0), c.point, 1);
    cv::rectangle(frame, tip + cv::Point(30, -3), tip + cv::Point(80, 3), c.dart, cv::FILLED);
    cv::rectangle(frame, tip + cv::Point(80, -12), tip + cv::Point(115, 12), c.dart, cv::FILLED);
    return frame;
  };
  const auto crept = [](const cv::Mat& frame) {
    cv::Mat warp = cv::getRotationMatrix2D(cv::Point2f(160, 120), 0.2, 1.0);
    warp.at<double>(0, 2) += 2.5;
    warp.at<double>(1, 2) -= 1.5;
    cv::Mat moved;
    cv::warpAffine(frame, moved, warp, frame.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return moved;
  };
  const FrameSet empty = allCameras(board(false));
  const DartStateResult result = judge({crept(board(true)), board(true), board(true)}, empty);
  EXPECT_EQ(result.state, DART_1);
  for (size_t k = 0; k < result.cameras.size(); ++k) {
    const auto& camera = result.cameras[k];
    ASSERT_TRUE(camera.tipFound) << "camera " << k;
    EXPECT_LE(cv::norm(camera.tip - cv::Point2f(tip)), 2.0)
        << "camera " << k << " tip " << camera.tip;
  }
}

// A steel point over a dark bed stands out as much as the barrel; beside a black barrel on a
// light bed it keeps a quarter of the barrel's contrast, and lined up as little as half of that.
INSTANTIATE_TEST_SUITE_P(
    Darts, DartProcessing_ThinPoint,
    ::testing::Values(ThinPointCase{"SteelOverADarkBed", cv::Scalar(90, 90, 90),
                                    cv::Scalar(200, 220, 230), cv::Scalar(185, 185, 185),
                                    cv::Scalar(30, 30, 30)},
                      ThinPointCase{"FaintPointOfABlackDartOverALightBed",
                                    cv::Scalar(205, 205, 205), cv::Scalar(60, 60, 160),
                                    cv::Scalar(150, 150, 150), cv::Scalar(25, 25, 25)}),
    [](const ::testing::TestParamInfo<ThinPointCase>& info) { return info.param.name; });

// Darts are found on a board whose light changed since calibration, and the board the light
// changed alone is clear.
TEST_F(DartProcessing_Stage, DartsAreJudgedUnderChangedLight) {
  const auto brighter = [](const cv::Mat& frame) {
    cv::Mat lit;
    frame.convertTo(lit, -1, 1.25);
    return lit;
  };
  const DartStateResult first = judge(allCameras(brighter(boardWith({kDart1}))));
  EXPECT_EQ(first.state, DART_1);
  for (const auto& camera : first.cameras) expectTipNear(camera, kDart1);
  const DartStateResult cleared = judge(allCameras(brighter(boardBackground())));
  EXPECT_EQ(cleared.state, CLEAN);
  for (const auto& camera : cleared.cameras) EXPECT_EQ(camera.changedPixels, 0);
}

// The detector converts each frame to grey once for the motion and board-state stages, and its
// backgrounds once where it sets them; grey frames, against colour or grey backgrounds, must be
// judged as the colour frames they came from, the first and the second dart alike.
TEST_F(DartProcessing_Stage, GreyFramesAreJudgedAsTheColourFramesTheyCameFrom) {
  const FrameSet first = allCameras(boardWith({kDart1}));
  const FrameSet second = allCameras(boardWith({kDart1, kDart2}));
  const std::vector<DartStateResult> colour = {judge(first), judge(second)};
  for (const bool greyBackgrounds : {false, true}) {
    SCOPED_TRACE(greyBackgrounds ? "grey backgrounds" : "colour backgrounds");
    dart_processing::resetState();
    const FrameSet references = greyBackgrounds ? grey_frames::greysOf(backgrounds) : backgrounds;
    const std::vector<DartStateResult> grey = {judge(grey_frames::greysOf(first), references),
                                               judge(grey_frames::greysOf(second), references)};
    for (size_t i = 0; i < colour.size(); ++i) {
      SCOPED_TRACE("dart " + std::to_string(i + 1));
      EXPECT_EQ(grey[i].state, colour[i].state);
      ASSERT_EQ(grey[i].cameras.size(), colour[i].cameras.size());
      for (size_t k = 0; k < colour[i].cameras.size(); ++k) {
        EXPECT_EQ(grey[i].cameras[k].changedPixels, colour[i].cameras[k].changedPixels);
        EXPECT_EQ(grey[i].cameras[k].tip, colour[i].cameras[k].tip);
      }
    }
  }
}

// The frames after an event are summed in 16 bits while the sum fits there, in float beyond; the
// judgement must see the plain float mean of the frames either way: every camera's changed
// pixels are those of the mean's light-matched difference, cleaned.
TEST_F(DartProcessing_Stage, JudgesThePlainMeanOfTheCollectedFrames) {
  const cv::Mat background = grey_frames::greyOf(boardBackground());
  for (const int frameCount : {3, 6, 258}) {
    SCOPED_TRACE(std::to_string(frameCount) + " frames");
    params.framesToAverage = frameCount;
    dart_processing::resetState();
    cv::RNG noise(frameCount);
    std::vector<FrameSet> sets;
    cv::Mat sum = cv::Mat::zeros(kFrameSize, CV_32FC1);
    for (int i = 0; i < frameCount; ++i) {
      cv::Mat frame = grey_frames::greyOf(boardWith({kDart1}));
      cv::Mat grain(kFrameSize, CV_8UC1);
      noise.fill(grain, cv::RNG::UNIFORM, 0, 40);
      frame += grain;
      cv::accumulate(frame, sum);
      sets.push_back(allCameras(frame));
    }
    cv::Mat mean;
    sum.convertTo(mean, CV_8U, 1.0 / frameCount);
    const int expected = cv::countNonZero(dart_processing::cleanedMask(
        light_matching::matchedDifference(background, mean, params.light), params));
    const DartStateResult result = judgeSets(sets, allCameras(background));
    ASSERT_EQ(result.cameras.size(), 3u);
    EXPECT_GT(expected, 1000);
    for (const auto& camera : result.cameras) EXPECT_EQ(camera.changedPixels, expected);
  }
}

TEST_F(DartProcessing_Stage, FourthDartKeepsDartThree) {
  judge(allCameras(boardWith({kDart1})));
  judge(allCameras(boardWith({kDart1, kDart2})));
  const DartStateResult third = judge(allCameras(boardWith({kDart1, kDart2, kDart3})));
  EXPECT_EQ(third.state, DART_3);
  for (const auto& camera : third.cameras) expectTipNear(camera, kDart3);
  const DartStateResult fourth = judge(allCameras(boardWith({kDart1, kDart2, kDart3, kDart4})));
  EXPECT_EQ(fourth.previousState, DART_3);
  EXPECT_EQ(fourth.state, DART_3);
  for (const auto& camera : fourth.cameras) {
    EXPECT_EQ(camera.state, DART_3);
    expectTipNear(camera, kDart4);
  }
}

// The cameras present agree on the board: two of them on a rig of two or more, the single camera
// of a one-camera rig alone. Views are written one letter per camera: 'd' sees the board with
// one dart, '-' the empty board.
struct AgreementCase {
  const char* name;
  std::string firstViews;  // views after the first throw, on an empty board
  int afterFirst;          // agreed state after the first throw
  std::string laterViews;  // views of a later judgement, once every camera agreed on one dart
  int afterLater;          // agreed state after that judgement
};

void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class DartProcessing_RigAgreement : public DartProcessing_Stage,
                                    public ::testing::WithParamInterface<AgreementCase> {
 protected:
  static FrameSet framesOf(const std::string& views) {
    FrameSet frames;
    for (char view : views) frames.push_back(view == 'd' ? boardWith({kDart1}) : boardBackground());
    return frames;
  }
};

TEST_P(DartProcessing_RigAgreement, CamerasPresentAgreeOnTheBoard) {
  const AgreementCase& c = GetParam();
  const FrameSet rigBackgrounds(c.firstViews.size(), boardBackground());
  const DartStateResult first = judge(framesOf(c.firstViews), rigBackgrounds);
  EXPECT_EQ(first.state, c.afterFirst);
  ASSERT_EQ(first.cameras.size(), c.firstViews.size());

  dart_processing::resetState();
  judge(framesOf(std::string(c.laterViews.size(), 'd')), rigBackgrounds);
  const DartStateResult later = judge(framesOf(c.laterViews), rigBackgrounds);
  EXPECT_EQ(later.previousState, DART_1);
  EXPECT_EQ(later.state, c.afterLater);
}

INSTANTIATE_TEST_SUITE_P(
    RigSizes, DartProcessing_RigAgreement,
    ::testing::Values(
        AgreementCase{"OneCameraDecidesAlone", "d", DART_1, "-", CLEAN},
        // Still seeing darts after an event, a camera counts one more.
        AgreementCase{"OneCameraSeeingNothingThenStillADart", "-", CLEAN, "d", DART_2},
        AgreementCase{"TwoCamerasAgree", "dd", DART_1, "--", CLEAN},
        AgreementCase{"TwoCamerasOneAloneChangesNothing", "d-", CLEAN, "-d", DART_1},
        // Three cameras: two of three, as ever.
        AgreementCase{"ThreeCamerasTwoAgree", "dd-", DART_1, "--d", CLEAN},
        AgreementCase{"ThreeCamerasOneAloneChangesNothing", "d--", CLEAN, "dd-", DART_2}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) {
      return std::string(info.param.name);
    });

// A camera that failed to deliver (empty frame) or has no background does not vote.
struct SkipCase {
  const char* name;
  bool startFromDart1;   // judge a first dart before the tested judgement
  FrameSet frames;       // the frame set of the tested judgement
  FrameSet backgrounds;  // backgrounds of the tested judgement
  int expectedState;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class DartProcessing_SkippedCamera : public DartProcessing_Stage,
                                     public ::testing::WithParamInterface<SkipCase> {};

TEST_P(DartProcessing_SkippedCamera, DoesNotVote) {
  const SkipCase& c = GetParam();
  if (c.startFromDart1) judge(allCameras(boardWith({kDart1})));
  const DartStateResult result = judge(c.frames, c.backgrounds);
  EXPECT_EQ(result.state, c.expectedState);
  ASSERT_EQ(result.cameras.size(), 3u);
  EXPECT_EQ(result.cameras[2].totalPixels, 0);
  EXPECT_FALSE(result.cameras[2].tipFound);
}

INSTANTIATE_TEST_SUITE_P(
    EmptyInputs, DartProcessing_SkippedCamera,
    ::testing::Values(
        SkipCase{"EmptyFrame",
                 false,
                 {boardWith({kDart1}), boardWith({kDart1}), cv::Mat()},
                 allCameras(boardBackground()),
                 DART_1},
        SkipCase{"EmptyBackground",
                 false,
                 allCameras(boardWith({kDart1})),
                 {boardBackground(), boardBackground(), cv::Mat()},
                 DART_1},
        SkipCase{"MissingBackground",
                 false,
                 allCameras(boardWith({kDart1})),
                 {boardBackground(), boardBackground()},
                 DART_1},
        // Counted as a clean vote it would wrongly clear the board (and report "END").
        SkipCase{"NotACleanVote",
                 true,
                 {boardWith({kDart1, kDart2}), boardBackground(), cv::Mat()},
                 allCameras(boardBackground()),
                 DART_1}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// A camera that dropped frames while collecting is averaged over the frames it delivered; an
// average over six would be darker than the board and look like a dart.
TEST_F(DartProcessing_Stage, CameraThatDroppedFramesIsAveragedOverWhatItDelivered) {
  const cv::Mat dart = boardWith({kDart1});
  const cv::Mat clean = boardBackground();
  std::vector<FrameSet> sets;
  for (int i = 0; i < 6; ++i) sets.push_back({dart, (i == 0 || i == 5) ? clean : cv::Mat(), dart});
  const DartStateResult result = judgeSets(sets, backgrounds);
  EXPECT_EQ(result.state, DART_1);
  EXPECT_EQ(result.cameras[1].state, CLEAN);
  EXPECT_EQ(result.cameras[1].changedPixels, 0);
  EXPECT_EQ(result.cameras[1].totalPixels, 320 * 240);
}

// The per-camera memory follows the camera count instead of indexing past its end.
TEST_F(DartProcessing_Stage, FourthCameraAddedAfterTheFirstCallIsJudged) {
  judge(allCameras(boardWith({kDart1})));
  const cv::Mat frame = boardWith({kDart1, kDart2});
  const FrameSet four = {frame, frame, frame, frame};
  const DartStateResult result =
      judge(four, {backgrounds[0], backgrounds[1], backgrounds[2], backgrounds[0]});
  ASSERT_EQ(result.cameras.size(), 4u);
  EXPECT_EQ(result.state, DART_2);
  EXPECT_EQ(result.cameras[3].state, DART_2);
  // The new camera has no picture of the first dart yet, so both darts are new to it.
  EXPECT_TRUE(result.cameras[3].tipFound);
  expectTipNear(result.cameras[0], kDart2);
}

// The cleaning chain may grow a change by a pixel on each side but must not move it: a drawn box
// comes out where it went in, whatever its size (even-sided elements used to shift it by (4, 4)).
class DartProcessing_CleanedBox : public DartProcessing_Stage,
                                  public ::testing::WithParamInterface<cv::Rect> {};

TEST_P(DartProcessing_CleanedBox, ComesOutWhereItWentIn) {
  const cv::Rect box = GetParam();
  std::remove("debug_frames/dart_processing/thresh_cam_0.jpg");
  cv::Mat frame = boardBackground();
  cv::rectangle(frame, box, cv::Scalar(20, 20, 20), cv::FILLED);
  DartStateResult result;
  for (int i = 0; i < 6; ++i) {
    result =
        dart_processing::processDartState(allCameras(frame), backgrounds, i == 0, true, params);
  }
  ASSERT_EQ(result.cameras.size(), 3u);
  const cv::Point2f drawnCentre(box.x + (box.width - 1) / 2.0f, box.y + (box.height - 1) / 2.0f);
  for (const auto& camera : result.cameras) {
    ASSERT_TRUE(camera.tipFound);
    EXPECT_LE(cv::norm(camera.center - drawnCentre), 0.5) << "centre " << camera.center;
  }
  const cv::Mat presence =
      cv::imread("debug_frames/dart_processing/thresh_cam_0.jpg", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(presence.empty());
  const cv::Rect found = cv::boundingRect(presence > 127);
  EXPECT_LE(std::abs(found.x - box.x), 1) << found;
  EXPECT_LE(std::abs(found.y - box.y), 1) << found;
  EXPECT_LE(std::abs(found.br().x - box.br().x), 1) << found;
  EXPECT_LE(std::abs(found.br().y - box.br().y), 1) << found;
}

INSTANTIATE_TEST_SUITE_P(Boxes, DartProcessing_CleanedBox,
                         ::testing::Values(cv::Rect(100, 80, 40, 30), cv::Rect(33, 150, 21, 25),
                                           cv::Rect(250, 20, 31, 44)));

// Differences drawn for the cleaning: darts, specks and a thin point, at the edges and apart.
struct DrawnDifference {
  const char* name;
  void (*draw)(cv::Mat& difference);
};

void PrintTo(const DrawnDifference& drawn, std::ostream* out) { *out << drawn.name; }

const DrawnDifference kDrawnDifferences[] = {
    DrawnDifference{"nothingAboveTheThreshold", [](cv::Mat&) {}},
    DrawnDifference{"dartInTheTopLeftCorner",
                    [](cv::Mat& d) {
                      cv::line(d, {0, 0}, {40, 25}, cv::Scalar(90), 5);
                      cv::circle(d, {42, 27}, 9, cv::Scalar(60), cv::FILLED);
                    }},
    DrawnDifference{"dartAcrossTheBottomRightEdges",
                    [](cv::Mat& d) {
                      cv::line(d, {290, 200}, {335, 255}, cv::Scalar(70), 6);
                    }},
    DrawnDifference{"twoDartsFarApart",
                    [](cv::Mat& d) {
                      cv::line(d, {40, 180}, {90, 150}, cv::Scalar(80), 4);
                      cv::line(d, {250, 40}, {280, 100}, cv::Scalar(50), 3);
                    }},
    DrawnDifference{"twoDartsJustBeyondTheReachOfEachOther",
                    [](cv::Mat& d) {
                      cv::rectangle(d, cv::Rect(100, 100, 30, 12), cv::Scalar(40),
                                    cv::FILLED);
                      cv::rectangle(d, cv::Rect(154, 100, 30, 12), cv::Scalar(40),
                                    cv::FILLED);
                    }},
    DrawnDifference{"specksAndAThinPoint",
                    [](cv::Mat& d) {
                      for (int i = 0; i < 12; ++i)
                        d.at<uchar>(20 + 17 * i, 30 + 23 * i) = 200;
                      cv::line(d, {200, 150}, {240, 152}, cv::Scalar(35), 1);
                      cv::rectangle(d, cv::Rect(160, 140, 40, 25), cv::Scalar(45),
                                    cv::FILLED);
                    }}};

std::string drawnName(const ::testing::TestParamInfo<DrawnDifference>& info) {
  return info.param.name;
}

// The cleaning runs only around pixels above the threshold. The same picture with a lone bright
// marker in every cell of the grid it gathers them on (far from everything drawn, so no median
// keeps a marker) is cleaned as one whole picture: both masks must agree to the pixel, at the
// picture's edges and between regions alike.
class DartProcessing_CleanedRegions : public ::testing::TestWithParam<DrawnDifference> {};

TEST_P(DartProcessing_CleanedRegions, MatchTheWholePictureCleaning) {
  cv::Mat difference(250, 330, CV_8UC1);
  cv::randu(difference, 0, 21);  // noise up to the threshold, never above it
  GetParam().draw(difference);
  cv::Mat marked = difference.clone();
  const cv::Mat content = difference > 20;
  cv::Mat nearContent;
  cv::dilate(content, nearContent, cv::Mat(), cv::Point(-1, -1), 8);
  int markers = 0;
  for (int y = 16; y < marked.rows; y += 32) {
    for (int x = 16; x < marked.cols; x += 32) {
      if (nearContent.at<uchar>(y, x)) continue;
      marked.at<uchar>(y, x) = 255;
      ++markers;
    }
  }
  ASSERT_GT(markers, 40);
  const dart_processing::DartParams params;
  const cv::Mat regions = dart_processing::cleanedMask(difference, params);
  const cv::Mat whole = dart_processing::cleanedMask(marked, params);
  EXPECT_EQ(cv::countNonZero(regions != whole), 0);
  EXPECT_EQ(cv::countNonZero(regions) > 0, cv::countNonZero(content) > 0);
}

INSTANTIATE_TEST_SUITE_P(Drawn, DartProcessing_CleanedRegions,
                         ::testing::ValuesIn(kDrawnDifferences), drawnName);

// The cleaning thresholds first and runs its median, dilation and erosion on the binary picture;
// its mask must be the one of those filters on grey levels followed by the threshold, as written
// here with OpenCV's filters, on noise that crosses the threshold sparsely and densely, up to the
// picture's edges.
cv::Mat cleanedOnGreyLevels(const cv::Mat& difference, const dart_processing::DartParams& params) {
  cv::Mat smoothed;
  cv::medianBlur(difference, smoothed, params.medianKernelSize);
  cv::dilate(smoothed, smoothed, cv::Mat(), cv::Point(-1, -1), params.dilateIterations,
             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::erode(smoothed, smoothed, cv::Mat(), cv::Point(-1, -1), params.erodeIterations,
            cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::Mat mask;
  cv::threshold(smoothed, mask, params.diffThreshold, 255, cv::THRESH_BINARY);
  const int large = params.morphKernelSize;
  const int small = large / 2;
  for (const auto& [closing, side] : {std::pair{true, large}, std::pair{false, large},
                                      std::pair{true, small}, std::pair{false, small}}) {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
    const cv::Point anchor(side / 2, side / 2);
    const cv::Point reflected(side - 1 - side / 2, side - 1 - side / 2);
    const cv::Scalar border = cv::morphologyDefaultBorderValue();
    if (closing) {
      cv::dilate(mask, mask, element, anchor, 1, cv::BORDER_CONSTANT, border);
      cv::erode(mask, mask, element, reflected, 1, cv::BORDER_CONSTANT, border);
    } else {
      cv::erode(mask, mask, element, anchor, 1, cv::BORDER_CONSTANT, border);
      cv::dilate(mask, mask, element, reflected, 1, cv::BORDER_CONSTANT, border);
    }
  }
  return mask;
}

class DartProcessing_CleanedOnBinary : public ::testing::TestWithParam<DrawnDifference> {};

TEST_P(DartProcessing_CleanedOnBinary, MatchesTheGreyLevelFiltersThenTheThreshold) {
  for (const int noiseCeiling : {26, 41}) {
    SCOPED_TRACE("noise up to " + std::to_string(noiseCeiling - 1));
    cv::Mat difference(250, 330, CV_8UC1);
    cv::randu(difference, 0, noiseCeiling);
    GetParam().draw(difference);
    const dart_processing::DartParams params;
    const cv::Mat mask = dart_processing::cleanedMask(difference, params);
    EXPECT_EQ(cv::countNonZero(mask != cleanedOnGreyLevels(difference, params)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Drawn, DartProcessing_CleanedOnBinary,
                         ::testing::ValuesIn(kDrawnDifferences), drawnName);

TEST(DartProcessing_BoardStateName, TextsOfEveryValue) {
  EXPECT_EQ(dart_processing::getDartBoardStateName(CLEAN), "CLEAN");
  EXPECT_EQ(dart_processing::getDartBoardStateName(DART_1), "DART_1");
  EXPECT_EQ(dart_processing::getDartBoardStateName(DART_2), "DART_2");
  EXPECT_EQ(dart_processing::getDartBoardStateName(DART_3), "DART_3");
  EXPECT_EQ(dart_processing::getDartBoardStateName(static_cast<dart_processing::DartBoardState>(4)),
            "UNKNOWN");
}

TEST_F(DartProcessing_Stage, DebugJudgementWritesEveryCameraPicture) {
  const std::vector<std::string> names = {"diff_cam_", "thresh_cam_", "averaged_cam_",
                                          "diff_thresh_cam_", "tip_detection_cam_"};
  for (const std::string& name : names) {
    for (int k = 0; k < 3; ++k) {
      std::remove(("debug_frames/dart_processing/" + name + std::to_string(k) + ".jpg").c_str());
    }
  }
  const FrameSet frames = {boardWith({kDart1}), boardWith({kDart1}), boardBackground()};
  DartStateResult result;
  for (int i = 0; i < 6; ++i) {
    result = dart_processing::processDartState(frames, backgrounds, i == 0, true, params);
  }
  EXPECT_EQ(result.state, DART_1);
  for (const std::string& name : names) {
    for (int k = 0; k < 3; ++k) {
      const std::string path = "debug_frames/dart_processing/" + name + std::to_string(k) + ".jpg";
      EXPECT_FALSE(cv::imread(path).empty()) << path;
    }
  }
  // The camera that saw a clean board gets a black tip picture.
  const cv::Mat cleanTip =
      cv::imread("debug_frames/dart_processing/tip_detection_cam_2.jpg", cv::IMREAD_GRAYSCALE);
  EXPECT_EQ(cv::countNonZero(cleanTip > 10), 0);
}

}  // namespace
