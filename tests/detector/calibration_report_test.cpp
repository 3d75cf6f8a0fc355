// What the calibration report says about a record: the JSON fields and values, and which hints each
// kind of calibration trouble earns, on records built by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detector/calibration_hints.h"
#include "detector/calibration_json.h"

namespace {

// A clean calibration of a 1280 x 720 frame whose bull sits exactly at the frame centre.
DartboardCalibration cleanRecord() {
  // The hint rows below start from this record, so its values have to agree with each other: the
  // rings all share the centre (640, 360) with the bull, and the validity flags are all set.
  // Changing a size here also changes figures expected further down, such as the 38 % outside the
  // picture and the 5.1 times ratio.
  DartboardCalibration record;
  record.bullCenter = {640, 360};
  record.frameCenter = {640, 360};
  record.cameraIndex = 2;
  record.frameWidth = 1280;
  record.frameHeight = 720;
  record.timestamp = 1767225600;
  auto& ellipses = record.ellipses;
  ellipses.outerDouble = cv::RotatedRect({640.0f, 360.0f}, {400.0f, 500.0f}, 0.0f);
  ellipses.innerDouble = cv::RotatedRect({640.0f, 360.0f}, {380.0f, 475.0f}, 0.0f);
  ellipses.doublesValid = true;
  ellipses.outerTriple = cv::RotatedRect({640.0f, 360.0f}, {250.0f, 315.0f}, 0.0f);
  ellipses.innerTriple = cv::RotatedRect({640.0f, 360.0f}, {233.0f, 291.0f}, 0.0f);
  ellipses.outerBull = cv::RotatedRect({640.0f, 360.0f}, {37.0f, 47.0f}, 0.0f);
  ellipses.bullseye = cv::RotatedRect({640.0f, 360.0f}, {15.0f, 19.0f}, 0.0f);
  ellipses.triplesValid = true;
  ellipses.bullsValid = true;
  ellipses.isValid = true;
  // The x values run from 700 to 719, so a point's place in the array can be read from its x. The
  // JSON test counts on index 19 holding 719.
  for (int i = 0; i < 20; ++i) record.wires.wirePoints[i] = {700.0f + i, 100.0f};
  record.wires.cameraIndex = 2;
  record.wires.isValid = true;
  record.orientation.cameraIndex = 2;
  record.orientation.southWireIndex = 9;
  record.orientation.wedge20WireIndex = 4;
  record.orientation.position = orientation_processing::MIDDLE;
  record.orientation.wedgeNumber = 6;
  return record;
}

// One row of the hint table. The spoil member is a plain function pointer, so a row's lambda
// cannot capture anything, and an empty hintStarts demands that no hint is given at all.
struct Trouble {
  const char* name;
  void (*spoil)(DartboardCalibration& record);
  std::vector<std::string> hintStarts;  // expected hints, in order, by their opening words
};

class CalibrationReport_Hints : public ::testing::TestWithParam<Trouble> {};

TEST_P(CalibrationReport_Hints, EachTroubleEarnsItsHint) {
  // Built anew for each row, so what one row spoils cannot reach the next.
  DartboardCalibration record = cleanRecord();
  GetParam().spoil(record);
  const std::vector<std::string> hints = calibration_hints::hintsFor(record);
  // The count has to match before the loop runs: a surplus hint would otherwise index past the end
  // of hintStarts. The assertion ends the test there and prints the hints received.
  ASSERT_EQ(hints.size(), GetParam().hintStarts.size()) << ::testing::PrintToString(hints);
  // Calling rfind with position 0 can only match at the very start, so a result of 0 means the
  // hint begins with the expected words. The rest of the wording stays free to change.
  for (size_t i = 0; i < hints.size(); ++i)
    EXPECT_EQ(hints[i].rfind(GetParam().hintStarts[i], 0), 0u) << hints[i];
}

INSTANTIATE_TEST_SUITE_P(
    Records, CalibrationReport_Hints,
    ::testing::Values(
        Trouble{"Clean", [](DartboardCalibration&) {}, {}},
        Trouble{"EmptyFrame",
                [](DartboardCalibration& r) { r = DartboardCalibration{}; },
                {"no picture was calibrated"}},
        Trouble{"DoublesMissing",
                [](DartboardCalibration& r) {
                  // With the doubles gone as well, the unset wire flag must read as "wires not
                  // searched". The FewerWires row clears the same flag but keeps the doubles, and
                  // expects "fewer than twenty wires found" instead.
                  r.ellipses.doublesValid = false;
                  r.wires.isValid = false;
                },
                {"doubles ring not found", "wires not searched"}},
        // Large and off-centre boards are fine while the whole ring is in the picture.
        Trouble{"DoublesFillThePicture",
                [](DartboardCalibration& r) {
                  // Around (640, 360) this ring spans x from 5 to 1275 and y from 5 to 715, which
                  // leaves 5 px to each edge of the 1280 x 720 picture.
                  r.ellipses.outerDouble.size = {1270.0f, 710.0f};
                },
                {}},
        Trouble{"DoublesOffCentreInside",
                [](DartboardCalibration& r) { r.ellipses.outerDouble.center.x = 1000.0f; },
                {}},
        // Values only a damaged cache holds: no region test is tried (and nothing throws).
        Trouble{"UnmeasurableDoubles",
                [](DartboardCalibration& r) {
                  // doublesValid stays true here, so the sizes themselves must keep both the
                  // picture-edge hint and the ring-ratio hint from being given.
                  r.ellipses.outerDouble.size = {-5.0f, 1.0e30f};
                },
                {}},
        // 1200 + 200 crosses the right edge at 1280: the part within 66 degrees of the right is outside.
        Trouble{"DoublesLeaveFrame",
                [](DartboardCalibration& r) { r.ellipses.outerDouble.center.x = 1200.0f; },
                {"part of the doubles ring (38 %"}},
        // Outer double 215 px against an outer bull of 42 px: 5.1 times, the treble ring's share.
        Trouble{
            "DoublesRingTooSmallForTheBull",
            [](DartboardCalibration& r) {
              // The size compared is the mean of the two axes: (190 + 240) / 2 = 215 against (37 +
              // 47) / 2 = 42. The clean record gives 450 / 42 = 10.7, the figure the hint quotes
              // for a board.
              r.ellipses.outerDouble.size = {190.0f, 240.0f};
            },
            {"the ring taken for the doubles is only 5.1 times the outer bull's size (a board's "
             "doubles ring is 10.7)"}},
        Trouble{"BullFellBackToFrameCentre",
                [](DartboardCalibration& r) {
                  // bullCenter still equals frameCenter, and now no ring backs it up, so the
                  // position counts as a fallback. The missing rings earn a second hint of their
                  // own.
                  r.ellipses.outerBull = cv::RotatedRect();
                  r.ellipses.bullseye = cv::RotatedRect();
                  r.ellipses.bullsValid = false;
                },
                {"no bull found: the bull centre fell back to the picture centre (640, 360)",
                 "bull rings not found"}},
        Trouble{"BullRingsAroundAnotherPoint",
                [](DartboardCalibration& r) {
                  // The rings stay valid but lie 60 px to the right of bullCenter. A centre equal
                  // to the picture centre is accepted only with rings around it, as in the clean
                  // record, so this earns the fallback hint without the one about missing rings.
                  r.ellipses.outerBull.center = {700.0f, 360.0f};
                  r.ellipses.bullseye.center = {700.0f, 360.0f};
                },
                {"no bull found"}},
        Trouble{"BullFoundAwayFromCentreWithoutRings",
                [](DartboardCalibration& r) {
                  // A bull centre that differs from the picture centre cannot be the fallback, so
                  // only the missing rings are reported.
                  r.bullCenter = {600, 350};
                  r.ellipses.outerBull = cv::RotatedRect();
                  r.ellipses.bullseye = cv::RotatedRect();
                  r.ellipses.bullsValid = false;
                },
                {"bull rings not found"}},
        Trouble{"TreblesMissing",
                [](DartboardCalibration& r) { r.ellipses.triplesValid = false; },
                {"treble ring not found"}},
        Trouble{"FewerWires",
                [](DartboardCalibration& r) { r.wires.isValid = false; },
                {"fewer than twenty wires found"}},
        Trouble{"OrientationMissing",
                [](DartboardCalibration& r) {
                  // The hint quotes the position's name, so both fields are changed. The
                  // SeveralTroubles row leaves the position at MIDDLE and shows that the index of
                  // -1 is enough to earn the hint.
                  r.orientation.wedge20WireIndex = -1;
                  r.orientation.position = orientation_processing::UNKNOWN;
                },
                {"orientation not determined (camera position UNKNOWN)"}},
        Trouble{
            "SeveralTroubles",
            [](DartboardCalibration& r) {
              // The hints are compared in order: trebles, then wires, then orientation, whatever
              // order the fields were spoiled in.
              r.ellipses.triplesValid = false;
              r.wires.isValid = false;
              r.orientation.wedge20WireIndex = -1;
            },
            {"treble ring not found", "fewer than twenty wires", "orientation not determined"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalibrationReport_PictureEdge, ShareOutsideGrowsAsTheRingLeavesThePicture) {
  DartboardCalibration record = cleanRecord();
  EXPECT_EQ(calibration_hints::doublesShareOutsidePicture(record), 0.0);
  // The ring's centre now lies on the right edge. Its height, from y = 110 to 610, stays within
  // the picture, so only the right edge cuts it.
  record.ellipses.outerDouble.center.x = 1280.0f;  // the right half of the ring is outside
  EXPECT_NEAR(calibration_hints::doublesShareOutsidePicture(record), 0.5, 0.03);
  // With a half width of 200 the ring starts at x = 1800, well past 1280, so the share must be
  // exactly 1.
  record.ellipses.outerDouble.center.x = 2000.0f;  // all of it
  EXPECT_EQ(calibration_hints::doublesShareOutsidePicture(record), 1.0);
}

TEST(CalibrationReport_RecordJson, HoldsEveryFieldWithItsValue) {
  DartboardCalibration record = cleanRecord();
  // As a float, 12.34 is really about 12.34000015. Plain widening to double would print those
  // extra digits, which the comparison of the dumped text below would catch.
  record.ellipses.outerDouble.angle = 12.34f;
  record.ellipses.offsetAngle = -53.13;
  record.orientation.reservedPoint = {1.5f, -2.5f};
  record.orientation.crossAverage = -0.3f;
  // An ordered_json keeps keys in the order they were inserted, whereas plain nlohmann::json sorts
  // them. The key list below therefore checks the order of the fields as well as their names.
  const nlohmann::ordered_json json = calibration_json::toJson(record);

  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"bullCenter", "frameCenter", "cameraIndex",
                                            "frameWidth", "frameHeight", "timestamp", "ellipses",
                                            "wires", "orientation"}));
  EXPECT_EQ(json["bullCenter"]["x"], 640);
  EXPECT_EQ(json["timestamp"], 1767225600);
  const auto& ellipses = json["ellipses"];
  // The exact count catches a field added to or dropped from the JSON object, even one that has no
  // value check of its own here.
  EXPECT_EQ(ellipses.size(), 16u);
  EXPECT_EQ(
      ellipses["outerDouble"].dump(),
      R"({"center":{"x":640.0,"y":360.0},"size":{"width":400.0,"height":500.0},"angle":12.34})")
      << "floats are written in their shortest form";
  EXPECT_EQ(ellipses["bullseye"]["size"]["height"], 19.0);
  EXPECT_EQ(ellipses["offsetAngle"], -53.13);
  EXPECT_EQ(ellipses["isValid"], true);
  EXPECT_EQ(json["wires"]["wirePoints"].size(), 20u);
  EXPECT_EQ(json["wires"]["wirePoints"][19]["x"], 719.0);
  EXPECT_EQ(json["wires"]["isValid"], true);
  const auto& orientation = json["orientation"];
  EXPECT_EQ(orientation.size(), 10u);
  EXPECT_EQ(orientation["position"], "MIDDLE");
  EXPECT_EQ(orientation["positionValue"], 2);
  EXPECT_EQ(orientation["wedge20WireIndex"], 4);
  EXPECT_EQ(orientation["reservedPoint"]["y"], -2.5);
  // Read back as a float before comparing, because a JSON number is held as a double and the
  // double nearest to -0.3 differs from -0.3f.
  EXPECT_EQ(orientation["crossAverage"].get<float>(), -0.3f);
}

TEST(CalibrationReport_RecordJson, UnnamedPositionValueStaysVisible) {
  DartboardCalibration record;
  // The value 7 is expected to have no name of its own, so the text falls back to UNKNOWN and only
  // positionValue still tells it apart from a real UNKNOWN. The other fields show a default
  // record's values: camera -1 and no doubles.
  record.orientation.position = static_cast<orientation_processing::CameraPosition>(7);
  const nlohmann::ordered_json json = calibration_json::toJson(record);
  EXPECT_EQ(json["orientation"]["position"], "UNKNOWN");
  EXPECT_EQ(json["orientation"]["positionValue"], 7);
  EXPECT_EQ(json["cameraIndex"], -1);
  EXPECT_EQ(json["ellipses"]["doublesValid"], false);
}

}  // namespace
