// Defaults and reading of the runtime's command-line options.
#include "app/options.h"

#include <cstdlib>
#include <iostream>

#include "app/args.h"
#include "detector/orientation_override.h"

namespace {

// Every value of a repeatable option; the option as the last argument, without a value, is
// an error (the user plainly meant to give one).
std::vector<std::string> repeatedValues(int argc, char* argv[], const std::string& name,
                                        const std::string& form) {
  std::vector<std::string> values;
  for (int i = 1; i < argc; ++i) {
    if (name != argv[i]) continue;
    if (i + 1 >= argc) {
      std::cerr << name << " needs a value (" << form << ")" << std::endl;
      std::exit(1);
    }
    values.push_back(argv[++i]);
  }
  return values;
}

Segment20Points segment20Points(int argc, char* argv[]) {
  std::string error;
  const auto points = orientation_override::parseSegment20Points(
      repeatedValues(argc, argv, "--seg20", "CAM:X,Y, e.g. 0:640,200"), error);
  if (!points) {
    // A point silently dropped would leave the user's camera scoring the wrong segments.
    std::cerr << error << std::endl;
    std::exit(1);
  }
  return *points;
}

std::string settleRule(int argc, char* argv[]) {
  const std::string rule = getArg(argc, argv, "--settle", std::string(kSettleFrames));
  if (rule == kSettleFrames || rule == kSettleStill) return rule;
  // A rule silently replaced would leave the user timing the wrong one.
  std::cerr << "--settle must be " << kSettleFrames << " or " << kSettleStill << ", not " << rule
            << std::endl;
  std::exit(1);
}

}  // namespace

RuntimeOptions readOptions(int argc, char* argv[]) {
  RuntimeOptions options;
  options.model = getArg(argc, argv, "--model", options.model);
  options.autocams = hasFlag(argc, argv, "--autocams");
  options.cams = getArgVector(argc, argv, "--cams", "/dev/video0,/dev/video1,/dev/video2");
  options.width = getArg(argc, argv, "--width", options.width);
  options.height = getArg(argc, argv, "--height", options.height);
  options.fps = getArg(argc, argv, "--fps", options.fps);
  options.debug = hasFlag(argc, argv, "--debug") || hasFlag(argc, argv, "-d");
  options.quiet = hasFlag(argc, argv, "--quiet") || hasFlag(argc, argv, "-q");
  options.detector = getArg(argc, argv, "--detector", options.detector);
  options.loop = hasFlag(argc, argv, "--loop");
  options.settle = settleRule(argc, argv);
  options.segment20Points = segment20Points(argc, argv);
  options.allowedOrigins =
      repeatedValues(argc, argv, "--allow-origin", "ORIGIN, e.g. http://host:8080");
  return options;
}

logging::LogLevel logLevelFor(const RuntimeOptions& options) {
  if (options.debug) return logging::DEBUG;
  if (options.quiet) return logging::ERROR;
  return logging::INFO;
}
