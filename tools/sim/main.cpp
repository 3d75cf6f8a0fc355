// veltrax-sim: writes synthetic dartboard stills and three-camera scenes with ground truth.
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"

namespace {

struct CliOptions {
  std::string command;
  std::map<std::string, std::string> values;
};

void printHelp() {
  std::cout << "Usage: veltrax-sim still --out FILE.png [--camera K] [options]\n"
               "  --camera K           camera 0, 1 or 2 of the preset (default 0)\n"
               "Common options:\n"
               "  --width W --height H  frame size in pixels (default 1280x720)\n"
               "  --seed S             seed of noise and dart targets (default 1)\n"
               "  --rotation DEG       board turned clockwise, multiple of 18 (default 0)\n"
               "  --preset NAME        camera placement: standard, steep, shallow, mixed\n"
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

int runStill(const CliOptions& cli) {
  std::string out = stringOption(cli, "out", "");
  if (out.empty()) throw std::invalid_argument("still needs --out FILE.png");
  int width = parseInteger(cli, "width", 1280, 64, 7680);
  int height = parseInteger(cli, "height", 720, 64, 4320);
  long rotation = parseInteger(cli, "rotation", 0, -3600, 3600);
  if (rotation % 18 != 0) throw std::invalid_argument("--rotation must be a multiple of 18");
  std::string preset = stringOption(cli, "preset", camera_rig::presetNames().front());
  if (!camera_rig::isPreset(preset)) throw std::invalid_argument("unknown --preset " + preset);
  int cameraIndex = parseInteger(cli, "camera", 0, 0, 2);
  double roll = parseInteger(cli, "roll", 0, -360, 360);
  board_renderer::RenderOptions options;
  options.seed = parseInteger(cli, "seed", 1, 0, 1000000000);
  options.numberStyle = stringOption(cli, "number-style", "plain");
  options.logo = cli.values.count("logo") > 0;
  options.noiseSigma = parseInteger(cli, "noise", 2, 0, 50);
  camera_rig::CameraModel camera =
      camera_rig::makeCamera(preset, cameraIndex, width, height, rotation, roll);
  cv::Mat picture = board_renderer::renderBoard(camera, options);
  if (!cv::imwrite(out, picture)) {
    std::cerr << "veltrax-sim: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    CliOptions cli = parseArguments(argc, argv);
    if (cli.command == "help") {
      printHelp();
      return 0;
    }
    if (cli.command == "still") return runStill(cli);
    throw std::invalid_argument(cli.command.empty() ? "missing command (still)"
                                                    : "unknown command: " + cli.command);
  } catch (const std::exception& error) {
    std::cerr << "veltrax-sim: " << error.what() << "\nTry veltrax-sim --help\n";
    return 2;
  }
}
