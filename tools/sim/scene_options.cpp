// Reads the scene options written as text: changes of light and a knocked camera.
#include "sim/scene_options.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace scene_writer {

namespace {

// Turns the text of scene options into records in two stages: the text is cut at commas and colons
// or scanned, then the values are checked against fixed ranges. Light changes take the longest
// path: each item is split into tokens, the tokens fill a record in turn, and the finished record
// passes a check that the scene writer runs again before rendering. Knock and drift records are
// assigned only once the whole text has passed, while light changes are appended one by one, so
// earlier items stay in the list when a later one fails.
bool isMoment(const std::string& token) {
  return token == "start" || token == "dart" || token == "settle" || token == "between" ||
         token == "takeout";
}

// Reads one token after KIND:PERCENT into the change; false when it means nothing.
bool applyLightToken(const std::string& token, LightChange& change) {
  double seconds = 0.0;
  const bool endsInS = token.size() > 1 && token.back() == 's';
  if (token == "all" || token == "left" || token == "right") {
    change.where = token;
  } else if (token.size() == 4 && token.rfind("cam", 0) == 0 && std::isdigit(token[3])) {
    // Takes any digit here: "cam7" is stored as 7 and turned down later by lightChangeProblem.
    change.camera = token[3] - '0';
  } else if (isMoment(token)) {
    change.at = token;
  } else if (endsInS && token.rfind("over", 0) == 0 &&
             parseNumber(token.substr(4, token.size() - 5), seconds) && seconds >= 0.0) {
    // For "over3s" the length is size 6 minus 5, so just "3" is parsed; "overs" leaves an empty
    // text, which is no number.
    change.overSeconds = seconds;
  } else if (endsInS && parseNumber(token.substr(0, token.size() - 1), seconds) && seconds >= 0.0) {
    // The number stays text without its "s", so "12.5s" becomes "12.5", which momentFrame turns
    // into a frame once the frame rate is known.
    change.at = token.substr(0, token.size() - 1);
  } else {
    return false;
  }
  return true;
}

// Empty text gives no parts, and a separator at the very end adds none, but "a,,b" keeps its empty
// middle part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace

bool parseNumber(const std::string& text, double& value) {
  size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  // "3x" stops after one of two characters and is refused, though value already holds 3 by then.
  return used == text.size();
}

std::string lightChangeProblem(const LightChange& change) {
  if (change.kind != "sudden" && change.kind != "gradual" && change.kind != "exposure")
    return "unknown light change kind '" + change.kind + "' (sudden, gradual, exposure)";
  // The lower bound is excluded and the upper included: -90 % is refused, +200 % accepted.
  if (change.amount <= -0.9 || change.amount > 2.0)
    return "a light change must stay above -90 % and at most +200 %";
  if (change.where != "all" && change.where != "left" && change.where != "right")
    return "light comes from all, left or right, not '" + change.where + "'";
  if (change.camera < 0 || change.camera >= kPresetCameras) return "exposure camera must be 0 to 2";
  return "";
}

bool parseKnock(const std::string& text, Knock& knock, std::string& error) {
  int camera = -1;
  double dx = 0.0, dy = 0.0, turn = 0.0;
  int used = 0, turnUsed = 0;
  const bool shift = std::sscanf(text.c_str(), "%d:%lf,%lf%n", &camera, &dx, &dy, &used) == 3;
  // The %n stores how many characters were read: for "1:3,-2,0.5" that is 6, leaving ",0.5" to be
  // read as the turn.
  const std::string rest = shift ? text.substr(static_cast<size_t>(used)) : text;
  const bool whole = rest.empty() || (std::sscanf(rest.c_str(), ",%lf%n", &turn, &turnUsed) == 1 &&
                                      static_cast<size_t>(turnUsed) == rest.size());
  if (!shift || !whole || camera < 0 || camera > 2) {
    error = "'" + text + "' is not CAM:DX,DY[,DEG] with CAM 0, 1 or 2";
    return false;
  }
  knock = Knock{camera, {dx, dy}, turn};
  return true;
}

bool parseDrift(const std::string& text, Drift& drift, std::string& error) {
  const std::vector<std::string> parts = split(text, ',');
  double shift = 0.0, turn = 0.0;
  // The size tests come first, so parts[0] and parts[1] are read only when they exist; "4" alone
  // leaves the turn at 0.
  const bool read = (parts.size() == 1 || parts.size() == 2) && parseNumber(parts[0], shift) &&
                    (parts.size() == 1 || parseNumber(parts[1], turn));
  if (!read || shift < 0.0 || shift > 20.0 || turn < 0.0 || turn > 2.0) {
    error = "'" + text + "' is not PX[,DEG] with PX 0 to 20 and DEG 0 to 2";
    return false;
  }
  drift = Drift{shift, turn};
  return true;
}

bool parseLightChanges(const std::string& text, std::vector<LightChange>& changes,
                       std::string& error) {
  for (const std::string& item : split(text, ',')) {
    const std::vector<std::string> tokens = split(item, ':');
    LightChange change;
    double percent = 0.0;
    if (tokens.size() < 2 || !parseNumber(tokens[1], percent)) {
      error = "light change '" + item + "' must start KIND:PERCENT";
      return false;
    }
    change.kind = tokens[0];
    change.amount = percent / 100.0;
    for (size_t i = 2; i < tokens.size(); ++i) {
      if (!applyLightToken(tokens[i], change)) {
        error = "unknown '" + tokens[i] + "' in light change '" + item + "'";
        return false;
      }
    }
    error = lightChangeProblem(change);
    if (!error.empty()) return false;
    changes.push_back(change);
  }
  if (changes.empty()) error = "no light change given";
  return !changes.empty();
}

}  // namespace scene_writer
