// The runtime's command-line options with their defaults, and the log level they select.
#pragma once

#include <string>
#include <vector>

#include "common/logging.h"
#include "detector/orientation_override.h"

struct RuntimeOptions {
  std::string model;              // "--model": model file path, shown in the report only
  bool autocams = false;          // "--autocams": detect cameras instead of reading "--cams"
  std::vector<std::string> cams;  // "--cams": device paths or video files, in order
  int width = 0;                  // "--width": requested frame width, pixels
  int height = 0;                 // "--height": requested frame height, pixels
  int fps = 0;                    // "--fps": requested frames per second
  bool debug = false;             // "--debug" / "-d": DEBUG log level and debug pictures
  bool quiet = false;             // "--quiet" / "-q": ERROR log level unless debug
  std::string detector;           // "--detector": detector type name for the factory
  bool loop = false;              // "--loop": video files play again from their start
  // "--seg20 CAM:X,Y" (repeatable): per camera index, a picture point inside segment 20, px
  orientation_override::Segment20Points segment20Points;
};

// Reads every option (a bad number or a malformed "--seg20" value ends the process with
// status 1 and a message on standard error).
RuntimeOptions readOptions(int argc, char* argv[]);

// DEBUG with debug mode, else ERROR when quiet, else INFO.
logging::LogLevel logLevelFor(const RuntimeOptions& options);
