// veltrax-sim: writes synthetic dartboard stills and three-camera scenes with ground truth.
#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/scene_writer.h"
#include "app/logging.h"

namespace {

struct CliOptions {
  std::string command;
  std::map<std::string, std::string> values;
};

void printHelp() {
  std::cout << "Usage: veltrax-sim scene --out DIR [--rounds N] [--fps F] [options]\n"
               "       veltrax-sim still --out FILE.png [--camera K] [options]\n"
               "scene writes cam0.mp4, cam1.mp4, cam2.mp4, empty_cam0..2.png and truth.json:\n"
               "  --rounds N           rounds of three darts, each ended by a takeout (default 1)\n"
               "  --fps F              frames per second (default 15)\n"
               "still writes one picture of the empty board:\n"
               "  --camera K           camera 0, 1 or 2 of the preset (default 0)\n"
               "Common options:\n"
               "  --width W --height H  frame size in pixels (default 1280x720)\n"
               "  --seed S             seed of noise and dart targets (default 1)\n"
               "  --rotation DEG       board turned clockwise, multiple of 18 (default 0)\n"
               "  --preset NAME        camera placement: standard (default), steep, shallow, mixed\n"
               "  --number-style NAME  printed numbers: plain, bold, serif (default plain)\n"
               "  --logo               print a logo in the number ring\n"
               "  --roll DEG           turn the cameras about their optical axis (180 = upside down)\n"
               "  --noise SIGMA        fixed sensor noise in grey levels (default 2, 0 = none)\n"
               "  --help               show this text\n";
}

CliOptions parseArguments(int argc, char** argv) {
  CliOptions cli;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      cli.command = "help";
      return cli;
    }
    if (arg == "--logo") {
      cli.values["logo"] = "1";
    } else if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) throw std::invalid_argument("missing value for " + arg);
      cli.values[arg.substr(2)] = argv[++i];
    } else if (cli.command.empty()) {
      cli.command = arg;
    } else {
      throw std::invalid_argument("unexpected argument: " + arg);
    }
  }
  return cli;
}

long parseInteger(const CliOptions& cli, const std::string& name, long fallback, long low,
                  long high) {
  auto it = cli.values.find(name);
  if (it == cli.values.end()) return fallback;
  size_t used = 0;
  long value = 0;
  try {
    value = std::stol(it->second, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != it->second.size() || used == 0 || value < low || value > high)
    throw std::invalid_argument("--" + name + " must be a whole number from " +
                                std::to_string(low) + " to " + std::to_string(high));
  return value;
}

std::string stringOption(const CliOptions& cli, const std::string& name,
                         const std::string& fallback) {
  auto it = cli.values.find(name);
  return it == cli.values.end() ? fallback : it->second;
}

// Options shared by both commands, checked and filled into a scene record.
scene_writer::SceneOptions commonOptions(const CliOptions& cli) {
  scene_writer::SceneOptions options;
  options.width = parseInteger(cli, "width", 1280, 64, 7680);
  options.height = parseInteger(cli, "height", 720, 64, 4320);
  options.seed = parseInteger(cli, "seed", 1, 0, 1000000000);
  options.rotationDeg = parseInteger(cli, "rotation", 0, -3600, 3600);
  if (options.rotationDeg % 18 != 0)
    throw std::invalid_argument("--rotation must be a multiple of 18");
  options.preset = stringOption(cli, "preset", camera_rig::presetNames().front());
  if (!camera_rig::isPreset(options.preset))
    throw std::invalid_argument("unknown --preset " + options.preset);
  options.rollDeg = parseInteger(cli, "roll", 0, -360, 360);
  options.render.numberStyle = stringOption(cli, "number-style", "plain");
  auto styles = board_renderer::numberStyles();
  if (std::find(styles.begin(), styles.end(), options.render.numberStyle) == styles.end())
    throw std::invalid_argument("unknown --number-style " + options.render.numberStyle);
  options.render.logo = cli.values.count("logo") > 0;
  options.render.noiseSigma = parseInteger(cli, "noise", 2, 0, 50);
  options.render.seed = options.seed;
  return options;
}

void rejectUnknownOptions(const CliOptions& cli, const std::vector<std::string>& extra) {
  std::vector<std::string> known = {"out",   "width",        "height", "seed", "rotation",
                                    "preset", "number-style", "logo",   "roll", "noise"};
  known.insert(known.end(), extra.begin(), extra.end());
  for (const auto& entry : cli.values)
    if (std::find(known.begin(), known.end(), entry.first) == known.end())
      throw std::invalid_argument("unknown option --" + entry.first + " for " + cli.command);
}

std::string requiredOut(const CliOptions& cli) {
  std::string out = stringOption(cli, "out", "");
  if (out.empty()) throw std::invalid_argument(cli.command + " needs --out");
  return out;
}

int runStill(const CliOptions& cli) {
  rejectUnknownOptions(cli, {"camera"});
  std::string out = requiredOut(cli);
  scene_writer::SceneOptions options = commonOptions(cli);
  int cameraIndex = parseInteger(cli, "camera", 0, 0, 2);
  camera_rig::CameraModel camera = camera_rig::makeCamera(
      options.preset, cameraIndex, options.width, options.height, options.rotationDeg,
      options.rollDeg);
  cv::Mat picture = board_renderer::renderBoard(camera, options.render);
  if (!cv::imwrite(out, picture)) {
    std::cerr << "veltrax-sim: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

int runScene(const CliOptions& cli) {
  rejectUnknownOptions(cli, {"rounds", "fps"});
  scene_writer::SceneOptions options = commonOptions(cli);
  options.outDir = requiredOut(cli);
  options.rounds = parseInteger(cli, "rounds", 1, 1, 100);
  options.fps = parseInteger(cli, "fps", 15, 1, 120);
  if (options.width % 2 || options.height % 2)
    throw std::invalid_argument("--width and --height must be even for video");
  return scene_writer::writeScene(options) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A tool run writes no log file into the working directory.
  logging::enableFileLogging = false;
  try {
    CliOptions cli = parseArguments(argc, argv);
    if (cli.command == "help") {
      printHelp();
      return 0;
    }
    if (cli.command == "still") return runStill(cli);
    if (cli.command == "scene") return runScene(cli);
    throw std::invalid_argument(cli.command.empty() ? "missing command (scene or still)"
                                                    : "unknown command: " + cli.command);
  } catch (const std::exception& error) {
    std::cerr << "veltrax-sim: " << error.what() << "\nTry veltrax-sim --help\n";
    return 2;
  }
}
