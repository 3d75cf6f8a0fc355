// veltrax-real-augment: one labelled real picture seen through a new, random camera. Writes the
// new picture and prints its labelled points, carried through the same warp, as JSON.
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
#include "tools/augment/real_view.h"

namespace {

using nlohmann::json;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kSegment20PointMm = 135.0;  // radius of the segment-20 point printed, mm

struct Arguments {
  std::string labels;  // points.json of a real-picture folder
  std::string name;    // picture name within it
  std::string output;  // where the new picture goes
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
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() != 3) return false;
  args.labels = operands[0];
  args.name = operands[1];
  args.output = operands[2];
  return true;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, args)) {
    std::cerr << "Usage: veltrax-real-augment POINTS_JSON NAME OUT.jpg [--seed N] [--turn DEG]\n"
                 "  Sees picture NAME of the folder of POINTS_JSON through a random camera drawn\n"
                 "  from the seed, writes it to OUT.jpg and prints its labelled points in it.\n";
    return kExitUsage;
  }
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
  if (!cv::imwrite(args.output, real_view::warpedPicture(source, sourceBoard, view, args.seed))) {
    std::cerr << "veltrax-real-augment: cannot write " << args.output << "\n";
    return kExitFailure;
  }
  json points = json::array();
  for (const json& p : image["points"]) {
    const cv::Point2d q = real_view::warpedPoint({p["x"], p["y"]}, sourceBoard, view);
    if (q.x < 2 || q.y < 2 || q.x > ranges.size.width - 3 || q.y > ranges.size.height - 3) continue;
    json point = {
        {"x", std::round(q.x * 10) / 10}, {"y", std::round(q.y * 10) / 10}, {"score", p["score"]}};
    if (p.contains("alt")) point["alt"] = p["alt"];
    points.push_back(point);
  }
  // A pixel in the middle of segment 20's outer single: the answer orientation should give.
  const cv::Point2d segment20 =
      board_view::project(view.camera, dartboard::polarPointYDown(0.0, kSegment20PointMm));
  std::cout << json{{"image", args.output},
                    {"turn", view.turnDeg},
                    {"tilt", view.tiltDeg},
                    {"k1", view.camera.k1},
                    {"points", points},
                    {"segment20",
                     {std::round(segment20.x * 10) / 10, std::round(segment20.y * 10) / 10}}}
                   .dump()
            << "\n";
  return 0;
}
