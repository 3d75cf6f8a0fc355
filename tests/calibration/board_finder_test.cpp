// The board finder on rendered rigs: the fitted board must lie where the simulator drew it,
// wherever the board sits in the picture, however large, bent by the lens or cut by the edge,
// and pictures without a board must not give one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "calibration/board_finder.h"
#include "calibration/board_view.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/rig_presets.h"

namespace {

struct View {
  const char* name;
  const char* rig;
  int camera;
  double rotationDeg;
  cv::Size size;
  double maxErrorMm;         // how far a true board point may land from where the fit puts it
  double vividness = 1.0;    // share of each pixel's colour kept around its grey (dim light,
                             // strong compression)
  bool darts = false;        // three darts across the rings, one of them over the bull
  cv::Scalar cast{1, 1, 1};  // gain of the blue, green and red channels (a coloured light)
};

std::string viewName(const ::testing::TestParamInfo<View>& info) { return info.param.name; }

// Each pixel moved towards its own grey, so that only `vividness` of its colour is left.
cv::Mat dulled(const cv::Mat& picture, double vividness) {
  cv::Mat grey, greyBgr, result;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(grey, greyBgr, cv::COLOR_GRAY2BGR);
  cv::addWeighted(picture, vividness, greyBgr, 1.0 - vividness, 0.0, result);
  return result;
}

// The simulator's board plane has y upwards; the finder's has y downwards.
cv::Point2d truePixel(const camera_rig::CameraModel& camera, double radiusMm, double angleDeg) {
  const cv::Point2d p = dartboard::polarPointYDown(angleDeg, radiusMm);
  return camera_rig::projectBoardPoint(camera, {p.x, -p.y});
}

// Darts left in the board as a camera sees them: dark barrels lying across the treble and double
// rings, with red-and-white flights, one dart's barrel and flight over the bull and the 25 ring.
void drawDarts(cv::Mat& picture, const camera_rig::CameraModel& camera) {
  const double px = cv::norm(truePixel(camera, 170, 0) - truePixel(camera, 0, 0)) / 170.0;
  const int barrel = std::max(3, cvRound(7 * px));
  for (const auto& [fromMm, angle] : {std::pair{5.0, 70.0}, {60.0, 200.0}, {95.0, 310.0}}) {
    const cv::Point2d tip = truePixel(camera, fromMm, angle);
    const cv::Point2d end = truePixel(camera, fromMm + 110, angle + 12);
    cv::line(picture, tip, end, cv::Scalar(40, 45, 50), barrel, cv::LINE_AA);
    for (int square = 0; square < 6; ++square) {
      const cv::Point2d at = end + (end - tip) * (0.06 * square);
      cv::circle(picture, at, cvRound(10 * px),
                 square % 2 ? cv::Scalar(245, 245, 245) : cv::Scalar(40, 40, 220), cv::FILLED);
    }
  }
}

struct RenderedView {
  camera_rig::CameraModel camera;
  cv::Mat picture;
};

RenderedView render(const View& view) {
  const rig_presets::Rig* rig = rig_presets::findRig(view.rig);
  board_renderer::RenderOptions look = rig ? rig->look : board_renderer::RenderOptions{};
  const camera_rig::CameraModel camera = camera_rig::makeCamera(
      view.rig, view.camera, view.size.width, view.size.height, view.rotationDeg);
  cv::Mat picture = dulled(board_renderer::renderBoard(camera, look), view.vividness);
  if (view.darts) drawDarts(picture, camera);
  cv::multiply(picture, view.cast, picture);
  return {camera, picture};
}

// Colour left in the dull views: their rings fall below the strictest chroma level, as the
// dark green of a real budget board photographed by a phone nearly does.
constexpr double kDull = 0.35;

class BoardFinder_FoundBoard : public ::testing::TestWithParam<View> {};

// True ring points, read back through the fit, must land on their own radius (the fit knows
// the board's turn only modulo 36 degrees, so radii, not angles, are compared) and the bull on
// the bull.
TEST_P(BoardFinder_FoundBoard, LiesWhereTheBoardWasDrawn) {
  const RenderedView view = render(GetParam());
  const board_view::BoardView board =
      board_finder::findBoard(view.picture, 0, false, board_finder::FinderParams{});
  ASSERT_TRUE(board.found) << "agreement " << board.agreement;
  const cv::Point2d bull = board_view::project(board, {0.0, 0.0});
  EXPECT_LT(cv::norm(bull - truePixel(view.camera, 0.0, 0.0)), 2.0);
  const cv::Rect frame(0, 0, view.picture.cols, view.picture.rows);
  for (double radius : {103.0, 166.0}) {
    for (int step = 0; step < 24; ++step) {
      const cv::Point2d pixel = truePixel(view.camera, radius, 15.0 * step);
      if (!frame.contains(cv::Point(pixel))) continue;
      const cv::Point2d mm = board_view::unproject(board, pixel);
      EXPECT_NEAR(std::hypot(mm.x, mm.y), radius, GetParam().maxErrorMm)
          << "radius " << radius << " at " << 15 * step << " degrees";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, BoardFinder_FoundBoard,
    ::testing::Values(
        View{"CentredPreset", "standard", 1, 0.0, {1280, 720}, 1.5},
        View{"CloseWebcamOffCentreAndCut", "webcam-close", 0, 36.0, {1280, 720}, 2.0},
        View{"UpsideDownWideLens", "webcam-upside-down", 1, 198.0, {960, 540}, 2.0},
        View{"SmallBoardInACabinet", "phone-cabinet", 2, 90.0, {1280, 720}, 2.5},
        View{"BudgetBoard", "budget-tripod", 0, 0.0, {1280, 720}, 2.0},
        View{"DullColours", "standard", 2, 126.0, {1280, 720}, 1.5, kDull},
        View{"DullBudgetBoard", "budget-tripod", 2, 126.0, {1280, 720}, 2.0, kDull},
        View{"DartsOverRingsAndBull", "standard", 0, 54.0, {1280, 720}, 1.5, 1.0, true},
        View{"DartsInACutCloseView", "webcam-close", 1, 300.0, {1280, 720}, 2.0, 1.0, true},
        View{"PinkLight",
             "standard",
             1,
             18.0,
             {1280, 720},
             1.5,
             1.0,
             false,
             cv::Scalar(1.15, 0.78, 1.2)}),
    viewName);

// A budget board's narrower treble ring and smaller bull are measured, not assumed.
TEST(BoardFinder_FoundBoard, MeasuresTheRingsOfABudgetBoard) {
  const RenderedView view = render({"", "budget-tripod", 1, 54.0, {1280, 720}, 0.0});
  const board_view::BoardView board =
      board_finder::findBoard(view.picture, 0, false, board_finder::FinderParams{});
  ASSERT_TRUE(board.found);
  const dartboard::RingRadii& budget = dartboard::kBudgetRings;
  EXPECT_NEAR(board.rings.innerTriple, budget.innerTriple, 1.5);
  EXPECT_NEAR(board.rings.outerTriple, budget.outerTriple, 1.5);
  EXPECT_NEAR(board.rings.innerDouble, budget.innerDouble, 1.5);
  EXPECT_NEAR(board.rings.outerBull, budget.outerBull, 2.0);
}

// The dull views above are shown confidently only by the less strict chroma levels.
TEST(BoardFinder_FoundBoard, DullRingsNeedTheLowerChromaLevels) {
  board_finder::FinderParams strictOnly;
  strictOnly.ringChromaLevels = {strictOnly.ringChromaLevels.front()};
  for (const char* rig : {"standard", "budget-tripod"}) {
    const RenderedView view = render({"", rig, 2, 126.0, {1280, 720}, 0.0, kDull});
    EXPECT_LT(board_finder::findBoard(view.picture, 0, false, strictOnly).agreement,
              strictOnly.confidentAgreement)
        << rig;
  }
}

// Lens distortion is estimated with its sign: a barrel lens gives a negative k1.
TEST(BoardFinder_FoundBoard, EstimatesBarrelDistortion) {
  const RenderedView view = render({"", "webcam-upside-down", 0, 0.0, {1280, 720}, 0.0});
  const board_view::BoardView board =
      board_finder::findBoard(view.picture, 0, false, board_finder::FinderParams{});
  ASSERT_TRUE(board.found);
  EXPECT_NEAR(board.k1, view.camera.lens.k1, 0.03);
}

TEST(BoardFinder_NoBoard, PicturesWithoutABoardGiveNone) {
  const cv::Mat grey(720, 1280, CV_8UC3, cv::Scalar(90, 90, 90));
  cv::Mat noise(720, 1280, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::Mat redDisc = grey.clone();
  cv::circle(redDisc, {640, 360}, 200, cv::Scalar(30, 30, 220), cv::FILLED);
  for (const cv::Mat& picture : {grey, noise, redDisc}) {
    EXPECT_FALSE(board_finder::findBoard(picture, 0, false, board_finder::FinderParams{}).found);
  }
}

}  // namespace
