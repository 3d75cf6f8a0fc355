// Ring masks: rings taken from the outside in, the bullseye scan's exact reach, ties, the
// clean-up's largest-region rule, and masks that hold the rings' own pixels.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "calibration/color_processing.h"
#include "calibration/mask_processing.h"
#include "stage_test_support.h"

namespace {

using mask_processing::MaskBundle;
using mask_processing::MaskParams;

// Checks processMask and preprocessMask on synthetic pictures whose right answer is known to the
// pixel. The helpers paint annuli around one centre on black and read single mask pixels back; the
// tests compare the returned masks with the same annuli, hand-placed pixels or drawn rectangles.
// Boundaries such as the bullseye growing from 8 to 10 depend on the parameters shared here.
const MaskParams kDriverParams{1, 7, 3, 5};
const cv::Point kCentre(320, 240);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kGreen(0, 255, 0);

cv::Mat blackPicture() { return cv::Mat::zeros(480, 640, CV_8UC3); }

// Pixels whose distance from centre lies in [inner, outer].
cv::Mat annulusMask(const cv::Point& centre, double inner, double outer) {
  cv::Mat mask = cv::Mat::zeros(480, 640, CV_8UC1);
  for (int y = 0; y < mask.rows; ++y) {
    for (int x = 0; x < mask.cols; ++x) {
      const double d = std::hypot(x - centre.x, y - centre.y);
      // Both limits count as inside, so limits 0 and 8 include the centre and the pixel 8 to its
      // right. Pixel access is row first, hence (y, x).
      if (d >= inner && d <= outer) mask.at<unsigned char>(y, x) = 255;
    }
  }
  return mask;
}

void paint(cv::Mat& picture, const cv::Mat& mask, const cv::Scalar& colour) {
  picture.setTo(colour, mask);
}

// Takes x before y and swaps them for the row-first access. The caller must keep the point inside
// the mask.
bool setAt(const cv::Mat& mask, int x, int y) { return mask.at<unsigned char>(y, x) != 0; }

// Colour picture of a drawn board: doubles 150..165, trebles 90..100, outer bull 12..20 and a
// red bullseye of radius 8.
cv::Mat drawnBoard() {
  // The rings leave black gaps (8 to 12, 20 to 90, 100 to 150), so they stay separate regions and
  // the painting order does not matter.
  cv::Mat picture = blackPicture();
  paint(picture, annulusMask(kCentre, 150, 165), kGreen);
  paint(picture, annulusMask(kCentre, 90, 100), kRed);
  paint(picture, annulusMask(kCentre, 12, 20), kGreen);
  paint(picture, annulusMask(kCentre, 0, 8), kRed);
  return picture;
}

TEST(MaskProcessing_ProcessMask, RingsComeFromTheOutsideIn) {
  const MaskBundle bundle =
      mask_processing::processMask(drawnBoard(), kCentre, 0, false, kDriverParams);
  EXPECT_TRUE(bundle.valid);
  // Sampled on the horizontal line through the centre, radius given as x - 320.
  EXPECT_TRUE(setAt(bundle.doublesMask, 320 + 157, 240));
  EXPECT_FALSE(setAt(bundle.doublesMask, 320 + 95, 240));
  EXPECT_TRUE(setAt(bundle.triplesMask, 320 + 95, 240));
  EXPECT_FALSE(setAt(bundle.triplesMask, 320 + 157, 240));
  EXPECT_FALSE(setAt(bundle.triplesMask, 320 + 16, 240));
  EXPECT_TRUE(setAt(bundle.outerBullMask, 320 + 16, 240));
  EXPECT_FALSE(setAt(bundle.outerBullMask, 320 + 95, 240));
  // The bullseye grows by the 5 x 5 dilation: radius 8 becomes 10.
  EXPECT_TRUE(setAt(bundle.bullMask, 320, 240));
  EXPECT_TRUE(setAt(bundle.bullMask, 320 + 10, 240));
  EXPECT_FALSE(setAt(bundle.bullMask, 320 + 11, 240));
  EXPECT_EQ(cv::countNonZero(bundle.fullMask & bundle.bullMask), 0);
}

TEST(MaskProcessing_ProcessMask, RingMasksHoldExactlyTheRingsOwnPixels) {
  // The clean-up grows each region by two pixels so the next subtraction removes the ring's
  // border; fitted to the grown region, every boundary would move outwards by two pixels.
  const MaskBundle bundle =
      mask_processing::processMask(drawnBoard(), kCentre, 0, false, kDriverParams);
  // Exclusive or leaves the pixels where the masks differ, so a zero count means equality to the
  // pixel. Both masks must use 255 for set.
  EXPECT_EQ(cv::countNonZero(bundle.doublesMask ^ annulusMask(kCentre, 150, 165)), 0);
  EXPECT_EQ(cv::countNonZero(bundle.triplesMask ^ annulusMask(kCentre, 90, 100)), 0);
  // Subtracts the returned bullseye mask, not the drawn disc, because dilation has widened it:
  // pixels it claims are not demanded of the outer bull.
  const cv::Mat outerBullOutsideBullseye = annulusMask(kCentre, 12, 20) & ~bundle.bullMask;
  EXPECT_EQ(cv::countNonZero(bundle.outerBullMask ^ outerBullOutsideBullseye), 0);
}

TEST(MaskProcessing_ProcessMask, OneRegionLeavesTheInnerRingsClear) {
  cv::Mat picture = blackPicture();
  paint(picture, annulusMask(kCentre, 150, 165), kGreen);
  const MaskBundle bundle = mask_processing::processMask(picture, kCentre, 0, false, kDriverParams);
  EXPECT_GT(cv::countNonZero(bundle.doublesMask), 0);
  EXPECT_EQ(cv::countNonZero(bundle.triplesMask), 0);
  EXPECT_EQ(cv::countNonZero(bundle.outerBullMask), 0);
  EXPECT_EQ(cv::countNonZero(bundle.bullMask), 0);
}

TEST(MaskProcessing_ProcessMask, NoColourGivesClearMasksButAValidBundle) {
  const MaskBundle bundle =
      mask_processing::processMask(blackPicture(), kCentre, 0, false, kDriverParams);
  EXPECT_TRUE(bundle.valid);
  for (const cv::Mat* mask : {&bundle.fullMask, &bundle.doublesMask, &bundle.triplesMask,
                              &bundle.outerBullMask, &bundle.bullMask}) {
    // Checked first and fatally, because an unallocated mask would hold no set pixels either and
    // could pass for a clear one. cv::Size is width, then height.
    ASSERT_EQ(mask->size(), cv::Size(640, 480));
    EXPECT_EQ(cv::countNonZero(*mask), 0);
  }
}

// Single pixels placed around the bull centre; r = min(640, 480) / 15 = 32.
struct BullseyePixel {
  const char* what;
  cv::Point offset;
  cv::Vec3b colour;
  bool entersBullMask;
};

class MaskProcessing_BullseyeScan : public ::testing::TestWithParam<BullseyePixel> {};

TEST_P(MaskProcessing_BullseyeScan, OnlyPureRedInsideTheScanEnters) {
  cv::Mat picture = blackPicture();
  const cv::Point p = kCentre + GetParam().offset;
  picture.at<cv::Vec3b>(p) = GetParam().colour;
  const MaskBundle bundle = mask_processing::processMask(picture, kCentre, 0, false, kDriverParams);
  EXPECT_EQ(setAt(bundle.bullMask, p.x, p.y), GetParam().entersBullMask);
  // Looks at the whole mask: a refused pixel must leave nothing anywhere, which the probe at p
  // alone would not show.
  EXPECT_EQ(cv::countNonZero(bundle.bullMask) > 0, GetParam().entersBullMask);
}

const cv::Vec3b kPureRed(0, 0, 255);

// The scan is half-open: offset -32 is reached and +32 is not, although both lie at distance r.
// Being inside the scanned square is not enough, since (-31, -31) is about 43.8 from the centre.
// Colour must match exactly: one unit of green keeps a pixel out.
INSTANTIATE_TEST_SUITE_P(
    Pixels, MaskProcessing_BullseyeScan,
    ::testing::Values(BullseyePixel{"red at distance r on the near edge", {-32, 0}, kPureRed, true},
                      BullseyePixel{"red at distance r on the far edge", {32, 0}, kPureRed, false},
                      BullseyePixel{"red at distance r below, far edge", {0, 32}, kPureRed, false},
                      BullseyePixel{"red at distance r above", {0, -32}, kPureRed, true},
                      BullseyePixel{"red in the scan corner beyond r", {-31, -31}, kPureRed, false},
                      BullseyePixel{"red well inside", {10, -5}, kPureRed, true},
                      BullseyePixel{"almost pure red", {10, -5}, cv::Vec3b(0, 1, 255), false},
                      BullseyePixel{"grey", {3, 3}, color_processing::kGreyPixel, false},
                      BullseyePixel{"green", {3, 3}, color_processing::kGreenPixel, false}),
    [](const ::testing::TestParamInfo<BullseyePixel>& info) {
      return stage_test::testName(info.param.what);
    });

// With the centre at (0, 0) the scan would start at -32 on both axes; it has to be cut to the
// picture and still reach the pixel at x = 3, y = 2.
TEST(MaskProcessing_ProcessMask, BullCentreNearThePictureEdgeIsClipped) {
  cv::Mat picture = blackPicture();
  picture.at<cv::Vec3b>(2, 3) = kPureRed;
  const MaskBundle bundle =
      mask_processing::processMask(picture, cv::Point(0, 0), 0, false, kDriverParams);
  EXPECT_TRUE(setAt(bundle.bullMask, 3, 2));
}

TEST(MaskProcessing_PreprocessMask, KeepsTheLargestRegionAndLeavesTheInputAlone) {
  cv::Mat mask = cv::Mat::zeros(200, 300, CV_8UC1);
  cv::rectangle(mask, cv::Rect(20, 20, 40, 40), cv::Scalar(255), -1);
  cv::rectangle(mask, cv::Rect(150, 100, 60, 60), cv::Scalar(255), -1);
  // A plain cv::Mat copy shares its pixels, so it takes a clone to show whether the input was
  // written to.
  const cv::Mat before = mask.clone();
  const cv::Mat region = mask_processing::preprocessMask(mask, kDriverParams);
  EXPECT_EQ(cv::norm(mask, before, cv::NORM_INF), 0.0);
  EXPECT_TRUE(setAt(region, 180, 130));
  EXPECT_FALSE(setAt(region, 40, 40));
  EXPECT_TRUE(setAt(region, 150 - 2, 130));  // grown by the 5 x 5 dilation
  // The square's left column is 150; two pixels of growth reach 148, and 147 must stay clear.
  EXPECT_FALSE(setAt(region, 150 - 3, 130));
}

TEST(MaskProcessing_PreprocessMask, EqualRegionsGoToTheOneFoundFirst) {
  cv::Mat mask = cv::Mat::zeros(200, 300, CV_8UC1);
  cv::rectangle(mask, cv::Rect(200, 20, 40, 40), cv::Scalar(255), -1);  // first in row order
  // Same 40 x 40 area, but lower and further left: row order meets the square at y = 20 first,
  // while choosing by x would pick this one.
  cv::rectangle(mask, cv::Rect(20, 120, 40, 40), cv::Scalar(255), -1);
  const cv::Mat region = mask_processing::preprocessMask(mask, kDriverParams);
  EXPECT_TRUE(setAt(region, 220, 40));
  EXPECT_FALSE(setAt(region, 40, 140));
}

TEST(MaskProcessing_PreprocessMask, EmptyMaskStaysClear) {
  const cv::Mat region =
      mask_processing::preprocessMask(cv::Mat::zeros(50, 60, CV_8UC1), kDriverParams);
  EXPECT_EQ(region.size(), cv::Size(60, 50));
  EXPECT_EQ(cv::countNonZero(region), 0);
}

TEST(MaskProcessing_ProcessMask, DebugPicturesOnlyWithTheFlag) {
  stage_test::ScratchDirectory scratch;
  // The call without the flag has to come first: its check is that the folder does not exist, and
  // the second call creates it.
  mask_processing::processMask(drawnBoard(), kCentre, 1, false, kDriverParams);
  EXPECT_FALSE(stage_test::fileExists("debug_frames"));
  mask_processing::processMask(drawnBoard(), kCentre, 1, true, kDriverParams);
  for (const char* name : {"full_mask_1.jpg", "doubles_mask_1.jpg", "triples_mask_1.jpg",
                           "outer_bull_mask_1.jpg", "bull_mask_1.jpg", "mask_grid_1.jpg"}) {
    EXPECT_TRUE(stage_test::fileExists(std::string("debug_frames/mask_processing/") + name))
        << name;
  }
}

}  // namespace
