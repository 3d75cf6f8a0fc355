// Detector factory: type names, the three plug-in paths, fallbacks with their messages, the
// library lifetime, and the example "brightness" plug-in doing what it says.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/detector_factory.h"
#include "detector/geometry_detector.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// "LEVEL message" for every log line of `console`, colours and module removed.
Strings logMessages(const std::string& console) {
  // Works on lines shaped like "[WARN] [mod] - text": the first "]" is at 5, which gives "WARN",
  // and "] - " starts at 11, so the text begins at 15 and the result is "WARN text".
  Strings messages;
  std::istringstream in(console);
  std::string line;
  while (std::getline(in, line)) {
    // Colour codes go first, because the checks below expect the bracket at position 0.
    const std::string plain = logging::stripColorCodes(line);
    const size_t levelEnd = plain.find(']');
    const size_t dash = plain.find("] - ");
    if (plain.empty() || plain[0] != '[' || levelEnd == std::string::npos ||
        dash == std::string::npos) {
      // Lines of another shape are dropped, so a second line within one message would not show up
      // in the result.
      continue;
    }
    messages.push_back(plain.substr(1, levelEnd - 1) + " " + plain.substr(dash + 4));
  }
  return messages;
}

// RTLD_NOLOAD makes dlopen return a handle only if the library is in the process already, so
// asking does not load it. A successful call still adds a reference; without the dlclose the check
// itself would keep the library loaded and spoil later answers.
bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The path needs a folder part, as create_directories fails on an empty path. copy_file throws if
// the target exists, so each place can be filled once per test.
void installPlugin(const std::string& library, const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(library, path);
}

// Shared by the creation tests: create() runs the factory and leaves its log in `messages`, which
// the tests compare as a whole list, so an extra or missing line fails them.
class DetectorFactory_CreateDetector : public ::testing::Test {
 protected:
  // The expected lists start with a DEBUG line, which the INFO level would hide. The level is
  // global to the process, so TearDown puts it back for the tests that follow.
  void SetUp() override { logging::setLogLevel(logging::DEBUG); }
  void TearDown() override { logging::setLogLevel(logging::INFO); }

  // Creates a detector and keeps the log messages it produced.
  std::unique_ptr<DetectorInterface> create(const std::string& type) {
    // Size and rate match the small 64x48 frames that frameWithSquare draws.
    RuntimeOptions options;
    options.detector = type;
    options.width = 64;
    options.height = 48;
    options.fps = 10;
    ::testing::internal::CaptureStdout();
    std::unique_ptr<DetectorInterface> detector = DetectorFactory::createDetector(options);
    // The capture spans just the createDetector call, so log lines from later calls on the
    // detector do not end up here.
    messages = logMessages(::testing::internal::GetCapturedStdout());
    return detector;
  }

  // A null detector also gives false, as dynamic_cast of a null pointer is null. A test that
  // expects a plug-in must therefore check separately that there is a detector.
  static bool isGeometry(const std::unique_ptr<DetectorInterface>& detector) {
    return dynamic_cast<GeometryDetector*>(detector.get()) != nullptr;
  }

  // GoogleTest builds a new fixture object for each test, so plug-ins installed under the relative
  // "detectors/" paths by one test are not meant to be seen by another.
  test_support::TempWorkDir workDir;
  Strings messages;
};

struct TypeCase {
  const char* name;
  DetectorType type;
};

class DetectorFactory_StringToDetectorType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(DetectorFactory_StringToDetectorType, ExactLowerCaseNamesOnly) {
  EXPECT_EQ(DetectorFactory::stringToDetectorType(GetParam().name), GetParam().type);
}

// Whatever is not exactly "geometry" or "ai" counts as CUSTOM, even a trailing space or an empty
// name. A mistyped built-in name thus takes the plug-in path and is not rejected here.
INSTANTIATE_TEST_SUITE_P(Names, DetectorFactory_StringToDetectorType,
                         ::testing::Values(TypeCase{"geometry", DetectorType::GEOMETRY},
                                           TypeCase{"ai", DetectorType::AI},
                                           TypeCase{"AI", DetectorType::CUSTOM},
                                           TypeCase{"Geometry", DetectorType::CUSTOM},
                                           TypeCase{"geometry ", DetectorType::CUSTOM},
                                           TypeCase{"mydet", DetectorType::CUSTOM},
                                           TypeCase{"", DetectorType::CUSTOM}));

TEST_F(DetectorFactory_CreateDetector, GeometryNeverLooksAtPlugins) {
  // A plug-in named like the built-in type must not be picked up.
  for (const char* path :
       {"detectors/geometry/libgeometry.so", "detectors/libgeometry.so", "detectors/geometry.so"}) {
    installPlugin(EXAMPLE_PLUGIN, path);
  }
  const auto detector = create("geometry");
  EXPECT_TRUE(isGeometry(detector));
  EXPECT_EQ(messages, (Strings{"DEBUG Creating detector: geometry",
                               "INFO Loading geometry-based dart detector"}));
  // The message list could miss a library that was opened silently; this asks the loader itself.
  EXPECT_FALSE(isLoaded("detectors/geometry/libgeometry.so"));
}

TEST_F(DetectorFactory_CreateDetector, AiGivesGeometryWithOneWarning) {
  const auto detector = create("ai");
  EXPECT_TRUE(isGeometry(detector));
  EXPECT_EQ(messages, (Strings{"DEBUG Creating detector: ai", "INFO Loading AI-based dart detector",
                               "WARN AI detection not yet implemented, using geometry detector"}));
}

TEST_F(DetectorFactory_CreateDetector, NoDetectorsDirectoryListsTriedPathsAndFallsBack) {
  const auto detector = create("mydet");
  EXPECT_TRUE(isGeometry(detector));
  // Stops the test before the indexing below can run past the end. The eight are two opening
  // lines, the heading, three paths, the loader's error and the fallback.
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(
      Strings(messages.begin(), messages.begin() + 6),
      (Strings{
          "DEBUG Creating detector: mydet", "INFO Attempting to load custom detector: mydet",
          "ERROR Cannot load detector library. Tried:", "ERROR   1. detectors/mydet/libmydet.so",
          "ERROR   2. detectors/libmydet.so", "ERROR   3. detectors/mydet.so"}));
  // The loader's own text for the last attempt.
  EXPECT_EQ(messages[6].rfind("ERROR Last error: detectors/mydet.so: ", 0), 0u) << messages[6];
  EXPECT_EQ(messages[7], "WARN Falling back to geometry detector");
}

// The example plug-in at one of the three places; the later places hold a plug-in without
// "create_detector", so taking the wrong file would end in the geometry fallback.
struct PathCase {
  const char* name;
  int place;  // 0, 1 or 2: index of the path that holds the working plug-in
};

// The base fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DetectorFactory_PluginPath : public DetectorFactory_CreateDetector,
                                   public ::testing::WithParamInterface<PathCase> {};

TEST_P(DetectorFactory_PluginPath, FirstExistingPathIsLoadedAndStaysLoaded) {
  const std::string name = GetParam().name;
  const Strings paths = {"detectors/" + name + "/lib" + name + ".so",
                         "detectors/lib" + name + ".so", "detectors/" + name + ".so"};
  installPlugin(EXAMPLE_PLUGIN, paths[GetParam().place]);
  // With place 0 the decoys go to paths 1 and 2; with place 2 there are none. Places before the
  // working one stay empty, so the factory has to move on past missing files.
  for (size_t later = GetParam().place + 1; later < paths.size(); ++later) {
    installPlugin(NO_SYMBOL_PLUGIN, paths[later]);
  }

  const auto detector = create(name);

  // Needed before the next check, which a null detector would pass.
  ASSERT_TRUE(detector);
  EXPECT_FALSE(isGeometry(detector));
  // Paths tried in vain leave no ERROR lines once a later one loads.
  EXPECT_EQ(messages, (Strings{"DEBUG Creating detector: " + name,
                               "INFO Attempting to load custom detector: " + name,
                               "INFO Successfully loaded custom detector: " + name}));
  // Asked while `detector` is still alive: its code lives in the library, so unloading now would
  // leave its virtual calls pointing at unmapped memory.
  EXPECT_TRUE(isLoaded(paths[GetParam().place]));
}

// Each case uses its own name: the loader recognises an already loaded library by its path.
INSTANTIATE_TEST_SUITE_P(Places, DetectorFactory_PluginPath,
                         ::testing::Values(PathCase{"inowndir", 0}, PathCase{"withlib", 1},
                                           PathCase{"bare", 2}));

TEST_F(DetectorFactory_CreateDetector, MissingFactoryFunctionFallsBackAndUnloads) {
  installPlugin(NO_SYMBOL_PLUGIN, "detectors/nosym.so");
  const auto detector = create("nosym");
  EXPECT_TRUE(isGeometry(detector));
  EXPECT_EQ(messages, (Strings{"DEBUG Creating detector: nosym",
                               "INFO Attempting to load custom detector: nosym",
                               "ERROR Cannot find 'create_detector' function in plugin",
                               "WARN Falling back to geometry detector"}));
  // The file did open, so the factory has to close it again after the failed symbol lookup.
  EXPECT_FALSE(isLoaded("detectors/nosym.so"));
}

TEST_F(DetectorFactory_CreateDetector, FactoryReturningNothingFallsBack) {
  installPlugin(NULL_PLUGIN, "detectors/libnulldet.so");
  const auto detector = create("nulldet");
  ASSERT_TRUE(detector);
  EXPECT_TRUE(isGeometry(detector));
  // The success line comes before the error because it reports the library and its function, not
  // the detector the function returns.
  EXPECT_EQ(messages, (Strings{"DEBUG Creating detector: nulldet",
                               "INFO Attempting to load custom detector: nulldet",
                               "INFO Successfully loaded custom detector: nulldet",
                               "ERROR Custom detector 'nulldet' returned no detector",
                               "WARN Falling back to geometry detector"}));
}

// A 64x48 black frame with a white square of `side` pixels whose top-left corner is (8, 8).
cv::Mat frameWithSquare(int side) {
  cv::Mat frame(48, 64, CV_8UC3, cv::Scalar::all(0));
  // The rectangle shares its pixels with `frame`, so setTo paints the frame itself. A side of up
  // to 40 fits the 48 rows; a larger one makes OpenCV throw.
  if (side > 0) frame(cv::Rect(8, 8, side, side)).setTo(cv::Scalar::all(255));
  return frame;
}

// One detector takes the whole sequence and each picture is compared with the one kept before it,
// so the order of the process calls matters.
TEST_F(DetectorFactory_CreateDetector, ExamplePluginScoresBrightnessChangesInSegmentOrder) {
  installPlugin(EXAMPLE_PLUGIN, "detectors/brightness/libbrightness.so");
  const auto detector = create("brightness");
  ASSERT_FALSE(isGeometry(detector));

  std::vector<cv::VideoCapture> none;
  // Initialising without cameras is refused, yet the process calls below still work on the
  // pictures handed to them.
  EXPECT_FALSE(detector->initialize(none));
  EXPECT_FALSE(detector->isInitialized());

  EXPECT_FALSE(detector->process({frameWithSquare(0)}));  // first picture: nothing to compare
  // The empty second picture plays a camera without a frame and must not disturb the hit on camera
  // 0.
  const DetectorResult first = detector->process({frameWithSquare(16), cv::Mat()});
  ASSERT_TRUE(first);
  EXPECT_EQ(first.score, "S20");
  // Centre of the square's pixels 8..23 in both directions; 256 of 3072 pixels changed.
  EXPECT_FLOAT_EQ(first.position.x, 15.5f);
  EXPECT_FLOAT_EQ(first.position.y, 15.5f);
  EXPECT_FLOAT_EQ(first.confidence, 256.0f / (64 * 48));
  EXPECT_EQ(first.cameraIndex, 0);

  EXPECT_FALSE(detector->process({frameWithSquare(16)}));  // unchanged picture
  EXPECT_FALSE(detector->process({cv::Mat()}));            // failed read: last picture is kept
  // Black against the kept square changes the same 256 pixels, so the centre is again 15.5. Had
  // the empty picture replaced the square, there would be no such change to find. The score moves
  // on from S20 to S1, so the two calls without a hit used up no segment.
  const DetectorResult second = detector->process({frameWithSquare(0)});
  ASSERT_TRUE(second);
  EXPECT_EQ(second.score, "S1");
  EXPECT_FLOAT_EQ(second.position.x, 15.5f);
  // 16 changed pixels (0.5 %) stay below the 5 % the plug-in needs.
  EXPECT_FALSE(detector->process({frameWithSquare(4)}));
}

}  // namespace
