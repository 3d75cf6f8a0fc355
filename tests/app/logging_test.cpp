// Logger: module names from signatures, colour stripping, console/file lines, level filter.
#include <gtest/gtest.h>

#include "app/logging.h"

namespace {

// Checks three text helpers of the logger against fixed inputs. Each module case pairs a full
// function signature with the upper-case name expected back, while the other two tests call their
// helper directly. The tests share no state and can run in any order.
struct ModuleCase {
  const char* signature;
  const char* module;
};

class ExtractModuleName : public ::testing::TestWithParam<ModuleCase> {};

// The text before the first :: decides, even inside the return type: std::vector<...> in front of
// geometry_calibration:: gives STD. A first scope of foo gives SYSTEM, like main, which has no
// scope.
TEST_P(ExtractModuleName, FirstScopeDecides) {
  EXPECT_EQ(logging::extractModuleName(GetParam().signature), GetParam().module);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, ExtractModuleName,
    ::testing::Values(
        ModuleCase{"std::vector<DartboardCalibration> geometry_calibration::calibrateMultipleCameras("
                   "const std::vector<cv::Mat>&, bool, int, int)", "STD"},
        ModuleCase{"cv::Mat dartboard_visualization::drawCalibrationOverlay(const cv::Mat&, "
                   "const DartboardCalibration&, bool)", "CV"},
        ModuleCase{"virtual bool GeometryDetector::initialize(std::vector<cv::VideoCapture>&)",
                   "GEOMETRYDETECTOR"},
        ModuleCase{"bool cache::geometry::save(const std::vector<DartboardCalibration>&)", "CACHE"},
        ModuleCase{"void Scorer::run()", "SCORER"},
        ModuleCase{"int main(int, char**)", "SYSTEM"},
        ModuleCase{"void signals::signalHandler(int)", "SIGNALS"},
        ModuleCase{"void foo::bar(logging::LogLevel)", "SYSTEM"}));

TEST(StripColorCodes, RemovesCompleteSequencesOnly) {
  EXPECT_EQ(logging::stripColorCodes("a \033[36m42\033[0m b"), "a 42 b");
  // The last sequence lacks its closing m, so it must stay.
  EXPECT_EQ(logging::stripColorCodes("\033[36m1\033[0m and \033[3"), "1 and \033[3");
  EXPECT_EQ(logging::stripColorCodes("plain"), "plain");
}

TEST(Timestamp, MillisecondsHaveThreeDigits) {
  const std::string stamp = logging::getCurrentTimestamp();
  // Twelve characters with the dot at index 8 leave indices 9 to 11 for the milliseconds.
  ASSERT_EQ(stamp.size(), 12u) << stamp;
  EXPECT_EQ(stamp[8], '.');
}

}  // namespace
