// One camera's calibration of the board: bull, ring ellipses, wires and orientation.
// A plain value whose byte image is the calibration cache record, so its layout is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>

#include <opencv2/core.hpp>

namespace ellipse_processing {

// The six ring boundaries and the perspective offset of the doubles ring.
struct EllipseBoundaryData {
  cv::RotatedRect outerDouble{};      // outer edge of the double ring: the edge of the scoring area
  cv::RotatedRect innerDouble{};      // inner edge of the double ring
  bool doublesValid = false;          // double ring fitted: the record is usable for scoring
  int32_t outerDoublePointCount = 0;  // boundary points outerDouble was fitted to
  int32_t innerDoublePointCount = 0;  // points innerDouble was fitted to; 0 when derived
  cv::RotatedRect outerTriple{};      // outer edge of the treble ring
  cv::RotatedRect innerTriple{};      // inner edge of the treble ring
  cv::RotatedRect outerBull{};        // outer edge of the 25-point ring
  cv::RotatedRect bullseye{};         // edge of the 50-point bull
  bool triplesValid = false;          // both treble ellipses have positive area
  bool bullsValid = false;            // outerBull or bullseye has positive area
  double offsetX = 0.0;               // outerDouble centre (rounded) minus bullCenter.x, px
  double offsetY = 0.0;               // outerDouble centre (rounded) minus bullCenter.y, px
  double offsetMagnitude = 0.0;       // length of (offsetX, offsetY), px
  double offsetAngle = 0.0;           // atan2(offsetY, offsetX), degrees in -180..180
  bool isValid = false;               // doublesValid && triplesValid && bullsValid
};

}  // namespace ellipse_processing

namespace wire_processing {

// The twenty radial wires, each as the point where it meets the outer double ellipse.
struct WireData {
  std::array<cv::Point2f, 20> wirePoints{};  // ascending angle order around the bull, px
  int32_t cameraIndex = -1;                  // copy of the owning record's cameraIndex
  bool isValid = false;                      // exactly twenty wires were found
};

}  // namespace wire_processing

namespace orientation_processing {

enum CameraPosition : int32_t { UNKNOWN = 0, TOP = 1, MIDDLE = 2, BOTTOM = 3 };

std::string cameraPositionToString(CameraPosition position);

// Which wire bounds segment 20 and where the camera sits.
struct OrientationData {
  int32_t cameraIndex = -1;           // copy of the owning record's cameraIndex
  bool isStar = false;                // clip-wire spread test result
  cv::Point2f reservedPoint{0, 0};    // unused; keeps its place in the record
  int32_t southWireIndex = -1;        // wire pointing most nearly straight down, or -1
  int32_t wedge20WireIndex = -1;      // wire at which segment 20 begins, or -1 (undetermined)
  float angleOffset = 0.0f;           // angle of the south wire, degrees (0 = straight down)
  CameraPosition position = UNKNOWN;  // camera placement relative to the board
  int32_t wedgeNumber = -1;           // segment clockwise next to the south wire
  float crossAverage = 0.0f;          // mean cross product of down axis and clip wires
};

}  // namespace orientation_processing

struct DartboardCalibration {
  cv::Point bullCenter{0, 0};   // bull centre, px: origin of every radial measurement
  cv::Point frameCenter{0, 0};  // (width / 2, height / 2) of the calibration frame, px
  int32_t cameraIndex = -1;     // zero-based camera index
  int32_t frameWidth = -1;      // columns of the calibration frame
  int32_t frameHeight = -1;     // rows of the calibration frame
  time_t timestamp = 0;         // wall-clock start of this camera's calibration, s
  ellipse_processing::EllipseBoundaryData ellipses;
  wire_processing::WireData wires;
  orientation_processing::OrientationData orientation;
};

// The cache writes the record's byte image, so these must hold on every build.
static_assert(std::is_trivially_copyable<DartboardCalibration>::value,
              "calibration record must be trivially copyable");
static_assert(sizeof(time_t) == 8, "timestamp must be 64 bits");
static_assert(sizeof(cv::RotatedRect) == 20, "a rotated rect is five floats");
static_assert(sizeof(DartboardCalibration) == 424, "cache record is 424 bytes");
static_assert(offsetof(DartboardCalibration, timestamp) == 32, "cache layout");
static_assert(offsetof(DartboardCalibration, ellipses) == 40, "cache layout");
static_assert(offsetof(DartboardCalibration, wires) == 216, "cache layout");
static_assert(offsetof(DartboardCalibration, orientation) == 384, "cache layout");
static_assert(offsetof(ellipse_processing::EllipseBoundaryData, doublesValid) == 40,
              "cache layout");
static_assert(offsetof(ellipse_processing::EllipseBoundaryData, outerDoublePointCount) == 44,
              "cache layout");
static_assert(offsetof(ellipse_processing::EllipseBoundaryData, outerTriple) == 52, "cache layout");
static_assert(offsetof(ellipse_processing::EllipseBoundaryData, triplesValid) == 132,
              "cache layout");
static_assert(offsetof(ellipse_processing::EllipseBoundaryData, offsetX) == 136, "cache layout");
static_assert(offsetof(ellipse_processing::EllipseBoundaryData, isValid) == 168, "cache layout");
static_assert(offsetof(wire_processing::WireData, cameraIndex) == 160, "cache layout");
static_assert(offsetof(wire_processing::WireData, isValid) == 164, "cache layout");
static_assert(offsetof(orientation_processing::OrientationData, reservedPoint) == 8,
              "cache layout");
static_assert(offsetof(orientation_processing::OrientationData, southWireIndex) == 16,
              "cache layout");
static_assert(offsetof(orientation_processing::OrientationData, position) == 28, "cache layout");
static_assert(offsetof(orientation_processing::OrientationData, crossAverage) == 36,
              "cache layout");
