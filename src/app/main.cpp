// Entry point of the Veltrax runtime: command line, banner, camera list, Scorer, signals, loop.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/args.h"
#include "app/console_report.h"
#include "app/options.h"
#include "app/rig_expectation.h"
#include "app/scorer.h"
#include "app/signals.h"
#include "app/version.h"
#include "camera/autocam.h"
#include "common/logging.h"

namespace {

// Cameras the auto-detection locks at most.
constexpr int kAutoCameras = 3;

void configureLogLevel(const RuntimeOptions& options) {
  logging::setLogLevel(logLevelFor(options));
  if (options.debug) LOG_INFO("Debug mode enabled - showing all log messages");
}

// Throws std::runtime_error when auto-detection finds too few cameras.
std::vector<std::string> cameraSources(const RuntimeOptions& options) {
  if (!options.autocams) return options.cams;
  return autocam::detectAndLock(kAutoCameras, options.width, options.height, options.fps, true);
}

}  // namespace

int main(int argc, char* argv[]) {
  // 1. Version or help.
  if (hasFlag(argc, argv, "--version")) debug::printVersionAndExit(version);
  if (hasFlag(argc, argv, "--help")) debug::printHelpAndExit();

  // 2-3. Options and log level.
  RuntimeOptions options = readOptions(argc, argv);
  configureLogLevel(options);

  // 4. Banner.
  debug::printStartup("Veltrax", version);

  // 5. Camera list: from here on the record holds the sources in use.
  try {
    options.cams = cameraSources(options);
  } catch (const std::runtime_error& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }

  // 6. Configuration report, and for a rig of other than three cameras what it can expect.
  debug::printConfig(options.width, options.height, options.fps, options.model, options.cams);
  const std::string scoring = rig_expectation::scoringNote(options.cams.size());
  if (!scoring.empty()) LOG_INFO("Scoring: " + scoring);

  // 7. Cameras, detector and (for the geometry detector) calibration, all from the one record.
  Scorer scorer(options);

  // 8. From here on SIGINT and SIGTERM stop the loop and end the process.
  signals::setupSignalHandlers([&scorer] { scorer.stop(); });

  // 9. The run loop, until stopped; status 1 when it could not run, so a supervisor sees it.
  return scorer.run() ? 0 : 1;
}
