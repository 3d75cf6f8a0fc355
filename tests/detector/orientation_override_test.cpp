// The user's segment-20 points: which "--seg20" values are taken and what they mean, and the
// process-wide setting calibration reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detector/orientation_override.h"

namespace {

// One row of the table: the option values handed to the parser together, and whether the whole
// list must be taken or refused.
struct ValueCase {
  const char* what;
  // One string per camera, so a duplicate camera can only show across two entries.
  std::vector<std::string> values;
  bool valid;
  // Refused rows leave this empty, and the test never compares it for them.
  Segment20Points points;  // expected when valid
};

class OrientationOverride_ParseSegment20 : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OrientationOverride_ParseSegment20, TakesOnlyCameraColonPixelPairs) {
  std::string error;
  const auto points = orientation_override::parseSegment20Points(GetParam().values, error);
  // The fatal check stops a row with the wrong verdict here, with the parser's error text printed.
  ASSERT_EQ(points.has_value(), GetParam().valid) << error;
  if (points) {
    EXPECT_EQ(*points, GetParam().points);
  } else {
    EXPECT_NE(error.find("--seg20"), std::string::npos) << error;
  }
}

// An empty list is valid and gives no points, while "1:10.5,0.25" gives camera 1 the point (10.5,
// 0.25). The nan and inf rows matter because common float parsers accept those words. The row's
// name becomes the test name, so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, OrientationOverride_ParseSegment20,
    ::testing::Values(ValueCase{"none", {}, true, {}},
                      ValueCase{"one", {"0:640,200"}, true, {{0, {640.0f, 200.0f}}}},
                      ValueCase{"fractions_and_two_cameras",
                                {"1:10.5,0.25", "2:0,7"},
                                true,
                                {{1, {10.5f, 0.25f}}, {2, {0.0f, 7.0f}}}},
                      ValueCase{"no_camera", {"640,200"}, false, {}},
                      ValueCase{"no_comma", {"0:640"}, false, {}},
                      ValueCase{"negative_camera", {"-1:5,5"}, false, {}},
                      ValueCase{"negative_pixel", {"0:-5,5"}, false, {}},
                      ValueCase{"word", {"0:x,5"}, false, {}},
                      ValueCase{"trailing_text", {"0:5,5px"}, false, {}},
                      ValueCase{"empty_coordinate", {"0:,5"}, false, {}},
                      ValueCase{"not_a_number", {"0:nan,5"}, false, {}},
                      ValueCase{"infinite", {"0:inf,5"}, false, {}},
                      ValueCase{"camera_twice", {"0:1,1", "0:2,2"}, false, {}}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.what; });

TEST(OrientationOverride_Segment20Setting, GivesThePointOfEachNamedCameraOnly) {
  const Segment20Points points{{1, {3.0f, 4.0f}}};
  EXPECT_FALSE(orientation_override::segment20PointFor(points, 0).has_value());
  // Must be fatal, since the next line dereferences the optional.
  ASSERT_TRUE(orientation_override::segment20PointFor(points, 1).has_value());
  EXPECT_EQ(*orientation_override::segment20PointFor(points, 1), cv::Point2f(3.0f, 4.0f));
  EXPECT_FALSE(orientation_override::segment20PointFor({}, 1).has_value());
}

}  // namespace
