// veltrax-inspect's orientation report as a user sees it on a rendered board: which source
// decided segment 20, the --seg20 point reaching calibration and scoring, a point off the board
// refused with a hint, a malformed value refused, and the hint when only the default was left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "inspect_run.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"

namespace fs = std::filesystem;
using nlohmann::json;

using inspect_run::runInspect;
using inspect_run::RunResult;

namespace {

json firstRecord(const RunResult& run) {
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  return json::parse(line);
}

bool hasHintContaining(const json& record, const std::string& words) {
  for (const json& hint : record.at("hints"))
    if (hint.get<std::string>().find(words) != std::string::npos) return true;
  return false;
}

std::string pixelText(const cv::Point2d& p) { return cv::format("%.1f,%.1f", p.x, p.y); }

// Upside-down camera of a board turned by 54 degrees, bold numbers with a logo, 960 x 540.
class InspectOrientation_Report : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    dir = fs::temp_directory_path() /
          ("veltrax_inspect_orientation_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    camera = camera_rig::makeCamera("standard", 1, 960, 540, 54, 180);
    options.numberStyle = "bold";
    options.logo = true;
    picture = board_renderer::renderBoard(camera, options);
    cv::imwrite("board.png", picture);
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  // Pixel of a board point at a clockwise angle from the board's segment 20 and a radius.
  std::string boardPixel(double fromSegment20Deg, double radiusMm) const {
    return pixelText(camera_rig::projectBoardPoint(
        camera, dartboard::polarPoint(camera.boardRotationDeg + fromSegment20Deg, radiusMm)));
  }

  fs::path previous, dir;
  camera_rig::CameraModel camera;
  board_renderer::RenderOptions options;
  cv::Mat picture;
};

TEST_F(InspectOrientation_Report, NumbersDecideAndAPointInSegment20AgreesWithThem) {
  const RunResult byNumbers = runInspect({"calibrate", "board.png"});
  ASSERT_EQ(byNumbers.status, 0) << byNumbers.err;
  const json numbers = firstRecord(byNumbers);
  EXPECT_EQ(numbers.at("orientationDecision").at("source"), "board numbers");
  EXPECT_FALSE(hasHintContaining(numbers, "--seg20")) << numbers.at("hints").dump();

  const RunResult byPoint =
      runInspect({"calibrate", "board.png", "--seg20", "0:" + boardPixel(0, 103)});
  ASSERT_EQ(byPoint.status, 0) << byPoint.err;
  const json point = firstRecord(byPoint);
  EXPECT_EQ(point.at("orientationDecision").at("source"), "override");
  EXPECT_EQ(point.at("orientation").at("wedge20WireIndex"),
            numbers.at("orientation").at("wedge20WireIndex"));
}

TEST_F(InspectOrientation_Report, PointReachesScoringAndOneOffTheBoardIsRefused) {
  // The user says segment 1 is 20: the true 20's single bed then scores as the segment before
  // 20 in the order, 5.
  const std::string single20 = boardPixel(0, 135);
  const RunResult numbers = runInspect({"score", "board.png", single20});
  EXPECT_EQ(numbers.out, single20 + " S20\n") << numbers.err;
  const RunResult shifted =
      runInspect({"score", "board.png", single20, "--seg20", "0:" + boardPixel(18, 135)});
  EXPECT_EQ(shifted.out, single20 + " S5\n") << shifted.err;

  const RunResult refused = runInspect({"calibrate", "board.png", "--seg20", "0:2,2"});
  ASSERT_EQ(refused.status, 0) << refused.err;
  const json record = firstRecord(refused);
  EXPECT_TRUE(record.at("orientationDecision").at("pointRefused").get<bool>());
  EXPECT_EQ(record.at("orientationDecision").at("source"), "board numbers");
  EXPECT_TRUE(hasHintContaining(record, "not on the calibrated board"))
      << record.at("hints").dump();
  EXPECT_NE(refused.err.find("not on the calibrated board"), std::string::npos);
}

TEST_F(InspectOrientation_Report, MalformedPointIsAWrongCommandLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"calibrate", "board.png", "--seg20", "640,200"},
        std::vector<std::string>{"calibrate", "board.png", "--seg20"},
        std::vector<std::string>{"cache", "--seg20", "0:1,1"}}) {
    const RunResult run = runInspect(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_NE(run.err.find("--seg20"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(InspectOrientation_Report, UnreadableNumbersLeaveTheDefaultAndAHintNamingTheOption) {
  // The number ring painted over in its own black: nothing left to read.
  std::vector<cv::Point> outer, inner;
  for (int d = 0; d < 360; d += 2) {
    outer.push_back(
        cv::Point(camera_rig::projectBoardPoint(camera, dartboard::polarPoint(d, 245))));
    inner.push_back(
        cv::Point(camera_rig::projectBoardPoint(camera, dartboard::polarPoint(d, 173))));
  }
  cv::Mat ring = cv::Mat::zeros(picture.size(), CV_8UC1);
  cv::fillPoly(ring, std::vector<std::vector<cv::Point>>{outer}, cv::Scalar(255));
  cv::fillPoly(ring, std::vector<std::vector<cv::Point>>{inner}, cv::Scalar(0));
  picture.setTo(cv::Scalar(32, 30, 30), ring);
  cv::imwrite("blank_ring.png", picture);

  const RunResult run = runInspect({"calibrate", "blank_ring.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json record = firstRecord(run);
  EXPECT_EQ(record.at("orientationDecision").at("source"), "upright default");
  // The only picture is camera 0 to veltrax-inspect.
  EXPECT_TRUE(hasHintContaining(record, "--seg20 0:X,Y")) << record.at("hints").dump();
}

}  // namespace
