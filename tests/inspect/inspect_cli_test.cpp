// veltrax-inspect as a user runs it: calibrate and score rendered boards, read a cache written
// by the runtime's own writer, and refuse bad input with a message and a non-zero status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detector/calibration_cache.h"
#include "inspect_run.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace fs = std::filesystem;
using nlohmann::json;

using inspect_run::readText;
using inspect_run::runInspect;
using inspect_run::RunResult;

namespace {

// Parses each line as its own JSON value. json::parse throws on a blank or non-JSON line, so stray
// log text on standard output fails the calling test; empty text gives an empty vector.
std::vector<json> jsonLines(const std::string& text) {
  std::vector<json> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
  return objects;
}

// Matches the beginning of a hint only: rfind with position 0 can find the text nowhere else. A
// record without a "hints" key throws instead of returning false.
bool containsHint(const json& record, const std::string& start) {
  for (const json& hint : record.at("hints"))
    if (hint.get<std::string>().rfind(start, 0) == 0) return true;
  return false;
}

// Identifies one rendered picture. The rotation is the board's, in degrees, and the same value
// must reach rendering, projection and expected scores, or the expected results describe a
// different board.
struct View {
  std::string preset;
  int camera;
  int rotation;
};

// Rendering and ground truth both build their camera here from the same View, so expected pixels
// match the picture. The 1280 by 720 size is repeated in the frame checks, the overlay size check
// and the hand-made records.
camera_rig::CameraModel cameraOf(const View& view) {
  return camera_rig::makeCamera(view.preset, view.camera, 1280, 720, view.rotation);
}

// Gives standard_1_18.png for {"standard", 1, 18}. Views that differ in any field get different
// files, and the calibrate test expects this same text back in the record's "image" field.
std::string pictureName(const View& view) {
  return view.preset + "_" + std::to_string(view.camera) + "_" + std::to_string(view.rotation) +
         ".png";
}

// Each test runs in an empty working directory, so cache and debug files start absent.
class InspectCli_Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Left in, a slash would make a nested directory, and TearDown would remove only its innermost
    // part.
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold a slash
    // The process id and test name keep tests that run at the same time in separate processes out
    // of each other's directories.
    dir =
        fs::temp_directory_path() / ("veltrax_inspect_" + std::to_string(::getpid()) + "_" + name);
    // A directory left by an earlier run with the same process id and test name would otherwise
    // bring old cache or picture files into this test.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    // Leave the directory before deleting it. The next SetUp asks for the current path, which
    // fails once the working directory no longer exists.
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  // Writes the picture under a relative name, so it lands in the test's own directory, and returns
  // that name ready to use as a command line argument.
  static std::string render(const View& view) {
    const std::string name = pictureName(view);
    cv::imwrite(name, board_renderer::renderBoard(cameraOf(view), board_renderer::RenderOptions{}));
    return name;
  }

  fs::path previous, dir;
};

// ---- calibrate ----

TEST_F(InspectCli_Tool, CalibratePrintsOneCompleteRecordPerPictureInCameraOrder) {
  // The camera numbers 0 and 1 match the order of the pictures on the command line, so the loop
  // index below can stand for both.
  const View first{"standard", 0, 0}, second{"standard", 1, 0};
  const RunResult run = runInspect({"calibrate", render(first), render(second)});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> records = jsonLines(run.out);
  ASSERT_EQ(records.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const json& record = records[i];
    const View& view = i == 0 ? first : second;
    EXPECT_EQ(record.at("image"), pictureName(view));
    EXPECT_EQ(record.at("cameraIndex"), i);
    EXPECT_EQ(record.at("wires").at("cameraIndex"), i);
    EXPECT_EQ(record.at("orientation").at("cameraIndex"), i);
    EXPECT_EQ(record.at("frameWidth"), 1280);
    EXPECT_EQ(record.at("frameHeight"), 720);
    // Half the frame size: 1280 / 2 = 640 and 720 / 2 = 360.
    EXPECT_EQ(record.at("frameCenter"), json({{"x", 640}, {"y", 360}}));
    // The expected bull comes from the camera model, not from the picture, so this measures real
    // detection error; up to 6 pixels on each axis is accepted.
    const cv::Point2d bull = ground_truth::bullPixel(cameraOf(view));
    EXPECT_NEAR(record.at("bullCenter").at("x").get<double>(), bull.x, 6.0);
    EXPECT_NEAR(record.at("bullCenter").at("y").get<double>(), bull.y, 6.0);

    const json& ellipses = record.at("ellipses");
    EXPECT_TRUE(ellipses.at("doublesValid").get<bool>());
    const cv::RotatedRect trueOuter = ground_truth::outerDoubleEllipse(cameraOf(view));
    const json& outer = ellipses.at("outerDouble");
    EXPECT_NEAR(outer.at("center").at("x").get<double>(), trueOuter.center.x, 6.0);
    EXPECT_NEAR(outer.at("center").at("y").get<double>(), trueOuter.center.y, 6.0);
    // A rotated rectangle can describe the same ellipse with width and height swapped and the
    // angle turned by 90 degrees. Comparing the longer sides makes the check independent of that
    // choice.
    EXPECT_NEAR(std::max(outer.at("size").at("width").get<double>(),
                         outer.at("size").at("height").get<double>()),
                std::max(trueOuter.size.width, trueOuter.size.height), 12.0);
    EXPECT_TRUE(outer.at("angle").is_number());
    // For these rings only the type is checked. A null, which is how nlohmann json writes NaN or
    // infinity, would fail here.
    for (const char* key : {"innerDouble", "outerTriple", "innerTriple", "outerBull", "bullseye"})
      EXPECT_TRUE(ellipses.at(key).at("size").at("width").is_number()) << key;
    for (const char* key : {"triplesValid", "bullsValid", "isValid"})
      EXPECT_TRUE(ellipses.at(key).is_boolean()) << key;
    for (const char* key : {"offsetX", "offsetY", "offsetMagnitude", "offsetAngle",
                            "outerDoublePointCount", "innerDoublePointCount"})
      EXPECT_TRUE(ellipses.at(key).is_number()) << key;

    // Must be an ASSERT: the next line indexes element 7 of a const array, which is undefined if
    // the array is shorter.
    ASSERT_EQ(record.at("wires").at("wirePoints").size(), 20u);
    EXPECT_TRUE(record.at("wires").at("wirePoints")[7].at("x").is_number());
    EXPECT_TRUE(record.at("wires").at("isValid").is_boolean());

    const json& orientation = record.at("orientation");
    // The order is the numeric order of the position values, so TOP is 1. A value outside 0 to 3
    // makes at() throw and fails the test.
    const std::vector<std::string> positions = {"UNKNOWN", "TOP", "MIDDLE", "BOTTOM"};
    EXPECT_EQ(orientation.at("position"), positions.at(orientation.at("positionValue").get<int>()));
    // Only the presence of these keys is required here; their values may legitimately differ with
    // how well the orientation was read.
    for (const char* key : {"isStar", "reservedPoint", "southWireIndex", "wedge20WireIndex",
                            "angleOffset", "wedgeNumber", "crossAverage"})
      EXPECT_TRUE(orientation.contains(key)) << key;
    // Every hint the record earns is also told on standard error.
    for (const json& hint : record.at("hints"))
      EXPECT_NE(run.err.find(hint.get<std::string>()), std::string::npos);
  }
  EXPECT_FALSE(fs::exists("debug_frames")) << "pictures are only written with --debug";
}

TEST_F(InspectCli_Tool, PictureWithoutBoardIsUnusableAndSaysWhatToChange) {
  // A neutral grey wall: nothing in the red or green ranges.
  cv::imwrite("wall.png", cv::Mat(360, 640, CV_8UC3, cv::Scalar(120, 120, 120)));
  const RunResult run = runInspect({"calibrate", "wall.png"});
  // Not finding a board is a result, not a failure: the status stays 0 and the record and its
  // hints carry the news.
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> records = jsonLines(run.out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].at("ellipses").at("doublesValid").get<bool>());
  EXPECT_TRUE(containsHint(records[0], "doubles ring not found"));
  EXPECT_TRUE(containsHint(records[0], "wires not searched"));
  // On standard error the hint is preceded by the picture's name, so a user with several pictures
  // can tell which one it concerns.
  EXPECT_NE(run.err.find("wall.png: doubles ring not found"), std::string::npos) << run.err;
}

// A brown wall falls inside the red colour range, so the whole region reads as one red ring:
// the record looks usable, and the hint must tell the user the ring only follows the region edge.
TEST_F(InspectCli_Tool, BrownWallIsFlaggedAsTouchingTheRegionEdge) {
  // OpenCV orders channels blue, green, red, so this is red 130, green 110, blue 90.
  cv::imwrite("brown.png", cv::Mat(360, 640, CV_8UC3, cv::Scalar(90, 110, 130)));
  const RunResult run = runInspect({"calibrate", "brown.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> records = jsonLines(run.out);
  ASSERT_EQ(records.size(), 1u);
  // Requires some hint but not its wording; the next check only ties the message on standard error
  // to the picture.
  ASSERT_FALSE(records[0].at("hints").empty()) << run.out;
  EXPECT_NE(run.err.find("brown.png:"), std::string::npos) << run.err;
}

// A camera too close to the board: the rendered view enlarged about the picture centre.
struct Zoom {
  const char* name;
  double factor;
  // Whether one of the three hints about a lost or partial doubles ring is expected at this
  // factor.
  bool toldToMoveBack;
};

class InspectCli_Zoom : public InspectCli_Tool, public ::testing::WithParamInterface<Zoom> {};

TEST_P(InspectCli_Zoom, BoardCutByThePictureEdgeIsToldToMoveBack) {
  const cv::Mat view = board_renderer::renderBoard(cameraOf({"standard", 0, 0}), {});
  cv::Mat enlarged;
  // The empty size makes resize use the factors instead: at 2.2 a 1280 by 720 view becomes 2816 by
  // 1584.
  cv::resize(view, enlarged, cv::Size(), GetParam().factor, GetParam().factor, cv::INTER_LINEAR);
  // Cuts the original frame size out of the centre. At 2.2 the corner is ((2816 - 1280) / 2, (1584
  // - 720) / 2) = (768, 432); at 1.0 it is (0, 0) and the picture is unchanged.
  const cv::Rect middle((enlarged.cols - view.cols) / 2, (enlarged.rows - view.rows) / 2, view.cols,
                        view.rows);
  cv::imwrite("near.png", enlarged(middle));
  const RunResult run = runInspect({"calibrate", "near.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json record = jsonLines(run.out).at(0);
  // Depending on how much of the board is lost, calibration misses it, fits a smaller ring in
  // the doubles' place, or fits the doubles from the arcs in view: each earns its own hint.
  const bool told = containsHint(record, "doubles ring not found") ||
                    containsHint(record, "the ring taken for the doubles") ||
                    containsHint(record, "part of the doubles ring");
  // Equality checks both directions: the cut-off board must earn one of the hints, and the two
  // boards that fit must earn none of them.
  EXPECT_EQ(told, GetParam().toldToMoveBack) << record.at("hints").dump();
}

INSTANTIATE_TEST_SUITE_P(Views, InspectCli_Zoom,
                         ::testing::Values(Zoom{"Framed", 1.0, false},
                                           Zoom{"FillingThePicture", 1.6, false},
                                           Zoom{"CutOff", 2.2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InspectCli_Tool, OverlayNamesOneFileAsGivenAndSeveralByCamera) {
  const std::string picture = render({"standard", 0, 0});
  RunResult run = runInspect({"calibrate", picture, "--overlay", "single.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const cv::Mat single = cv::imread("single.png");
  EXPECT_EQ(single.size(), cv::Size(1280, 720));
  // The sum of absolute differences is above zero as soon as one pixel differs, so this proves
  // something was drawn but not what.
  EXPECT_GT(cv::norm(single, cv::imread(picture), cv::NORM_L1), 0.0)
      << "overlay draws on the picture";

  // The same picture given twice counts as cameras 0 and 1, and the number goes before the
  // extension: out/view.png becomes out/view_0.png and out/view_1.png. The output directory is not
  // created for the user.
  run = runInspect({"calibrate", picture, picture, "--overlay", "out/view.png"});
  EXPECT_NE(run.status, 0) << "a missing directory cannot be written";
  EXPECT_NE(run.err.find("cannot write overlay out/view_0.png"), std::string::npos) << run.err;
  fs::create_directories("out");
  run = runInspect({"calibrate", picture, picture, "--overlay", "out/view.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists("out/view_0.png"));
  EXPECT_TRUE(fs::exists("out/view_1.png"));
  EXPECT_FALSE(fs::exists("out/view.png"));
}

TEST_F(InspectCli_Tool, DebugFlagWritesTheRuntimeCalibrationPictures) {
  const RunResult run = runInspect({"calibrate", render({"standard", 0, 0}), "--debug"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists("debug_frames/geometry_calibration/calibration_camera_0.jpg"));
  // One picture must give exactly one line. Log text mixed into standard output would already make
  // jsonLines throw.
  EXPECT_EQ(jsonLines(run.out).size(), 1u) << "log lines stay off standard output";
}

// ---- score ----

// Board points in the middle of beds (mm, x right, y up on the wall), well away from wires and
// rings: the bull, the outer bull, and each ring at the centre of a few segments.
std::vector<cv::Point2d> bedCentres(int rotation) {
  std::vector<cv::Point2d> points = {{0.0, 0.0}, dartboard::polarPoint(45.0, 11.0)};
  // Radii in mm for the inner single, treble, outer single and double beds, in that order.
  const double ringMiddles[] = {60.0, 103.0, 135.0, 166.0};
  // Each ring starts one segment later and steps by four: ring 0 takes 0, 4, 8, 12, 16 and ring 1
  // takes 1, 5, 9, 13, 17. Together the four rings visit all 20 segments once.
  for (int ring = 0; ring < 4; ++ring)
    for (int segment = ring; segment < 20; segment += 4)
      points.push_back(dartboard::polarPoint(rotation + 18.0 * segment, ringMiddles[ring]));
  points.push_back(dartboard::polarPoint(rotation + 9.0, 200.0));  // number ring: no score
  return points;
}

// Drops the segment number so that only the ring is compared: "S20" becomes "S". The three scores
// without a number stay whole.
std::string regionOf(const std::string& score) {
  return score == "BULL" || score == "OUTER" || score == "MISS" ? score : score.substr(0, 1);
}

class InspectCli_Score : public InspectCli_Tool, public ::testing::WithParamInterface<View> {};

// Calibrates first only to learn whether the orientation was found, where wire index -1 means it
// was not. The score run then gets the projected bed centres, and its answers are compared with
// the board model's scores for the same points in mm.
TEST_P(InspectCli_Score, BedCentresScoreLikeTheSimulatedBoard) {
  const View view = GetParam();
  const std::string picture = render(view);
  const RunResult calibrated = runInspect({"calibrate", picture});
  ASSERT_EQ(calibrated.status, 0) << calibrated.err;
  const bool oriented =
      jsonLines(calibrated.out).at(0).at("orientation").at("wedge20WireIndex") != -1;

  const std::vector<cv::Point2d> points = bedCentres(view.rotation);
  std::vector<std::string> args = {"score", picture};
  std::vector<std::string> expected;
  for (const cv::Point2d& mm : points) {
    const cv::Point2d pixel = camera_rig::projectBoardPoint(cameraOf(view), mm);
    // The text rounded to two decimals is kept in args, because the tool must echo exactly these
    // characters.
    args.push_back(cv::format("%.2f,%.2f", pixel.x, pixel.y));
    expected.push_back(dartboard::scoreText(mm, view.rotation));
  }
  const RunResult run = runInspect(args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  int exact = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    std::string echoed, score;
    ASSERT_TRUE(lines >> echoed >> score) << "missing line " << i;
    // The points start at args[2], after the command and the picture name, so point i is args[i +
    // 2].
    EXPECT_EQ(echoed, args[i + 2]) << "each line starts with the point as given";
    EXPECT_EQ(regionOf(score), regionOf(expected[i])) << "point " << echoed;
    // Segment numbers need the orientation; without it every segment reads as 20.
    if (oriented) EXPECT_EQ(score, expected[i]) << "point " << echoed;
    // Adds 1 for each exact match. The total is only reported, so a view without orientation can
    // still pass on the ring checks alone.
    exact += score == expected[i];
  }
  ::testing::Test::RecordProperty("exactScores", exact);
  ::testing::Test::RecordProperty("orientationDetermined", oriented ? "yes" : "no");
  std::cout << "[ measured ] " << pictureName(view) << ": " << exact << "/" << points.size()
            << " scored exactly, orientation " << (oriented ? "determined" : "not determined")
            << "\n";
}

INSTANTIATE_TEST_SUITE_P(Views, InspectCli_Score,
                         ::testing::Values(View{"standard", 0, 0}, View{"standard", 1, 18},
                                           View{"mixed", 2, 90}, View{"shallow", 0, 162}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and requires them to be unique. {"standard", 1, 18} becomes
                           // standard1rot18.
                           return info.param.preset + std::to_string(info.param.camera) + "rot" +
                                  std::to_string(info.param.rotation);
                         });

// ---- cache ----

DartboardCalibration handMadeRecord(int cameraIndex) {
  // The fields hold distinct values so that a swapped or shifted field shows up in the output. The
  // bull's x, 612 plus the index, also tells the records apart, so a change of order would be
  // noticed.
  DartboardCalibration record;
  record.bullCenter = {612 + cameraIndex, 344};
  record.frameCenter = {640, 360};
  record.cameraIndex = cameraIndex;
  record.frameWidth = 1280;
  record.frameHeight = 720;
  record.timestamp = 1767225600;
  record.ellipses.outerDouble = cv::RotatedRect({615.25f, 340.5f}, {330.75f, 410.125f}, 12.34f);
  record.ellipses.doublesValid = true;
  record.ellipses.outerDoublePointCount = 117;
  record.ellipses.offsetX = 3.0;
  record.ellipses.offsetY = -4.0;
  // Consistent with the two offsets above: the square root of 9 + 16 is 5.
  record.ellipses.offsetMagnitude = 5.0;
  // Each wire point is different; the last, index 19, is (119.5, 181.25), which the round trip
  // test looks up.
  for (int i = 0; i < 20; ++i) record.wires.wirePoints[i] = {100.5f + i, 200.25f - i};
  record.wires.cameraIndex = cameraIndex;
  record.wires.isValid = true;
  record.orientation.cameraIndex = cameraIndex;
  record.orientation.southWireIndex = 9;
  record.orientation.wedge20WireIndex = 17;
  record.orientation.position = orientation_processing::TOP;
  record.orientation.wedgeNumber = 12;
  record.orientation.crossAverage = -0.3f;
  return record;
}

TEST_F(InspectCli_Tool, CacheRoundTripShowsTheSavedRecords) {
  // The writer puts its file at cache/geometry_calibration.dat below the working directory. The
  // loop then reads it once through the tool's default path and once by name, and both must show
  // the same records.
  ASSERT_TRUE(cache::geometry::save({handMadeRecord(0), handMadeRecord(1)}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"cache"}, {"cache", "cache/geometry_calibration.dat"}}) {
    const RunResult run = runInspect(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> records = jsonLines(run.out);
    ASSERT_EQ(records.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const json& record = records[i];
      EXPECT_EQ(record.at("record"), i);
      EXPECT_EQ(record.at("cameraIndex"), i);
      EXPECT_EQ(record.at("bullCenter"), json({{"x", 612 + i}, {"y", 344}}));
      EXPECT_EQ(record.at("timestamp"), 1767225600);
      const json& outer = record.at("ellipses").at("outerDouble");
      EXPECT_EQ(outer.at("center").at("x").get<float>(), 615.25f);
      EXPECT_EQ(outer.at("size").at("height").get<float>(), 410.125f);
      // 12.34 has no exact binary form. Reading the JSON number back as float rounds it to the
      // stored value, so exact equality is a fair test; compared as double it could differ.
      EXPECT_EQ(outer.at("angle").get<float>(), 12.34f);
      EXPECT_EQ(record.at("ellipses").at("outerDoublePointCount"), 117);
      EXPECT_EQ(record.at("ellipses").at("offsetMagnitude"), 5.0);
      EXPECT_EQ(record.at("wires").at("wirePoints")[19].at("x").get<float>(), 119.5f);
      EXPECT_EQ(record.at("wires").at("wirePoints")[19].at("y").get<float>(), 181.25f);
      EXPECT_EQ(record.at("orientation").at("position"), "TOP");
      EXPECT_EQ(record.at("orientation").at("positionValue"), 1);
      EXPECT_EQ(record.at("orientation").at("wedge20WireIndex"), 17);
      EXPECT_EQ(record.at("orientation").at("crossAverage").get<float>(), -0.3f);
      // Hand-made: no treble or bull rings, so the hints say so.
      EXPECT_TRUE(containsHint(record, "treble ring not found"));
    }
  }
}

// A damaged cache file: the bytes of a good one-record file, then spoiled.
struct Damage {
  const char* name;
  // Changes the file's bytes in place. A plain function pointer suffices because the lambdas in
  // the table capture nothing.
  void (*spoil)(std::string& bytes);
  const char* reason;
};

class InspectCli_DamagedCache : public InspectCli_Tool,
                                public ::testing::WithParamInterface<Damage> {};

TEST_P(InspectCli_DamagedCache, IsRefusedWithStatusOne) {
  ASSERT_TRUE(cache::geometry::save({handMadeRecord(0)}));
  std::string bytes = readText("cache/geometry_calibration.dat");
  // A 12-byte header and one 424-byte record, 436 in all. If the record layout changes, this line
  // and the "need 436" texts in the table must change together; the assertion stops the test
  // before bytes are spoiled at offsets that no longer fit.
  ASSERT_EQ(bytes.size(), 12u + 424u);
  GetParam().spoil(bytes);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the tool opens it.
  std::ofstream("damaged.dat", std::ios::binary) << bytes;
  const RunResult run = runInspect({"cache", "damaged.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_NE(run.err.find("veltrax-inspect: cannot use calibration cache damaged.dat: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
}

// The first two cases give 435 and 437 bytes, so a file one byte short and one byte long are both
// refused. Byte 0 belongs to the magic and byte 4 to the version, and 6 bytes cannot hold the
// 12-byte header.
INSTANTIATE_TEST_SUITE_P(
    Files, InspectCli_DamagedCache,
    ::testing::Values(
        Damage{"Truncated", [](std::string& b) { b.pop_back(); }, "bytes but 1 records need 436"},
        Damage{"TrailingByte", [](std::string& b) { b.push_back('\0'); },
               "bytes but 1 records need 436"},
        Damage{"WrongMagic", [](std::string& b) { b[0] = 'X'; }, "wrong magic"},
        Damage{"WrongVersion", [](std::string& b) { b[4] = 2; }, "unsupported version 2"},
        Damage{"HeaderOnlyHalf", [](std::string& b) { b.resize(6); }, "shorter than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InspectCli_Tool, MissingCacheFileIsAFailure) {
  const RunResult run = runInspect({"cache"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot use calibration cache cache/geometry_calibration.dat"),
            std::string::npos)
      << run.err;
}

// ---- command line ----

struct BadCall {
  const char* name;
  std::vector<std::string> args;
  // In the table, 2 marks a command line that is itself wrong, and 1 a well-formed command whose
  // files cannot be used.
  int status;
  const char* message;
};

class InspectCli_BadCall : public InspectCli_Tool, public ::testing::WithParamInterface<BadCall> {};

TEST_P(InspectCli_BadCall, ExitsNonZeroWithAMessage) {
  // All cases share these files: two readable pictures of different sizes and one file with a
  // picture's name but text inside. The names in the table refer to them; absent.png is
  // deliberately never made.
  cv::imwrite("board.png", cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 40, 40)));
  cv::imwrite("small.png", cv::Mat(60, 80, CV_8UC3, cv::Scalar(40, 40, 40)));
  std::ofstream("notapicture.png") << "plain text";
  const RunResult run = runInspect(GetParam().args);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  // Holds even when a readable picture comes before the bad one, as in NotAPicture: no record for
  // board.png may appear before the failure.
  EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InspectCli_BadCall,
    ::testing::Values(
        BadCall{"NoCommand", {}, 2, "missing command"},
        BadCall{"UnknownCommand", {"frobnicate"}, 2, "unknown command frobnicate"},
        BadCall{
            "UnknownOption", {"calibrate", "board.png", "--bogus"}, 2, "unknown option --bogus"},
        BadCall{"CalibrateWithoutPicture", {"calibrate"}, 2, "at least one picture"},
        BadCall{"MissingPicture", {"calibrate", "absent.png"}, 1, "cannot read picture absent.png"},
        BadCall{"NotAPicture",
                {"calibrate", "board.png", "notapicture.png"},
                1,
                "cannot read picture notapicture.png"},
        BadCall{"ScoreWithoutPoint", {"score", "board.png"}, 2, "at least one X,Y point"},
        BadCall{"PointWithoutComma", {"score", "board.png", "640"}, 2, "bad point \"640\""},
        BadCall{"PointNotANumber", {"score", "board.png", "10,abc"}, 2, "bad point \"10,abc\""},
        BadCall{"PointTrailingText", {"score", "board.png", "10,20px"}, 2, "bad point \"10,20px\""},
        BadCall{"PointNotFinite", {"score", "board.png", "nan,3"}, 2, "bad point \"nan,3\""},
        BadCall{"ScoreMissingPicture",
                {"score", "absent.png", "1,2"},
                1,
                "cannot read picture absent.png"},
        BadCall{"OverlayWithoutName",
                {"calibrate", "board.png", "--overlay"},
                2,
                "--overlay needs a file name"},
        BadCall{"OverlayOnCache",
                {"cache", "--overlay", "x.png"},
                2,
                "--overlay belongs to the calibrate and darts commands"},
        BadCall{"DartsWithoutImage", {"darts", "board.png"}, 2, "darts needs EMPTY and IMAGE"},
        BadCall{"DartsMissingImage",
                {"darts", "board.png", "absent.png"},
                1,
                "cannot read picture absent.png"},
        BadCall{"DartsSizesDiffer", {"darts", "board.png", "small.png"}, 1, "differ in size"},
        BadCall{"TwoCacheFiles", {"cache", "a.dat", "b.dat"}, 2, "at most one file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InspectCli_Tool, HelpDescribesEveryCommand) {
  const RunResult run = runInspect({"--help"});
  // Asking for help is a success and prints to standard output, unlike a missing command, which
  // ends with status 2 and a message on standard error.
  EXPECT_EQ(run.status, 0);
  for (const char* text : {"calibrate IMAGE", "score IMAGE X,Y", "darts EMPTY IMAGE",
                           "cache [FILE]", "--overlay", "OUT_0.png"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

// The same picture twice holds no new dart: nothing on standard output.
TEST_F(InspectCli_Tool, DartsFindsNothingBetweenTheSamePicture) {
  const std::string picture = render({"standard", 0, 0});
  const RunResult run = runInspect({"darts", picture, picture});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(InspectCli_Tool, ScoreOutsideTheBoardIsAMissAndNegativePointsAreAccepted) {
  const std::string picture = render({"standard", 0, 0});
  // The second point starts with a dash yet must be read as a point and not as an unknown option.
  // It also lies left of the picture, so coordinates outside the frame are valid input that scores
  // MISS.
  const RunResult run = runInspect({"score", picture, "3,4", "-20.5,700"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Compares the whole output, which fixes the order of the points, their spelling as given, and
  // the absence of extra lines.
  EXPECT_EQ(run.out, "3,4 MISS\n-20.5,700 MISS\n");
}

}  // namespace
