// The running configuration as JSON for GET "/config", and the reading of a PUT "/config" body
// into the changes it asks for (the segment-20 points and the log level; everything else is
// fixed once Veltrax runs).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/logging.h"
#include "common/runtime_options.h"
#include "detector/geometry_detector.h"

namespace config_json {

// One camera as it really delivers.
struct CameraDelivery {
  std::string source;         // device path or video file
  int width = 0;              // latest frame's width, px; 0 before any frame
  int height = 0;             // latest frame's height, px; 0 before any frame
  std::optional<double> fps;  // frames per second over the last second; none before one
};

// What a PUT body asks to change.
struct Changes {
  std::optional<logging::LogLevel> logLevel;  // "logLevel"
  Segment20Changes segment20Points;           // "seg20": camera -> point, none to drop it
};

// Why a PUT body is refused: the key ("seg20.N" for one camera's point, empty for the body as
// a whole) and the reason.
struct Refusal {
  std::string key;
  std::string reason;
};

// {"version","model","autocams","cams","width","height","fps","detector","debug","quiet",
// "loop","logLevel","seg20":{"N":{"x","y"}},"allowOrigins","ports":{"service","rawStream"},
// "cameras":[{"camera","source","width","height","fps"}]}.
nlohmann::json toJson(const RuntimeOptions& options, const std::string& version,
                      logging::LogLevel logLevel, const std::vector<CameraDelivery>& cameras);

// Reads a PUT body for a runtime of `cameraCount` cameras. False with the refusal for a body
// that is not an object, a key that cannot change while running, an unknown key or a bad value.
bool readChanges(const nlohmann::json& body, size_t cameraCount, Changes& changes,
                 Refusal& refusal);

// "error", "warn", "info" or "debug".
std::string logLevelName(logging::LogLevel level);

}  // namespace config_json
