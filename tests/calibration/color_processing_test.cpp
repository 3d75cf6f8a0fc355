// Colour segmentation: the row-adaptive red thresholds, the central dilation, the component
// filter's rules at their boundaries, grey painting, and the four output values.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "calibration/color_processing.h"
#include "stage_test_support.h"

namespace {

using color_processing::ColorParams;
using color_processing::ComponentStats;

// Value of an output pixel that is neither red, green nor grey.
const cv::Vec3b kBlack(0, 0, 0);

// ---- Row adaptation --------------------------------------------------------------------------

struct RowCase {
  int height;
  int y;
  int hue, saturation, value;
};

class ColorProcessing_RowAdaptation : public ::testing::TestWithParam<RowCase> {};

// The expected numbers fit a factor f that is multiplied by 5, 30 and 20 for hue, saturation and
// value and then rounded. At row 0, f = 0.787 gives 3.94, 23.6 and 15.7, hence 4, 24 and 16.
TEST_P(ColorProcessing_RowAdaptation, ShiftsFollowTheRow) {
  const RowCase& c = GetParam();
  const color_processing::RowAdaptation a =
      color_processing::rowAdaptation(c.y, c.height, ColorParams());
  EXPECT_EQ(a.hueShift, c.hue);
  EXPECT_EQ(a.saturationDrop, c.saturation);
  EXPECT_EQ(a.valueDrop, c.value);
}

// In the bottom row f is 1 / height, so the saturation drop is 30 / height. Heights 61, 60 and 59
// step it across the rounding limit of 0.5, while hue and value, with their smaller factors, stay
// at 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ColorProcessing_RowAdaptation,
    ::testing::Values(RowCase{720, 0, 4, 24, 16},    // f = 0.5 + 0.5 x 0.5^0.8 = 0.787
                      RowCase{720, 360, 2, 15, 10},  // f = 0.5 exactly: cvRound(2.5) = 2
                      RowCase{720, 719, 0, 0, 0},    // bottom row
                      RowCase{61, 60, 0, 0, 0},      // 30 / 61 rounds to 0
                      RowCase{60, 59, 0, 0, 0},      // 30 / 60 = 0.5 rounds to even 0
                      RowCase{59, 58, 0, 1, 0}));    // 30 / 59 = 0.508 rounds to 1

// ---- Whole stage on drawn pictures ------------------------------------------------------------

cv::Vec3b bgrOf(int hue, int saturation, int value) {
  // Hue is in OpenCV's 8-bit scale of half degrees, 0 to 179: 60 is pure green, and red lies at
  // both ends, so 2 and 178 are both reds.
  cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(hue, saturation, value));
  cv::Mat bgr;
  cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
  return bgr.at<cv::Vec3b>(0, 0);
}

// Reads the hue back after the conversion to 8-bit BGR, whose rounding can move it by a step or
// more, mostly in pale or dark colours.
int hueOf(const cv::Vec3b& bgr) {
  cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
  cv::Mat hsv;
  cv::cvtColor(pixel, hsv, cv::COLOR_BGR2HSV);
  return hsv.at<cv::Vec3b>(0, 0)[0];
}

// zeros takes rows first, so this is 640 wide and 480 high. The patch rows and the central window
// used in the tests are worked out for this size.
cv::Mat blackPicture() { return cv::Mat::zeros(480, 640, CV_8UC3); }

void fill(cv::Mat& picture, const cv::Rect& area, const cv::Vec3b& colour) {
  // The sub-picture shares its pixels with the whole, so setTo paints the caller's picture. The
  // area must lie fully inside it, or OpenCV throws.
  picture(area).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
}

cv::Mat colours(const cv::Mat& picture) {
  return color_processing::processColors(picture, 0, false, ColorParams());
}

// Counts exact matches only, so the grey margin around a coloured region is not counted with it.
int countOf(const cv::Mat& picture, const cv::Vec3b& value) {
  int count = 0;
  for (auto it = picture.begin<cv::Vec3b>(); it != picture.end<cv::Vec3b>(); ++it)
    count += *it == value;
  return count;
}

// A 200 x 40 patch at the top of a 640 x 480 picture (rows 0..39 have a hue shift of 4 and a
// saturation drop of at least 22), optionally beside a patch of plain red (hue 2).
struct PatchCase {
  // Also the source of the test's name, so each case needs a text of its own.
  const char* what;
  int hue, saturation, value;
  bool top;        // at the top rows, else at the bottom rows
  bool besideRed;  // a plain red patch touches it on the left
  cv::Vec3b expected;
};

class ColorProcessing_RedThresholds : public ::testing::TestWithParam<PatchCase> {};

// The pixel read lies 140 px right of the patch's left edge and outside the central window. Red
// there therefore means that the patch itself was accepted, not that the plain red patch or the
// dilation spread that far.
TEST_P(ColorProcessing_RedThresholds, PatchIsPaintedAsExpected) {
  const PatchCase& c = GetParam();
  const cv::Vec3b colour = bgrOf(c.hue, c.saturation, c.value);
  // The cases sit close to the hue limits, so a hue moved by rounding would test another case than
  // the one named; the test stops instead.
  ASSERT_EQ(hueOf(colour), c.hue);
  cv::Mat picture = blackPicture();
  // Row 440 of 480 gives f = 40 / 480 = 0.083 and 5 x f = 0.42, so the hue shift is 0 throughout
  // the bottom patch.
  const int top = c.top ? 0 : 440;
  fill(picture, cv::Rect(260, top, 200, 40), colour);
  // Covers x 200..259 and so touches the patch, which starts at 260, without a gap.
  if (c.besideRed) fill(picture, cv::Rect(200, top, 60, 40), bgrOf(2, 200, 200));
  const cv::Mat result = colours(picture);
  EXPECT_EQ(result.at<cv::Vec3b>(top + 20, 400), c.expected);
}

const cv::Vec3b kRed = color_processing::kRedPixel;
const cv::Vec3b kGreen = color_processing::kGreenPixel;

// Hue 23 with saturation and value 100 comes three times, with only the row and the neighbour
// changed: it turns red only at the top and touching plain red. Either condition alone leaves it
// black.
INSTANTIATE_TEST_SUITE_P(
    Patches, ColorProcessing_RedThresholds,
    ::testing::Values(
        PatchCase{"hue 2 is red through the fixed range", 2, 100, 100, true, false, kRed},
        PatchCase{"hue 23 beside red at the top widens the red", 23, 100, 100, true, true, kRed},
        PatchCase{"hue 23 beside red at the bottom is not red", 23, 100, 100, false, true, kBlack},
        PatchCase{"hue 25 is beyond every red range", 25, 100, 100, true, true, kBlack},
        PatchCase{"pale red beside red at the top is red", 5, 45, 200, true, true, kRed},
        PatchCase{"hue 23 with no plain red touching stays uncoloured", 23, 100, 100, true, false,
                  kBlack},
        PatchCase{"cream with no plain red touching stays uncoloured", 21, 41, 234, true, false,
                  kBlack},
        PatchCase{"green", 60, 200, 200, true, false, kGreen}),
    [](const ::testing::TestParamInfo<PatchCase>& info) {
      return stage_test::testName(info.param.what);
    });

TEST(ColorProcessing_ProcessColors, CreamSegmentsAtTheTopDoNotJoinTheRings) {
  // Two red arcs joined only by a cream patch, as a cream single segment joins the treble and
  // double rings of a real board; the cream must stay uncoloured so the arcs stay apart.
  cv::Mat picture = blackPicture();
  // The arcs fill rows 10..21 and 80..91 and the cream rows 24..77. Hue 178 takes the red from the
  // upper end of the hue scale.
  fill(picture, cv::Rect(200, 10, 240, 12), bgrOf(178, 200, 180));
  fill(picture, cv::Rect(200, 80, 240, 12), bgrOf(178, 200, 180));
  fill(picture, cv::Rect(300, 24, 40, 54), bgrOf(21, 41, 234));  // 2 px gaps above and below
  const cv::Mat result = colours(picture);
  // Row 50 is 29 px from the nearer arc, too far for the grey margin, so the cream must be plain
  // black here.
  EXPECT_EQ(result.at<cv::Vec3b>(50, 320), kBlack);
  // The arcs must still be red, or the black cream would prove nothing: a stage that dropped
  // everything would pass too.
  EXPECT_EQ(result.at<cv::Vec3b>(15, 320), kRed);
  EXPECT_EQ(result.at<cv::Vec3b>(85, 320), kRed);
}

TEST(ColorProcessing_ProcessColors, RedInTheCentralWindowGrows) {
  // Window of a 640 x 480 picture: x 240..399, y 180..299.
  const cv::Vec3b red = bgrOf(2, 200, 200);
  cv::Mat inside = blackPicture();
  // Both squares have the same size and rows, hence the same row shifts; only their place relative
  // to the window differs.
  fill(inside, cv::Rect(310, 230, 20, 20), red);
  cv::Mat outside = blackPicture();
  fill(outside, cv::Rect(100, 230, 20, 20), red);
  const int grown = countOf(colours(inside), kRed);
  const int plain = countOf(colours(outside), kRed);
  // 400 is the drawn 20 x 20 square, so red outside the window may not grow at all.
  EXPECT_LE(plain, 400);
  // Two pixels on every side would make 24 x 24 = 576, which is 176 more; asking for over 100
  // leaves room for rounded corners.
  EXPECT_GT(grown, plain + 100);  // two more pixels on every side
}

TEST(ColorProcessing_ProcessColors, UncolouredPixelsWithinTwoPixelsTurnGrey) {
  // Two green squares 5 px apart: the closings join them into one region; the gap's middle
  // column is 3 px from green on both sides.
  cv::Mat picture = blackPicture();
  const cv::Vec3b green = bgrOf(60, 200, 200);
  // The squares end at x 279 and start again at 285, leaving columns 280..284. Row 340 is halfway
  // down, so only the distance to the left and right counts.
  fill(picture, cv::Rect(200, 300, 80, 80), green);
  fill(picture, cv::Rect(285, 300, 80, 80), green);
  const cv::Mat result = colours(picture);
  EXPECT_EQ(result.at<cv::Vec3b>(340, 279), kGreen);
  // Bridging the gap for the component filter must not paint it green: 280 and 281 are within 2 px
  // of the left square, 283 is 2 px from the right one, and 282 is 3 px from both.
  EXPECT_EQ(result.at<cv::Vec3b>(340, 280), color_processing::kGreyPixel);
  EXPECT_EQ(result.at<cv::Vec3b>(340, 281), color_processing::kGreyPixel);
  EXPECT_EQ(result.at<cv::Vec3b>(340, 282), kBlack);
  EXPECT_EQ(result.at<cv::Vec3b>(340, 283), color_processing::kGreyPixel);
}

TEST(ColorProcessing_ProcessColors, PictureWithoutColourIsAllBlack) {
  // Equal channels mean zero saturation, so there is no region for the component filter to keep.
  cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(120, 120, 120));
  // countNonZero accepts a single channel only; reshape(1) lays the three channels out as one
  // without copying.
  EXPECT_EQ(cv::countNonZero(colours(picture).reshape(1)), 0);
}

TEST(ColorProcessing_ProcessColors, DebugPictureOnlyWithTheFlag) {
  stage_test::ScratchDirectory scratch;
  // A picture without colour is enough, since the debug picture is expected even when nothing is
  // found.
  const cv::Mat picture = blackPicture();
  color_processing::processColors(picture, 1, false, ColorParams());
  EXPECT_FALSE(stage_test::fileExists("debug_frames"));
  color_processing::processColors(picture, 1, true, ColorParams());
  EXPECT_TRUE(stage_test::fileExists("debug_frames/color_processing/red_green_frame_1.jpg"));
}

// ---- Component filter -------------------------------------------------------------------------
// Picture 640 x 480, centre (320, 240): near < 160 px, very near < 64 px, far > 192 px,
// neighbours < 48 px apart, edge margin 64 px.

ComponentStats square(int area, cv::Point2f centroid) {
  // The box stays 10 x 10 whatever the area, so area and position can be varied without the
  // component becoming elongated. The two need not agree, as the filter is given only these
  // numbers, not pixels.
  const int side = 10;
  return ComponentStats{
      area, cv::Rect(cvRound(centroid.x) - side / 2, cvRound(centroid.y) - side / 2, side, side),
      centroid};
}

ComponentStats boxed(int area, cv::Rect box) {
  // The centroid is the middle of the box: a 60 x 20 box at (390, 230) gives (420, 240), the same
  // place as the square used in the central rule cases.
  return ComponentStats{area, box,
                        cv::Point2f(box.x + box.width / 2.0f, box.y + box.height / 2.0f)};
}

// Stands at index 0, the label OpenCV's connected components give the background, so the real
// components start at 1.
const ComponentStats kBackground{0, cv::Rect(), cv::Point2f()};
const cv::Size kPicture(640, 480);

struct FilterCase {
  const char* what;
  std::vector<ComponentStats> components;  // after the background
  std::vector<bool> expected;              // one flag per component
};

class ColorProcessing_ComponentFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ColorProcessing_ComponentFilter, KeepsTheBoardParts) {
  // With the background put in front, a case's first component has label 1 and its flag is
  // selected[1].
  std::vector<ComponentStats> components = {kBackground};
  components.insert(components.end(), GetParam().components.begin(), GetParam().components.end());
  const std::vector<bool> selected =
      color_processing::selectBoardComponents(components, kPicture, ColorParams());
  // Must stop the test on a mismatch, because the lines below read selected[0] and step past it,
  // which an empty result does not allow.
  ASSERT_EQ(selected.size(), components.size());
  EXPECT_FALSE(selected[0]);
  EXPECT_EQ(std::vector<bool>(selected.begin() + 1, selected.end()), GetParam().expected);
}

// Being beyond 192 px, a component here can be kept only as the largest, so it sets the size the
// others are compared with and does not act as their neighbour.
const cv::Point2f kFarAway(110, 240);  // 210 px left of the centre, clear of the edges

// Each case is placed so that one rule decides. The corner boxes have at least 2000 px, so the
// edge rule spares them. (420, 240) is 100 px from the centre: near, but not very near. (500,
// 240), at 180 px, is neither near nor far, so only a neighbour can save it, while (520, 240), at
// 200 px, is far. In the tiny cases a third of 210 is 70, so 79 fails on the 80 px limit alone.
INSTANTIATE_TEST_SUITE_P(
    Rules, ColorProcessing_ComponentFilter,
    ::testing::Values(
        FilterCase{"largest is kept wherever it is", {square(5000, kFarAway)}, {true}},
        FilterCase{"largest in the lower left corner is dropped",
                   {boxed(2500, cv::Rect(70, 360, 60, 60))},
                   {false}},
        FilterCase{"corner rule spares 3000 px", {boxed(3000, cv::Rect(70, 360, 60, 60))}, {true}},
        FilterCase{
            "largest near the edge is dropped", {boxed(1999, cv::Rect(10, 200, 40, 50))}, {false}},
        FilterCase{"edge rule spares 2000 px", {boxed(2000, cv::Rect(10, 200, 40, 50))}, {true}},
        FilterCase{"a third of the largest fails the central rule",
                   {square(3000, kFarAway), square(1000, {420, 240})},
                   {true, false}},
        FilterCase{"just above a third passes the central rule",
                   {square(3000, kFarAway), square(1001, {420, 240})},
                   {true, true}},
        FilterCase{
            "80 px is not tiny", {square(210, kFarAway), square(80, {420, 240})}, {true, true}},
        FilterCase{"79 px is tiny", {square(210, kFarAway), square(79, {420, 240})}, {true, false}},
        FilterCase{"elongated below 500 px fails the central rule",
                   {square(1200, kFarAway), boxed(499, cv::Rect(390, 230, 60, 20))},
                   {true, false}},
        FilterCase{"elongated at 500 px passes the central rule",
                   {square(1200, kFarAway), boxed(500, cv::Rect(390, 230, 60, 20))},
                   {true, true}},
        FilterCase{"very near the centre is kept even when tiny",
                   {square(5000, kFarAway), square(10, {370, 240})},
                   {true, true}},
        FilterCase{"large with a neighbour is kept",
                   {square(5000, kFarAway), square(600, {500, 240}), square(101, {500, 280})},
                   {true, true, false}},
        FilterCase{"a neighbour must exceed 100 px",
                   {square(5000, kFarAway), square(600, {500, 240}), square(100, {500, 280})},
                   {true, false, false}},
        FilterCase{"a neighbour must be closer than 48 px",
                   {square(5000, kFarAway), square(600, {500, 240}), square(101, {500, 288})},
                   {true, false, false}},
        FilterCase{"far components are dropped even with a neighbour",
                   {square(5000, kFarAway), square(600, {520, 240}), square(101, {520, 280})},
                   {true, false, false}},
        FilterCase{"equal largest: the lower label wins",
                   {square(900, {110, 240}), square(900, {530, 240})},
                   {true, false}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a name and needs names to be
      // unique, so the texts must still differ after the conversion.
      return stage_test::testName(info.param.what);
    });

}  // namespace
