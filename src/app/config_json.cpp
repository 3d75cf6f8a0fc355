// Configuration JSON: what GET "/config" reports and which keys PUT "/config" may change.
#include "app/config_json.h"

#include <array>
#include <cmath>
#include <map>

namespace config_json {
namespace {

// The levels a client may set by name. A new level must be added here and in logLevelName, or its
// name is refused and it is reported as "info".
constexpr std::array<logging::LogLevel, 4> kLevels = {logging::ERROR, logging::WARN, logging::INFO,
                                                      logging::DEBUG};

// Keys GET reports that stay as they are while Veltrax runs, with what sets them.
const std::map<std::string, std::string>& fixedKeys() {
  // The text completes the refusal "cannot change while Veltrax runs: ...", so each entry is
  // written as a clause that can follow a colon.
  static const std::map<std::string, std::string> keys = {
      {"version", "it is the build's"},
      {"model", "it is set at start with --model"},
      {"autocams", "it is set at start with --autocams"},
      {"cams", "the cameras are opened at start (--cams)"},
      {"width", "the cameras are opened at start (--width)"},
      {"height", "the cameras are opened at start (--height)"},
      {"fps", "the cameras are opened at start (--fps)"},
      {"detector", "the detector is made at start (--detector)"},
      {"debug", "it is set at start with --debug; change \"logLevel\" instead"},
      {"quiet", "it is set at start with --quiet; change \"logLevel\" instead"},
      {"loop", "it is set at start with --loop"},
      {"settle", "it is set at start with --settle"},
      {"allowOrigins", "it is set at start with --allow-origin"},
      {"ports", "the ports are opened at start"},
      {"cameras", "it reports what the cameras deliver"}};
  return keys;
}

nlohmann::json pointJson(const cv::Point2f& point) {
  return {{"x", static_cast<double>(point.x)}, {"y", static_cast<double>(point.y)}};
}

bool isPixel(const nlohmann::json& value) {
  // The type test comes first because get<double> throws on text. There is no upper bound, as the
  // picture's size is not known here.
  return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= 0.0;
}

bool readLogLevel(const nlohmann::json& value, Changes& changes, Refusal& refusal) {
  for (logging::LogLevel level : kLevels) {
    // Matches the exact lower-case names that GET reports, so "WARN" is refused. Testing is_string
    // first keeps get from throwing on numbers or null.
    if (value.is_string() && value.get<std::string>() == logLevelName(level)) {
      changes.logLevel = level;
      return true;
    }
  }
  refusal = {"logLevel", "must be \"error\", \"warn\", \"info\" or \"debug\""};
  return false;
}

// One camera's entry of "seg20": its index as a decimal text and {"x","y"} or null.
bool readPoint(const std::string& camera, const nlohmann::json& value, size_t cameraCount,
               Changes& changes, Refusal& refusal) {
  const std::string key = "seg20." + camera;
  // At most three digits, so the stoi calls below can neither throw nor overflow. A sign, a blank
  // or an empty name fails here.
  const bool digits = !camera.empty() && camera.size() <= 3 &&
                      camera.find_first_not_of("0123456789") == std::string::npos;
  // The digit test must stay first, since it guards stoi. With three cameras "2" passes and "3" is
  // refused; with none, every index is refused.
  if (!digits || static_cast<size_t>(std::stoi(camera)) >= cameraCount) {
    refusal = {key, "no such camera: cameras count from 0 to " + std::to_string(cameraCount) +
                        " - 1, in --cams order"};
    return false;
  }
  if (value.is_null()) {
    // An entry holding nullopt asks for the point to be dropped, which differs from having no
    // entry for that camera.
    changes.segment20Points[std::stoi(camera)] = std::nullopt;
    return true;
  }
  // Size 2 plus both names rules out extra keys. The contains tests must come before value["x"],
  // because reading a missing key of a const object is undefined.
  if (!value.is_object() || value.size() != 2 || !value.contains("x") || !value.contains("y") ||
      !isPixel(value["x"]) || !isPixel(value["y"])) {
    refusal = {key,
               "must be {\"x\": X, \"y\": Y}, a pixel (at least 0) of that camera's "
               "picture inside segment 20, or null to drop the point"};
    return false;
  }
  // Leading zeros are accepted, so "01" and "1" both mean camera 1. Keys are visited in sorted
  // order, so "1" comes later and its point wins.
  changes.segment20Points[std::stoi(camera)] =
      cv::Point2f(value["x"].get<float>(), value["y"].get<float>());
  return true;
}

bool readSegment20Points(const nlohmann::json& value, size_t cameraCount, Changes& changes,
                         Refusal& refusal) {
  if (!value.is_object()) {
    refusal = {"seg20", "must be an object of camera index -> {\"x\": X, \"y\": Y} or null"};
    return false;
  }
  // Stops at the first bad entry, leaving the points read before it in changes.
  for (const auto& [camera, point] : value.items()) {
    if (!readPoint(camera, point, cameraCount, changes, refusal)) return false;
  }
  return true;
}

}  // namespace

std::string logLevelName(logging::LogLevel level) {
  switch (level) {
    case logging::ERROR: return "error";
    case logging::WARN: return "warn";
    case logging::DEBUG: return "debug";
    // Covers INFO and any value without a case of its own.
    default: return "info";
  }
}

nlohmann::json toJson(const RuntimeOptions& options, const std::string& version,
                      logging::LogLevel logLevel, const std::vector<CameraDelivery>& cameras) {
  // Made an object explicitly, so that having no points gives {} and not null; the array below
  // does the same for having no cameras.
  nlohmann::json points = nlohmann::json::object();
  for (const auto& [camera, point] : options.segment20Points)
    points[std::to_string(camera)] = pointJson(point);
  nlohmann::json delivered = nlohmann::json::array();
  for (size_t i = 0; i < cameras.size(); ++i) {
    const CameraDelivery& camera = cameras[i];
    // The rate is rounded to one decimal: 29.97 becomes 299.7, then 300, then 30.0. A camera
    // without a rate reports null, not 0.
    delivered.push_back({{"camera", i},
                         {"source", camera.source},
                         {"width", camera.width},
                         {"height", camera.height},
                         {"fps", camera.fps ? nlohmann::json(std::round(*camera.fps * 10.0) / 10.0)
                                            : nlohmann::json(nullptr)}});
  }
  // Each key here except "logLevel" and "seg20" also stands in fixedKeys. A key added here alone
  // would be refused by PUT as unknown, although GET reports it.
  return {{"version", version},
          {"model", options.model},
          {"autocams", options.autocams},
          {"cams", options.cams},
          {"width", options.width},
          {"height", options.height},
          {"fps", options.fps},
          {"detector", options.detector},
          {"debug", options.debug},
          {"quiet", options.quiet},
          {"loop", options.loop},
          {"settle", options.settle},
          {"logLevel", logLevelName(logLevel)},
          {"seg20", points},
          {"allowOrigins", options.allowedOrigins},
          {"ports", {{"service", options.servicePort}, {"rawStream", options.rawStreamPort}}},
          {"cameras", delivered}};
}

// Fills changes key by key and stops at the first refusal, so changes may be used only when this
// returns true. With a good "logLevel" and a bad "seg20", the level is already stored when false
// comes back.
bool readChanges(const nlohmann::json& body, size_t cameraCount, Changes& changes,
                 Refusal& refusal) {
  if (!body.is_object()) {
    // The empty key marks a refusal of the whole body, not of one entry.
    refusal = {"", "the body must be a JSON object of the keys to change"};
    return false;
  }
  // An empty object passes straight through and returns true with nothing changed.
  for (const auto& [key, value] : body.items()) {
    const auto fixed = fixedKeys().find(key);
    // Looked up before the changeable keys, so that a known but fixed key gets its own reason and
    // not the "unknown key" text.
    if (fixed != fixedKeys().end()) {
      refusal = {key, "cannot change while Veltrax runs: " + fixed->second};
      return false;
    }
    if (key == "logLevel") {
      if (!readLogLevel(value, changes, refusal)) return false;
    } else if (key == "seg20") {
      if (!readSegment20Points(value, cameraCount, changes, refusal)) return false;
    } else {
      refusal = {key,
                 "unknown key: only \"seg20\" and \"logLevel\" can change while Veltrax "
                 "runs"};
      return false;
    }
  }
  return true;
}

}  // namespace config_json
