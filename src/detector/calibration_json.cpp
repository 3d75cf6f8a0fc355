// Record-to-JSON conversion. Floats are written in their shortest decimal
// form, so a value read back as a float is the value the record held.
#include "detector/calibration_json.h"

#include <charconv>
#include <cstdlib>

namespace calibration_json {
namespace {

// 12.34f would otherwise print as 12.340000152587891 once widened to double.
double shortestDecimal(float value) {
  // A float's shortest text has far fewer than 31 characters, so the buffer cannot run out. One
  // byte is held back because to_chars writes no terminator and strtod needs one.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof(text) - 1, value);
  *written.ptr = '\0';
  // Parsing the short text again gives the double nearest to 12.34, which the JSON writer prints
  // as 12.34.
  return std::strtod(text, nullptr);
}

// Whole pixels need no shortening; the Point2f overload below does.
nlohmann::ordered_json pointJson(const cv::Point& point) {
  return {{"x", point.x}, {"y", point.y}};
}

nlohmann::ordered_json pointJson(const cv::Point2f& point) {
  return {{"x", shortestDecimal(point.x)}, {"y", shortestDecimal(point.y)}};
}

// The size holds full axis lengths, not radii, and the angle is in degrees, both as
// cv::RotatedRect keeps them.
nlohmann::ordered_json ellipseJson(const cv::RotatedRect& ellipse) {
  return {{"center", pointJson(ellipse.center)},
          {"size",
           {{"width", shortestDecimal(ellipse.size.width)},
            {"height", shortestDecimal(ellipse.size.height)}}},
          {"angle", shortestDecimal(ellipse.angle)}};
}

// Ellipses are written whether or not their stage succeeded, so a reader must check doublesValid,
// triplesValid and bullsValid before using the shapes.
nlohmann::ordered_json ellipsesJson(const ellipse_processing::EllipseBoundaryData& ellipses) {
  return {{"outerDouble", ellipseJson(ellipses.outerDouble)},
          {"innerDouble", ellipseJson(ellipses.innerDouble)},
          {"doublesValid", ellipses.doublesValid},
          {"outerDoublePointCount", ellipses.outerDoublePointCount},
          {"innerDoublePointCount", ellipses.innerDoublePointCount},
          {"outerTriple", ellipseJson(ellipses.outerTriple)},
          {"innerTriple", ellipseJson(ellipses.innerTriple)},
          {"outerBull", ellipseJson(ellipses.outerBull)},
          {"bullseye", ellipseJson(ellipses.bullseye)},
          {"triplesValid", ellipses.triplesValid},
          {"bullsValid", ellipses.bullsValid},
          {"offsetX", ellipses.offsetX},
          {"offsetY", ellipses.offsetY},
          {"offsetMagnitude", ellipses.offsetMagnitude},
          {"offsetAngle", ellipses.offsetAngle},
          {"isValid", ellipses.isValid}};
}

nlohmann::ordered_json wiresJson(const wire_processing::WireData& wires) {
  // Starting from an explicit array makes a record without wires give [] instead of null.
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  // Order is kept: wirePoints[i] of the record is element i in the JSON.
  for (const cv::Point2f& point : wires.wirePoints) points.push_back(pointJson(point));
  return {{"wirePoints", points}, {"cameraIndex", wires.cameraIndex}, {"isValid", wires.isValid}};
}

// The calibration driver overwrites wedge20WireIndex after the orientation stage has run. The
// other fields stay as that stage left them, so they need not agree with that index.
nlohmann::ordered_json orientationJson(const orientation_processing::OrientationData& orientation) {
  return {{"cameraIndex", orientation.cameraIndex},
          {"isStar", orientation.isStar},
          {"reservedPoint", pointJson(orientation.reservedPoint)},
          {"southWireIndex", orientation.southWireIndex},
          {"wedge20WireIndex", orientation.wedge20WireIndex},
          {"angleOffset", shortestDecimal(orientation.angleOffset)},
          // The stored number stays visible: a damaged cache may hold a value with no name.
          {"position", orientation_processing::cameraPositionToString(orientation.position)},
          {"positionValue", static_cast<int>(orientation.position)},
          {"wedgeNumber", orientation.wedgeNumber},
          {"crossAverage", shortestDecimal(orientation.crossAverage)}};
}

}  // namespace

// Nothing is filtered or checked: an all-default record gives the same keys as a complete one. The
// ordered_json type keeps the keys in the order written here, so moving a line changes the output.
nlohmann::ordered_json toJson(const DartboardCalibration& calibration) {
  return {{"bullCenter", pointJson(calibration.bullCenter)},
          {"frameCenter", pointJson(calibration.frameCenter)},
          {"cameraIndex", calibration.cameraIndex},
          {"frameWidth", calibration.frameWidth},
          {"frameHeight", calibration.frameHeight},
          {"timestamp", static_cast<long long>(calibration.timestamp)},
          {"ellipses", ellipsesJson(calibration.ellipses)},
          {"wires", wiresJson(calibration.wires)},
          {"orientation", orientationJson(calibration.orientation)}};
}

}  // namespace calibration_json
