// Turns a "--detector" type name into a detector: the built-in geometry detector or one loaded
// from a plug-in library. Every failure falls back to the geometry detector.
#pragma once

#include <memory>
#include <string>

#include "common/detector_interface.h"

enum class DetectorType { GEOMETRY = 0, AI = 1, CUSTOM = 2 };

class DetectorFactory {
 public:
  // "geometry" and "ai" exactly (case-sensitive); every other name is a plug-in name.
  static DetectorType stringToDetectorType(const std::string& type);

  // Never returns an empty pointer.
  static std::unique_ptr<DetectorInterface> createDetector(const std::string& type, bool debug,
                                                           int width, int height, int fps);

  // Loads "detectors/<name>/lib<name>.so", "detectors/lib<name>.so" or "detectors/<name>.so"
  // (first that opens) and calls its "create_detector". A library that delivered a detector
  // stays loaded for the rest of the process.
  static std::unique_ptr<DetectorInterface> loadCustomDetector(const std::string& name, bool debug,
                                                               int width, int height, int fps);
};
