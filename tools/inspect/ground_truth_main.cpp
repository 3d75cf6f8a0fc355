// veltrax-inspect-truth: the simulator's ground truth for one camera view, as JSON, so the
// calibration sweep can compare what veltrax-inspect finds on the same rendered picture
// (veltrax-sim still with the same preset or rig, camera, rotation, size and framing).
#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/board_model.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "sim/rig_presets.h"

namespace {

// Turns a command line into one JSON object describing a simulated camera view: the bull pixel,
// the wire ends and random board points with their pixels and scores. The help and listing options
// are answered first; otherwise parseOptions fills the options, and truthJson builds one camera
// from them and projects everything through it, so all pixels belong to the same view. Errors
// travel as exceptions to main, which prints the message and returns 2.
struct TruthOptions {
  std::string preset = "standard";       // camera placement preset, or a realistic rig's name
  std::string boardStyle;                // board make; empty: the rig's, or standard
  rig_presets::FramingOverride framing;  // --fill, --offset, --k1 as given to veltrax-sim
  int camera = 0;                        // camera 0..2 of the preset
  int rotation = 0;                      // board turned clockwise, degrees
  int width = 1280;                      // frame width, px
  int height = 720;                      // frame height, px
  int points = 200;                      // number of sampled board points
  unsigned seed = 1;                     // seed of the point sampling
  double marginMm = 2.0;    // least distance of a sampled point from any wire or ring, mm
  // No option sets this. It reaches past the 170 mm doubles radius of a standard board, so points
  // outside the doubles ring are sampled too.
  double radiusMm = 180.0;  // points are drawn from the disc of this radius, mm
};

void printHelp() {
  std::cout << "Usage: veltrax-inspect-truth [--preset NAME | --rig NAME] [--camera K]\n"
               "         [--rotation DEG] [--width W] [--height H] [--points N] [--seed S]\n"
               "         [--margin MM] [--board-style NAME] [--fill F] [--offset X,Y] [--k1 K]\n"
               "       veltrax-inspect-truth --list-presets | --list-rigs\n"
               "Prints the bull pixel, the 20 wire ends (ascending picture angle, the order\n"
               "calibration uses) and N random board points away from wires and rings, each\n"
               "with its pixel and true score, for the view veltrax-sim still renders with the\n"
               "same preset or rig, camera, rotation, size and framing (lens included).\n";
}

// The count of characters used decides validity: "12px" stops after 2 of 4 and is refused, and
// text that std::stoi throws on, such as an empty or overflowing number, is mapped to 0 used.
// Every failure thus ends in one message that names the option. Negative numbers pass.
int wholeNumber(const std::string& name, const std::string& text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw std::invalid_argument(name + " must be a whole number");
  return value;
}

double positiveNumber(const std::string& name, const std::string& text) {
  size_t used = 0;
  double value = 0.0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !(value >= 0.0))
    throw std::invalid_argument(name + " must be a number of at least 0");
  return value;
}

cv::Point2d offsetValue(const std::string& text) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw std::invalid_argument("--offset must be X,Y");
  return {std::stod(text.substr(0, comma)), std::stod(text.substr(comma + 1))};
}

TruthOptions parseOptions(int argc, char** argv) {
  TruthOptions options;
  // Each option here takes exactly one value, so the loop consumes arguments in pairs. Options
  // without a value must be handled in main before this runs, or they would swallow the next
  // argument or be reported as missing a value.
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value for " + name);
    const std::string value = argv[++i];
    // Both names write the same field, so the later one wins if both are given. Further down, --k1
    // is read with std::stod rather than positiveNumber, which leaves negative values possible.
    if (name == "--preset" || name == "--rig")
      options.preset = value;
    else if (name == "--board-style")
      options.boardStyle = value;
    else if (name == "--fill")
      options.framing.heightFill = positiveNumber(name, value);
    else if (name == "--k1")
      options.framing.k1 = std::stod(value);
    else if (name == "--offset")
      options.framing.bullOffset = offsetValue(value);
    else if (name == "--camera")
      options.camera = wholeNumber(name, value);
    else if (name == "--rotation")
      options.rotation = wholeNumber(name, value);
    else if (name == "--width")
      options.width = wholeNumber(name, value);
    else if (name == "--height")
      options.height = wholeNumber(name, value);
    else if (name == "--points")
      options.points = wholeNumber(name, value);
    else if (name == "--seed")
      options.seed = static_cast<unsigned>(wholeNumber(name, value));
    else if (name == "--margin")
      options.marginMm = positiveNumber(name, value);
    else
      throw std::invalid_argument("unknown option " + name);
  }
  return options;
}

nlohmann::ordered_json pixelJson(const cv::Point2d& pixel) {
  return {{"x", pixel.x}, {"y", pixel.y}};
}

// Uniform over the disc's area; points closer than the margin to a wire or ring are redrawn.
nlohmann::ordered_json samplePoints(const camera_rig::CameraModel& camera,
                                    const TruthOptions& options,
                                    const board_model::BoardDimensions& board) {
  // The generator is seeded from the options alone, so the same build with the same seed, margin,
  // rotation and board gives the same points again.
  std::mt19937 random(options.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  // Counts accepted points, not draws, so rejected ones do not shorten the list. With a count of 0
  // or less the loop never runs and the array stays empty.
  while (static_cast<int>(points.size()) < options.points) {
    // The square root makes the density even over the area. A draw of 0.25 gives 180 * 0.5 = 90
    // mm, and the disc within 90 mm is indeed a quarter of the whole; without the root, points
    // would crowd around the bull.
    const cv::Point2d pointMm =
        dartboard::polarPoint(360.0 * unit(random), options.radiusMm * std::sqrt(unit(random)));
    // The margin keeps points off the borders between scores, where a tiny pixel error would
    // change the true score. The rotation must be the one the camera was built with, since the
    // wires turn with the board.
    if (board_model::distanceToNearestWire(pointMm, options.rotation, board) < options.marginMm)
      continue;
    nlohmann::ordered_json point = pixelJson(camera_rig::projectBoardPoint(camera, pointMm));
    point["mm"] = pixelJson(pointMm);
    point["score"] = dartboard::scoreText(pointMm, options.rotation, board.rings);
    points.push_back(point);
  }
  return points;
}

// The board style asked for, else the rig's, else standard.
const board_model::BoardDimensions& boardOf(const TruthOptions& options) {
  // An explicit style wins even when the preset names a rig. findRig gives null for a name that is
  // no rig, and the standard board is used then.
  if (!options.boardStyle.empty()) return board_model::boardDimensions(options.boardStyle);
  const rig_presets::Rig* rig = rig_presets::findRig(options.preset);
  return board_model::boardDimensions(rig ? rig->look.boardStyle : "standard");
}

nlohmann::ordered_json truthJson(const TruthOptions& options) {
  // The framing overrides are applied to the named preset before the camera is built, so the bull,
  // the wires and the sampled points below all see them.
  const camera_rig::CameraModel camera =
      camera_rig::makeCamera(rig_presets::withFraming(options.preset, options.framing),
                             options.camera, options.width, options.height, options.rotation);
  nlohmann::ordered_json wires = nlohmann::ordered_json::array();
  // Filled in by the call in the loop header, which runs once before the first pass. The JSON
  // below must therefore be built after the loop; read earlier, the index would still be -1.
  int wire0Position = -1;
  for (const cv::Point2f& end : ground_truth::wireOuterEndsByPictureAngle(camera, &wire0Position))
    wires.push_back(pixelJson(end));
  return {{"preset", options.preset},
          {"camera", options.camera},
          {"rotation", options.rotation},
          {"bull", pixelJson(ground_truth::bullPixel(camera))},
          {"wires", wires},
          {"wedge20WireIndex", wire0Position},
          {"points", samplePoints(camera, options, boardOf(options))}};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Scans all arguments before parseOptions, which would demand a value for these options. The
    // first of the three found wins, and anything else on the line is ignored.
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--help") {
        printHelp();
        return 0;
      }
      if (std::string(argv[i]) == "--list-presets") {
        for (const std::string& name : camera_rig::presetNames()) std::cout << name << "\n";
        return 0;
      }
      if (std::string(argv[i]) == "--list-rigs") {
        for (const std::string& name : rig_presets::rigNames()) std::cout << name << "\n";
        return 0;
      }
    }
    // The JSON text is complete before the first character is written, so a failure leaves
    // standard output empty.
    std::cout << truthJson(parseOptions(argc, argv)).dump() << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "veltrax-inspect-truth: " << error.what() << "\n";
    return 2;
  }
}
