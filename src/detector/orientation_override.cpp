// Parsing of the user's segment-20 points.
#include "detector/orientation_override.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orientation_override {

namespace {

// The whole text must be one finite number of at least 0.
std::optional<float> parsePixel(const std::string& text) {
  // strtod skips leading white space by itself, so " 5" has to be turned away here.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12px" leaves `end` short of the text's
  // end. It also reads "nan" and "inf", which isfinite turns away.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value) || value < 0.0)
    return std::nullopt;
  return static_cast<float>(value);
}

std::optional<int> parseCamera(const std::string& text) {
  // At most three digits keep std::stoi far inside the range of int; "007" is read as 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoi(text);
}

std::string formatError(const std::string& value) {
  return "Invalid value for --seg20: '" + value +
         "' (expected CAM:X,Y, e.g. 0:640,200: the camera's index counting from 0, then the "
         "pixel of a point inside segment 20 of that camera's picture)";
}

}  // namespace

std::optional<Segment20Points> parseSegment20Points(const std::vector<std::string>& values,
                                                    std::string& error) {
  Segment20Points points;
  for (const std::string& value : values) {
    const size_t colon = value.find(':');
    // In "0:640,200" the colon is at 1 and the comma at 5, which gives "0", "640" and "200". A
    // second comma would stay in the last part, where parsePixel refuses it.
    const size_t comma = value.find(',', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || comma == std::string::npos) {
      error = formatError(value);
      return std::nullopt;
    }
    const auto camera = parseCamera(value.substr(0, colon));
    const auto x = parsePixel(value.substr(colon + 1, comma - colon - 1));
    const auto y = parsePixel(value.substr(comma + 1));
    if (!camera || !x || !y) {
      error = formatError(value);
      return std::nullopt;
    }
    // Compared after parsing, so "0" and "00" name the same camera.
    if (points.count(*camera)) {
      error = "Invalid value for --seg20: camera " + std::to_string(*camera) +
              " is given more than one point";
      return std::nullopt;
    }
    points[*camera] = cv::Point2f(*x, *y);
  }
  // With no values this is an empty map, which callers can tell from the nullopt of an error.
  return points;
}

std::optional<cv::Point2f> segment20PointFor(const Segment20Points& points, int cameraIndex) {
  const auto found = points.find(cameraIndex);
  if (found == points.end()) return std::nullopt;
  return found->second;
}

}  // namespace orientation_override
