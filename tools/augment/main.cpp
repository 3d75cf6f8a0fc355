// veltrax-real-augment: one labelled real picture, or a pair of an empty board and the board with
// darts, seen through a new, random camera. Writes the new pictures and prints, as JSON, the
// labelled points carried through the same warp and where segment 20 lies.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "calibration/board_view.h"
#include "common/dartboard.h"
#include "common/logging.h"
#include "tools/augment/real_pair.h"
#include "tools/augment/real_view.h"

namespace {

using nlohmann::json;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kSegment20PointMm = 135.0;     // radius of the segment-20 point printed, mm
constexpr double kInnermostSegment20Mm = 25.0;  // ... or down to this radius when that is outside

struct Arguments {
  bool pair = false;     // an empty board and a dart picture instead of a labelled picture
  std::string labels;    // points.json of a real-picture folder (or, with pair, the empty board)
  std::string name;      // picture name within it (or, with pair, the dart picture)
  std::string output;    // where the new picture goes (or, with pair, the new empty board)
  std::string outDarts;  // with pair: where the new dart picture goes
  uint64_t seed = 1;
  double turnDeg = -1.0;  // drawn when negative
};

int segmentIndex(int number) {
  for (int k = 0; k < dartboard::kSegmentCount; ++k) {
    if (dartboard::kSegmentNumbers[k] == number) return k;
  }
  return -1;
}

// Board angle (degrees clockwise from the top) of the wire between two neighbouring numbers.
double wireAngle(int a, int b) {
  const int i = segmentIndex(a), j = segmentIndex(b);
  const double mid = std::abs(i - j) == 1 ? (i + j) / 2.0 : -0.5;  // 5|20 wraps round
  return dartboard::kSegmentDegrees * mid;
}

// Board point in the middle of a labelled bed, or false where the label does not fix one (a
// single's two beds, the 25 ring's angle, a miss).
bool bedMiddle(const std::string& score, cv::Point2d& board) {
  const dartboard::RingRadii& r = dartboard::kStandardRings;
  if (score == "BULL") {
    board = {0, 0};
    return true;
  }
  if (score.size() < 2 || (score[0] != 'T' && score[0] != 'D')) return false;
  const int k = segmentIndex(std::atoi(score.c_str() + 1));
  if (k < 0) return false;
  const double radius =
      score[0] == 'T' ? (r.innerTriple + r.outerTriple) / 2 : (r.innerDouble + r.outerDouble) / 2;
  board = dartboard::polarPointYDown(dartboard::kSegmentDegrees * k, radius);
  return true;
}

// Board plane -> source pixel, from the four labelled wire ends on the outer double ring where a
// folder gives them, else from the bull and the labelled trebles, doubles and bulls.
bool sourceHomography(const json& image, cv::Matx33d& homography) {
  std::vector<cv::Point2f> board, pixels;
  const auto add = [&](const cv::Point2d& b, double x, double y) {
    board.emplace_back(static_cast<float>(b.x), static_cast<float>(b.y));
    pixels.emplace_back(static_cast<float>(x), static_cast<float>(y));
  };
  if (image.contains("calibration")) {
    const json& c = image["calibration"];
    const double outer = dartboard::kStandardRings.outerDouble;
    add(dartboard::polarPointYDown(wireAngle(5, 20), outer), c["top"][0], c["top"][1]);
    add(dartboard::polarPointYDown(wireAngle(13, 6), outer), c["right"][0], c["right"][1]);
    add(dartboard::polarPointYDown(wireAngle(17, 3), outer), c["bottom"][0], c["bottom"][1]);
    add(dartboard::polarPointYDown(wireAngle(8, 11), outer), c["left"][0], c["left"][1]);
  } else {
    if (image.contains("bull")) add({0, 0}, image["bull"][0], image["bull"][1]);
    for (const json& p : image["points"]) {
      cv::Point2d b;
      if (bedMiddle(p["score"], b)) add(b, p["x"], p["y"]);
    }
  }
  if (board.size() < 4) return false;
  const cv::Mat h = cv::findHomography(board, pixels, 0);
  if (h.empty()) return false;
  homography = cv::Matx33d(h);
  return true;
}

bool parse(int argc, char** argv, Arguments& args) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--seed" || a == "--turn") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (a == "--seed") args.seed = std::strtoull(value.c_str(), nullptr, 10);
      if (a == "--turn") args.turnDeg = std::atof(value.c_str());
    } else if (a == "--pair") {
      args.pair = true;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() != (args.pair ? 4u : 3u)) return false;
  args.labels = operands[0];
  args.name = operands[1];
  args.output = operands[2];
  if (args.pair) args.outDarts = operands[3];
  return true;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

json rounded(const cv::Point2d& p) {
  return {std::round(p.x * 10) / 10, std::round(p.y * 10) / 10};
}

// A pixel on segment 20's middle line, the answer orientation should give: in its outer single
// when that is in the picture, else nearer the bull where segment 20 is in view.
json segment20Of(const real_view::View& view, const cv::Size& size) {
  const cv::Rect inside(2, 2, size.width - 4, size.height - 4);
  for (double radius = kSegment20PointMm; radius >= kInnermostSegment20Mm; radius -= 5.0) {
    const cv::Point2d p = board_view::project(view.camera, dartboard::polarPointYDown(0.0, radius));
    if (inside.contains(cv::Point(cvFloor(p.x), cvFloor(p.y)))) return rounded(p);
  }
  return rounded(board_view::project(view.camera, dartboard::polarPointYDown(0.0, kSegment20PointMm)));
}

bool write(const std::string& path, const cv::Mat& picture) {
  if (cv::imwrite(path, picture)) return true;
  std::cerr << "veltrax-real-augment: cannot write " << path << "\n";
  return false;
}

int runLabelled(const Arguments& args, std::ostream& out) {
  std::ifstream file(args.labels);
  if (!file) {
    std::cerr << "veltrax-real-augment: cannot read " << args.labels << "\n";
    return kExitFailure;
  }
  const json labels = json::parse(file, nullptr, false);
  if (labels.is_discarded() || !labels.contains("images") ||
      !labels["images"].contains(args.name)) {
    std::cerr << "veltrax-real-augment: no picture " << args.name << " in " << args.labels << "\n";
    return kExitFailure;
  }
  const json& image = labels["images"][args.name];
  const cv::Mat source = cv::imread(folderOf(args.labels) + "/" + args.name, cv::IMREAD_COLOR);
  cv::Matx33d sourceBoard;
  if (source.empty() || !sourceHomography(image, sourceBoard)) {
    std::cerr << "veltrax-real-augment: cannot read or place the board of " << args.name << "\n";
    return kExitFailure;
  }
  const real_view::ViewRanges ranges;
  const real_view::View view = real_view::randomView(args.seed, ranges, args.turnDeg);
  if (!write(args.output, real_view::warpedPicture(source, sourceBoard, view, args.seed)))
    return kExitFailure;
  json points = json::array();
  for (const json& p : image["points"]) {
    const cv::Point2d q = real_view::warpedPoint({p["x"], p["y"]}, sourceBoard, view);
    if (q.x < 2 || q.y < 2 || q.x > ranges.size.width - 3 || q.y > ranges.size.height - 3) continue;
    json point = {
        {"x", std::round(q.x * 10) / 10}, {"y", std::round(q.y * 10) / 10}, {"score", p["score"]}};
    if (p.contains("alt")) point["alt"] = p["alt"];
    points.push_back(point);
  }
  out << json{{"image", args.output}, {"turn", view.turnDeg},
              {"tilt", view.tiltDeg}, {"k1", view.camera.k1},
              {"points", points},     {"segment20", segment20Of(view, ranges.size)}}
             .dump()
      << "\n";
  return 0;
}

// The dart picture drifts from the empty one; segment 20 is given for the empty board's view.
int runPair(const Arguments& args, std::ostream& out) {
  const cv::Mat empty = cv::imread(args.labels, cv::IMREAD_COLOR);
  const cv::Mat darts = cv::imread(args.name, cv::IMREAD_COLOR);
  cv::Matx33d sourceBoard;
  if (empty.empty() || darts.empty() || !real_pair::sourceBoard(empty, sourceBoard)) {
    std::cerr << "veltrax-real-augment: cannot read " << args.labels << " and " << args.name
              << ", or find the board and its segment 20 on the empty one\n";
    return kExitFailure;
  }
  const real_view::ViewRanges ranges;
  const real_view::View view = real_view::randomView(args.seed, ranges, args.turnDeg);
  const real_view::View moved = real_pair::drifted(view, args.seed, ranges);
  if (!write(args.output, real_view::warpedPicture(empty, sourceBoard, view, args.seed)) ||
      !write(args.outDarts, real_view::warpedPicture(darts, sourceBoard, moved, args.seed + 1)))
    return kExitFailure;
  out << json{{"empty", args.output}, {"darts", args.outDarts},
              {"turn", view.turnDeg}, {"tilt", view.tiltDeg},
              {"k1", view.camera.k1}, {"segment20", segment20Of(view, ranges.size)}}
             .dump()
      << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, args)) {
    std::cerr
        << "Usage: veltrax-real-augment POINTS_JSON NAME OUT.jpg [--seed N] [--turn DEG]\n"
           "       veltrax-real-augment --pair EMPTY.jpg DARTS.jpg OUT_EMPTY.jpg OUT_DARTS.jpg\n"
           "                            [--seed N] [--turn DEG]\n"
           "  Sees picture NAME of the folder of POINTS_JSON through a random camera drawn\n"
           "  from the seed, writes it to OUT.jpg and prints its labelled points in it.\n"
           "  With --pair, sees both pictures through one camera (the board placed from the\n"
           "  calibration of EMPTY), the dart picture after a small drift and with its own\n"
           "  light, and prints where segment 20 lies in the new views.\n";
    return kExitUsage;
  }
  // The views own standard output; the calibration's log lines (written to std::cout) go to
  // stderr.
  std::ostream out(std::cout.rdbuf());
  std::cout.rdbuf(std::cerr.rdbuf());
  logging::setLogLevel(logging::WARN);
  const int status = args.pair ? runPair(args, out) : runLabelled(args, out);
  std::cout.rdbuf(out.rdbuf());
  return status;
}
