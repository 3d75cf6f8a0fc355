// Turns a "--detector" type name into a detector: the built-in geometry detector or one loaded
// from a plug-in library. Every failure falls back to the geometry detector.
#pragma once

#include <memory>
#include <string>

#include "common/detector_interface.h"
#include "common/runtime_options.h"

enum class DetectorType { GEOMETRY = 0, AI = 1, CUSTOM = 2 };

class DetectorFactory {
 public:
  // "geometry" and "ai" exactly (case-sensitive); every other name is a plug-in name.
  static DetectorType stringToDetectorType(const std::string& type);

  // The detector named by options.detector; never returns an empty pointer. The geometry
  // detector gets the whole record, a plug-in its "create_detector" arguments from it.
  static std::unique_ptr<DetectorInterface> createDetector(const RuntimeOptions& options);

  // Loads "detectors/<name>/lib<name>.so", "detectors/lib<name>.so" or "detectors/<name>.so"
  // (first that opens, <name> = options.detector) and calls its "create_detector" with debug,
  // width, height and fps. A library that delivered a detector stays loaded for the rest of
  // the process.
  static std::unique_ptr<DetectorInterface> loadCustomDetector(const RuntimeOptions& options);
};
