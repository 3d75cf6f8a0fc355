// Detector selection and plug-in loading through the dynamic loader.
#include "app/detector_factory.h"

#include <dlfcn.h>

#include <array>

#include "common/logging.h"
#include "detector/geometry_detector.h"

namespace {

// Chooses and builds the detector that the options name. Built-in names are constructed directly;
// any other name goes to loadCustomDetector, which opens a shared library, looks up its factory
// function and takes ownership of the object that function returns. Each step of the plug-in route
// that fails logs its reason and ends here, so the caller gets a working type of detector but must
// read the log to learn that it was replaced.
std::unique_ptr<DetectorInterface> fallBackToGeometry(const RuntimeOptions& options) {
  LOG_WARN("Falling back to geometry detector");
  return std::make_unique<GeometryDetector>(options);
}

std::array<std::string, 3> pluginPaths(const std::string& name) {
  // The paths contain a slash, so dlopen takes them relative to the working directory and does not
  // search the system library directories. The name "foo" gives detectors/foo/libfoo.so first.
  return {"detectors/" + name + "/lib" + name + ".so", "detectors/lib" + name + ".so",
          "detectors/" + name + ".so"};
}

}  // namespace

DetectorType DetectorFactory::stringToDetectorType(const std::string& type) {
  if (type == "geometry") return DetectorType::GEOMETRY;
  if (type == "ai") return DetectorType::AI;
  // A misspelt built-in name such as "Geometry" also lands here and is looked for as a plug-in.
  return DetectorType::CUSTOM;
}

std::unique_ptr<DetectorInterface> DetectorFactory::createDetector(const RuntimeOptions& options) {
  const std::string& type = options.detector;
  LOG_DEBUG("Creating detector: " + type);
  switch (stringToDetectorType(type)) {
    case DetectorType::GEOMETRY:
      LOG_INFO("Loading geometry-based dart detector");
      return std::make_unique<GeometryDetector>(options);
    case DetectorType::AI:
      LOG_INFO("Loading AI-based dart detector");
      LOG_WARN("AI detection not yet implemented, using geometry detector");
      return std::make_unique<GeometryDetector>(options);
    case DetectorType::CUSTOM: break;
  }
  return loadCustomDetector(options);
}

std::unique_ptr<DetectorInterface> DetectorFactory::loadCustomDetector(
    const RuntimeOptions& options) {
  const std::string& name = options.detector;
  LOG_INFO("Attempting to load custom detector: " + name);
  const std::array<std::string, 3> paths = pluginPaths(name);
  void* library = nullptr;
  for (const std::string& path : paths) {
    // With lazy binding, functions the library needs are resolved when first called, so a missing
    // one need not fail here.
    library = dlopen(path.c_str(), RTLD_LAZY);
    if (library) break;
  }
  if (!library) {
    // dlerror describes the latest failure only, here that of the third path, and reading it
    // clears it.
    const char* error = dlerror();
    LOG_ERROR("Cannot load detector library. Tried:");
    LOG_ERROR("  1. " + paths[0]);
    LOG_ERROR("  2. " + paths[1]);
    LOG_ERROR("  3. " + paths[2]);
    LOG_ERROR(std::string("Last error: ") + (error ? error : "unknown"));
    return fallBackToGeometry(options);
  }

  // The plug-in must export this exact unmangled name, and the cast is unchecked: its signature
  // has to match CreateDetectorFunction.
  const auto create = reinterpret_cast<CreateDetectorFunction>(dlsym(library, "create_detector"));
  if (!create) {
    LOG_ERROR("Cannot find 'create_detector' function in plugin");
    std::unique_ptr<DetectorInterface> fallback = fallBackToGeometry(options);
    dlclose(library);
    return fallback;
  }

  LOG_INFO("Successfully loaded custom detector: " + name);
  // The handle is deliberately not closed after this call, since the detector's methods and
  // destructor are code inside the library.
  std::unique_ptr<DetectorInterface> detector(
      create(options.debug, options.width, options.height, options.fps));
  if (!detector) {
    // The library ran code already (it may have registered state), so it stays loaded.
    LOG_ERROR("Custom detector '" + name + "' returned no detector");
    return fallBackToGeometry(options);
  }
  return detector;
}
