// veltrax-orientation-sweep: renders simulated boards (every camera preset, board turn, number
// style, logo or not, upright or upside-down cameras), calibrates each view as the runtime does
// and prints, per view, which source decided the segment-20 wire, whether it is right, the
// board-number margin, whether a user point inside segment 20 wins, and how many of the
// simulator's board points score right before (orientation stage alone) and after.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"
#include "calibration/orientation_decision.h"
#include "common/logging.h"
#include "detector/geometry_calibration.h"
#include "runtime/score_processing.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"

namespace {

struct SweepOptions {
  std::vector<std::string> presets = camera_rig::presetNames();      // camera placements
  std::vector<int> cameras = {0, 1, 2};                              // cameras of each preset
  std::vector<cv::Size> sizes = {{1280, 720}, {960, 540}};           // frame sizes, px
  std::vector<int> rotations;                                        // board turns, degrees
  std::vector<std::string> styles = board_renderer::numberStyles();  // number styles
  std::vector<int> logos = {0, 1};                                   // without / with a logo
  std::vector<int> rolls = {0, 180};                                 // camera roll, degrees
  int points = 200;                                                  // board points scored per view
  int count = -1;     // views to sweep (-1: all of the product)
  int stride = 1447;  // visit order: view (offset + k * stride) mod total, so that any first
                      // part of the sweep is spread over every preset, size, turn, style,
                      // logo and roll (1447 is prime and does not divide the product)
  int offset = 0;     // where the visit order starts
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> pieces;
  std::stringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, ',')) pieces.push_back(piece);
  return pieces;
}

std::vector<int> integers(const std::string& text) {
  std::vector<int> values;
  for (const std::string& piece : split(text)) values.push_back(std::stoi(piece));
  return values;
}

SweepOptions parseOptions(int argc, char** argv) {
  SweepOptions options;
  for (int r = 0; r < 360; r += 18) options.rotations.push_back(r);
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value for " + name);
    const std::string value = argv[++i];
    if (name == "--presets")
      options.presets = split(value);
    else if (name == "--cameras")
      options.cameras = integers(value);
    else if (name == "--rotations")
      options.rotations = integers(value);
    else if (name == "--styles")
      options.styles = split(value);
    else if (name == "--logos")
      options.logos = integers(value);
    else if (name == "--rolls")
      options.rolls = integers(value);
    else if (name == "--points")
      options.points = std::stoi(value);
    else if (name == "--count")
      options.count = std::stoi(value);
    else if (name == "--stride")
      options.stride = std::max(1, std::stoi(value));
    else if (name == "--offset")
      options.offset = std::stoi(value);
    else if (name == "--sizes") {
      options.sizes.clear();
      for (const std::string& size : split(value)) {
        const size_t x = size.find('x');
        if (x == std::string::npos) throw std::invalid_argument("size must be WxH: " + size);
        options.sizes.emplace_back(std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1)));
      }
    } else
      throw std::invalid_argument("unknown option " + name);
  }
  return options;
}

struct View {
  std::string preset;
  int camera;
  cv::Size size;
  int rotation;
  std::string style;
  bool logo;
  int roll;
};

double pictureAngleDeg(cv::Point2f p, cv::Point2f centre) {
  return std::atan2(p.y - centre.y, p.x - centre.x) * 180.0 / CV_PI;
}

double gapDeg(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

// Index of the calibrated wire nearest in angle to the board's true segment-20 wire.
int trueWedge20(const DartboardCalibration& record, const camera_rig::CameraModel& camera) {
  const cv::Point2f bull(record.bullCenter);
  const cv::Point2d wire0 = ground_truth::wireOuterEnds(camera).front();
  const double target =
      pictureAngleDeg(cv::Point2f(wire0), cv::Point2f(ground_truth::bullPixel(camera)));
  int best = 0;
  for (int k = 1; k < 20; ++k)
    if (gapDeg(pictureAngleDeg(record.wires.wirePoints[k], bull), target) <
        gapDeg(pictureAngleDeg(record.wires.wirePoints[best], bull), target))
      best = k;
  return best;
}

struct BoardPoint {
  cv::Point2f pixel;
  std::string score;
};

// Uniform over the disc of 180 mm; points within 2 mm of a wire or ring are drawn again.
std::vector<BoardPoint> boardPoints(const camera_rig::CameraModel& camera, int count) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<BoardPoint> points;
  while (static_cast<int>(points.size()) < count) {
    const cv::Point2d mm =
        dartboard::polarPoint(360.0 * unit(random), 180.0 * std::sqrt(unit(random)));
    if (board_model::distanceToNearestWire(mm, camera.boardRotationDeg) < 2.0) continue;
    points.push_back({cv::Point2f(camera_rig::projectBoardPoint(camera, mm)),
                      dartboard::scoreText(mm, camera.boardRotationDeg)});
  }
  return points;
}

int scoredRight(DartboardCalibration record, int wedge20, const std::vector<BoardPoint>& points) {
  record.orientation.wedge20WireIndex = wedge20;
  int right = 0;
  for (const BoardPoint& p : points)
    if (score_processing::getScoreAtPoint(p.pixel, record) == p.score) ++right;
  return right;
}

// A pixel inside segment 20 of the true board: the middle of the outer single bed.
cv::Point2f segment20Pixel(const camera_rig::CameraModel& camera, double radiusMm) {
  return cv::Point2f(camera_rig::projectBoardPoint(
      camera, dartboard::polarPoint(camera.boardRotationDeg, radiusMm)));
}

// The board frame changed by a linear map of the board plane.
board_rectification::BoardFrame changed(board_rectification::BoardFrame frame,
                                        const cv::Matx33d& boardMap) {
  frame.boardToPicture = frame.boardToPicture * boardMap;
  frame.pictureToBoard = frame.boardToPicture.inv();
  return frame;
}

// Readings where no candidate is right, to see how far a wrong answer's margin can reach:
// the board seen mirrored (numbers counter-clockwise, glyphs reversed) and turned by half a
// sector (every sector straddles two numbers). Gives the larger of the two margins.
number_reading::Reading impostorReading(const cv::Mat& frame, const DartboardCalibration& record) {
  const board_rectification::BoardFrame fitted = board_rectification::fitBoardFrame(record);
  const double a = 9.0 * CV_PI / 180.0;
  const number_reading::Reading mirrored = number_reading::readOrientation(
      frame, changed(fitted, cv::Matx33d(-1, 0, 0, 0, 1, 0, 0, 0, 1)));
  const number_reading::Reading straddling = number_reading::readOrientation(
      frame, changed(fitted, cv::Matx33d(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0,
                                         0, 0, 1)));
  return mirrored.margin >= straddling.margin ? mirrored : straddling;
}

void sweepView(const View& view, const SweepOptions& options) {
  const camera_rig::CameraModel camera = camera_rig::makeCamera(
      view.preset, view.camera, view.size.width, view.size.height, view.rotation, view.roll);
  board_renderer::RenderOptions render;
  render.numberStyle = view.style;
  render.logo = view.logo;
  const cv::Mat frame = board_renderer::renderBoard(camera, render);
  orientation_decision::Decision decision;
  const DartboardCalibration record =
      geometry_calibration::calibrateSingleCamera(frame, view.camera, false, &decision);
  const int truth = trueWedge20(record, camera);
  // The user's point wins wherever in segment 20 it lies: single, treble or double bed.
  const double radii[] = {60.0, 103.0, 135.0, 166.0};
  int pointWins = 0;
  for (double radius : radii) {
    const auto byPoint =
        orientation_decision::decideWedge20(frame, record, segment20Pixel(camera, radius));
    if (byPoint.source == orientation_decision::Source::USER_POINT &&
        byPoint.wedge20WireIndex == truth)
      ++pointWins;
  }
  const std::vector<BoardPoint> points = boardPoints(camera, options.points);
  const int before = scoredRight(record, decision.stageWedge20WireIndex, points);
  const int after = scoredRight(record, decision.wedge20WireIndex, points);
  const int byTruth = scoredRight(record, truth, points);
  const number_reading::Reading impostor = impostorReading(frame, record);
  // What the upright default would have said, had the numbers been unreadable.
  const int byDefault = orientation_decision::uprightSector(record, decision.reading.darkParity);
  std::printf(
      "%s\t%d\t%dx%d\t%d\t%s\t%d\t%d\t%d\t%d\t%s\t%d\t%d\t%d\t%.4f\t%.4f\t%d\t%d\t%d\t%d\t%d\t%d\t%"
      ".4f\t%.4f\t%d\t%d\n",
      view.preset.c_str(), view.camera, view.size.width, view.size.height, view.rotation,
      view.style.c_str(), view.logo ? 1 : 0, view.roll, record.wires.isValid ? 1 : 0, truth,
      orientation_decision::sourceName(decision.source).c_str(), decision.wedge20WireIndex,
      decision.reading.bestCandidate, decision.reading.darkParity, decision.reading.margin,
      decision.reading.bestScore, pointWins, static_cast<int>(sizeof(radii) / sizeof(radii[0])),
      before, after, byTruth, options.points, impostor.margin, impostor.bestScore, byDefault,
      scoredRight(record, byDefault, points));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The table owns standard output; the stages' log lines (std::cout) go to standard error.
  std::cout.rdbuf(std::cerr.rdbuf());
  logging::enableFileLogging = false;
  logging::setLogLevel(logging::ERROR);
  try {
    const SweepOptions options = parseOptions(argc, argv);
    std::printf(
        "preset\tcamera\tsize\trotation\tstyle\tlogo\troll\twires\ttruth\tsource\t"
        "decided\tbest\tparity\tmargin\tbestScore\tpointWins\tpointTries\tbefore\t"
        "after\tbyTruth\tpoints\timpostorMargin\timpostorScore\tdefault\tbyDefault\n");
    std::vector<View> views;
    for (const std::string& preset : options.presets)
      for (int camera : options.cameras)
        for (const cv::Size& size : options.sizes)
          for (int rotation : options.rotations)
            for (const std::string& style : options.styles)
              for (int logo : options.logos)
                for (int roll : options.rolls)
                  views.push_back({preset, camera, size, rotation, style, logo != 0, roll});
    const long total = static_cast<long>(views.size());
    const long count = options.count < 0 ? total : std::min<long>(options.count, total);
    if (std::gcd(static_cast<long>(options.stride), total) != 1)
      throw std::invalid_argument("--stride must share no factor with the number of views (" +
                                  std::to_string(total) + ")");
    for (long k = 0; k < count; ++k)
      sweepView(views[(options.offset + k * options.stride) % total], options);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "veltrax-orientation-sweep: " << error.what() << "\n";
    return 2;
  }
}
