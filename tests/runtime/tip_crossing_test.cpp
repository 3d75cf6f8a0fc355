// Two cameras' sights of a dart crossed on the board: the tip is found where both tip searches
// stopped short along the dart, and no crossing is given where the sights cannot give one.
#include "runtime/tip_crossing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/camera_rig.h"
#include "sim/dart_model.h"
#include "sim/ground_truth.h"

namespace {

// Height of the dart's body centre above the tip along the dart, mm (its flights' middle).
const double kBodyCentreMm = 90.0;

struct CrossingCase {
  const char* name;
  std::string preset;
  int first;  // the two cameras of the preset
  int second;
  cv::Point2d targetMm;  // where the dart entered the board
  double leanDeg;
  double leanDirectionDeg;
  double firstStopMm;  // how far up the dart each camera's tip search stopped, mm
  double secondStopMm;
};

struct Sight {
  camera_rig::CameraModel camera;
  DartboardCalibration calibration;
  cv::Point2f tip;
  cv::Point2f center;
};

Sight sightOf(const std::string& preset, int k, const dart_model::Dart& dart, double stopMm) {
  const auto camera = camera_rig::makeCamera(preset, k, 1280, 720, 0);
  const cv::Vec3d axis = dart_model::dartAxis(dart);
  const auto along = [&](double mm) {
    return cv::Point2f(camera_rig::projectPoint(
        camera,
        cv::Point3d(dart.targetMm.x + axis[0] * mm, dart.targetMm.y + axis[1] * mm, axis[2] * mm)));
  };
  return {camera, ground_truth::perfectCalibration(camera, k), along(stopMm), along(kBodyCentreMm)};
}

tip_crossing::DartSight dartSight(const Sight& sight) {
  return {sight.calibration, sight.tip, sight.center};
}

dart_model::Dart dartOf(const CrossingCase& c) {
  dart_model::Dart dart;
  dart.targetMm = c.targetMm;
  dart.leanDeg = c.leanDeg;
  dart.leanDirectionDeg = c.leanDirectionDeg;
  return dart;
}

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const CrossingCase& c, std::ostream* os) { *os << c.name; }

class TipCrossing_CrossedTip : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(TipCrossing_CrossedTip, IsWhereTheDartEnteredTheBoardWithinTwoMillimetres) {
  const CrossingCase& c = GetParam();
  const dart_model::Dart dart = dartOf(c);
  const Sight a = sightOf(c.preset, c.first, dart, c.firstStopMm);
  const Sight b = sightOf(c.preset, c.second, dart, c.secondStopMm);
  const auto crossing =
      tip_crossing::crossedTipMm(dartSight(a), dartSight(b), tip_crossing::CrossingParams{});
  ASSERT_TRUE(crossing.has_value());
  EXPECT_LT(cv::norm(*crossing - c.targetMm), 2.0) << "crossing " << *crossing;
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, TipCrossing_CrossedTip,
    ::testing::Values(
        CrossingCase{"BothTipsRight", "standard", 0, 1, {0, 103}, 10, 180, 0, 0},
        CrossingCase{"OneStoppedFortyMillimetresUp", "steep", 0, 1, {-40, -150}, 15, 90, 40, 2},
        CrossingCase{"TheOtherStoppedShort", "shallow", 0, 1, {95, -20}, 5, 300, 0, 30},
        CrossingCase{"BothStoppedShortNearTheBull", "mixed", 1, 2, {-3, 4}, 20, 45, 25, 25}),
    [](const ::testing::TestParamInfo<CrossingCase>& info) {
      return std::string(info.param.name);
    });

TEST(TipCrossing_CrossedTip, NoneFromOneSightTwiceFromTooFarOrWithoutWires) {
  dart_model::Dart dart;
  dart.targetMm = {60, 60};
  const Sight a = sightOf("standard", 0, dart, 0);
  const Sight b = sightOf("standard", 1, dart, 0);
  const tip_crossing::CrossingParams params;
  // The same line twice has no crossing.
  EXPECT_FALSE(tip_crossing::crossedTipMm(dartSight(a), dartSight(a), params).has_value());
  // A tip search that stopped farther up the dart than a point and barrel are long.
  const Sight steep = sightOf("steep", 0, dart, 0);
  const Sight far = sightOf("steep", 1, dart, 100);
  EXPECT_FALSE(tip_crossing::crossedTipMm(dartSight(steep), dartSight(far), params).has_value());
  Sight unmapped = b;
  unmapped.calibration.wires.isValid = false;
  EXPECT_FALSE(tip_crossing::crossedTipMm(dartSight(a), dartSight(unmapped), params).has_value());
}

}  // namespace
