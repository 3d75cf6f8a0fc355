// Defaults and reading of the runtime's command-line options.
#include "app/options.h"

#include "app/args.h"

RuntimeOptions readOptions(int argc, char* argv[]) {
  RuntimeOptions options;
  options.model = getArg(argc, argv, "--model", "/usr/local/share/veltrax/models/dart.param");
  options.autocams = hasFlag(argc, argv, "--autocams");
  options.cams = getArgVector(argc, argv, "--cams", "/dev/video0,/dev/video1,/dev/video2");
  options.width = getArg(argc, argv, "--width", 1280);
  options.height = getArg(argc, argv, "--height", 720);
  options.fps = getArg(argc, argv, "--fps", 15);
  options.debug = hasFlag(argc, argv, "--debug") || hasFlag(argc, argv, "-d");
  options.quiet = hasFlag(argc, argv, "--quiet") || hasFlag(argc, argv, "-q");
  options.detector = getArg(argc, argv, "--detector", "geometry");
  return options;
}

logging::LogLevel logLevelFor(const RuntimeOptions& options) {
  if (options.debug) return logging::DEBUG;
  if (options.quiet) return logging::ERROR;
  return logging::INFO;
}
