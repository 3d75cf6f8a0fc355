// Region of interest: the elliptical window's exact size and place, what passes and what turns
// black, and that the result is a picture of its own.
#include <gtest/gtest.h>

#include "calibration/roi_processing.h"
#include "stage_test_support.h"

namespace {

// Expected value of a pixel outside the window. It can serve as the mark of a removed pixel
// because patternFrame never produces it; each test runs processROI on such a frame and compares
// single pixels either with their source or with this value, mostly close to the window's edge.
const cv::Vec3b kBlack(0, 0, 0);

// Every pixel non-black and different from its neighbours' so a kept pixel is recognisable.
cv::Mat patternFrame(int width, int height) {
  // cv::Mat takes rows before columns, hence height first, and at(y, x) below follows the same
  // order.
  cv::Mat frame(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    // The 1 added after the remainder keeps both values within 1 to 200, which fits a byte and is
    // never 0. Pixel (640, 360) becomes (41, 161, 77). The pattern repeats every 200 pixels, so a
    // shift by exactly that much would not show.
    for (int x = 0; x < width; ++x)
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(1 + x % 200, 1 + y % 200, 77);
  }
  return frame;
}

struct PixelCase {
  // Becomes the test's name with every character other than a letter or digit turned into an
  // underscore, so descriptions must still differ after that: "top of window" and "top_of_window"
  // would clash.
  const char* what;
  // A negative x selects the picture's centre whatever y holds, while a negative y alone is a real
  // position. With {100, -1} the window reaches down to row -1 + 316 = 315, so row 310 is kept and
  // row 320 is black.
  cv::Point center;  // ROIParams::center
  cv::Point pixel;
  bool kept;
};

class RoiProcessing_WindowPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(RoiProcessing_WindowPixels, KeptInsideBlackOutside) {
  const cv::Mat frame = patternFrame(1280, 720);
  roi_processing::ROIParams params;
  params.center = GetParam().center;
  // Only the centre is set; the expected pixels rest on the default size factors and on this frame
  // size, so changing either means working out the cases again.
  const cv::Mat result = roi_processing::processROI(frame, false, 0, params);
  const cv::Point p = GetParam().pixel;
  // The edge pixel itself belongs to the window: column 640 + 486 = 1126 is kept and 1127 is
  // black, row 360 - 316 = 44 is kept and 43 is black.
  if (GetParam().kept) {
    EXPECT_EQ(result.at<cv::Vec3b>(p), frame.at<cv::Vec3b>(p));
  } else {
    EXPECT_EQ(result.at<cv::Vec3b>(p), kBlack);
  }
}

// Defaults on 1280 x 720: centre (640, 360), W = trunc(1280 x 0.8 x 0.95) = 972 and
// H = trunc(720 x 0.8 x 1.1) = 633, so the semi-axes are 486 and 316.
INSTANTIATE_TEST_SUITE_P(
    Defaults1280x720, RoiProcessing_WindowPixels,
    ::testing::Values(PixelCase{"centre", {-1, -1}, {640, 360}, true},
                      PixelCase{"300 up", {-1, -1}, {640, 60}, true},
                      PixelCase{"300 down", {-1, -1}, {640, 660}, true},
                      PixelCase{"470 left", {-1, -1}, {170, 360}, true},
                      PixelCase{"470 right", {-1, -1}, {1110, 360}, true},
                      PixelCase{"top of window", {-1, -1}, {640, 44}, true},
                      PixelCase{"above window", {-1, -1}, {640, 43}, false},
                      PixelCase{"right end of window", {-1, -1}, {1126, 360}, true},
                      PixelCase{"right of window", {-1, -1}, {1127, 360}, false},
                      PixelCase{"320 up", {-1, -1}, {640, 40}, false},
                      PixelCase{"top left corner", {-1, -1}, {0, 0}, false},
                      PixelCase{"top right corner", {-1, -1}, {1279, 0}, false},
                      PixelCase{"bottom left corner", {-1, -1}, {0, 719}, false},
                      PixelCase{"bottom right corner", {-1, -1}, {1279, 719}, false},
                      PixelCase{"own centre above the picture", {100, -1}, {100, 0}, true},
                      PixelCase{"own centre, 310 down", {100, -1}, {100, 310}, true},
                      PixelCase{"own centre, below its window", {100, -1}, {100, 320}, false},
                      PixelCase{"own centre, picture centre", {100, -1}, {640, 360}, false},
                      PixelCase{"negative x alone picks the centre", {-1, 50}, {640, 660}, true},
                      PixelCase{"negative x alone, top row", {-1, 50}, {640, 40}, false}),
    [](const ::testing::TestParamInfo<PixelCase>& info) {
      return stage_test::testName(info.param.what);
    });

TEST(RoiProcessing_ProcessROI, OnePixelWideFrameKeepsOnlyAVerticalLine) {
  const cv::Mat frame = patternFrame(1, 720);
  const cv::Mat result = roi_processing::processROI(frame, false, 0, roi_processing::ROIParams());
  // Fatal on purpose: the reads below would fall outside a result of another size.
  ASSERT_EQ(result.size(), frame.size());
  // W = 0, H = 633: the degenerate window covers rows 44 to 676 of the only column.
  EXPECT_EQ(result.at<cv::Vec3b>(360, 0), frame.at<cv::Vec3b>(360, 0));
  EXPECT_EQ(result.at<cv::Vec3b>(60, 0), frame.at<cv::Vec3b>(60, 0));
  EXPECT_EQ(result.at<cv::Vec3b>(40, 0), kBlack);
  EXPECT_EQ(result.at<cv::Vec3b>(700, 0), kBlack);
}

TEST(RoiProcessing_ProcessROI, SizeMultiplierScalesBothAxesAfterTruncation) {
  roi_processing::ROIParams params;
  params.sizeMultiplier = 0.5f;  // W = trunc(972 x 0.5) = 486, H = trunc(633 x 0.5) = 316
  const cv::Mat frame = patternFrame(1280, 720);
  const cv::Mat result = roi_processing::processROI(frame, false, 0, params);
  // Half of 486 is 243, so column 883 is the last one kept; half of 316 is 158, so row 202 is the
  // first one kept. The next pixel outwards must be black in both directions.
  EXPECT_EQ(result.at<cv::Vec3b>(360, 640 + 243), frame.at<cv::Vec3b>(360, 640 + 243));
  EXPECT_EQ(result.at<cv::Vec3b>(360, 640 + 244), kBlack);
  EXPECT_EQ(result.at<cv::Vec3b>(360 - 158, 640), frame.at<cv::Vec3b>(360 - 158, 640));
  EXPECT_EQ(result.at<cv::Vec3b>(360 - 159, 640), kBlack);
}

TEST(RoiProcessing_ProcessROI, ResultIsAPictureOfItsOwn) {
  const cv::Mat frame = patternFrame(320, 240);
  // A plain cv::Mat copy would share its pixels with frame and change along with it, so the
  // comparison needs a clone.
  const cv::Mat before = frame.clone();
  cv::Mat result = roi_processing::processROI(frame, false, 0, roi_processing::ROIParams());
  EXPECT_EQ(result.type(), CV_8UC3);
  // Overwrites every pixel of the result. If it shared memory with the input, frame would change
  // too, since a const cv::Mat does not protect the data it points to.
  result.setTo(cv::Scalar(9, 9, 9));
  // NORM_INF is the largest difference of any single channel value, so 0 means the two pictures
  // are identical.
  EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0);
}

TEST(RoiProcessing_ProcessROI, DebugPictureOnlyWithTheFlag) {
  // Must exist before the first processROI call, because the debug path is relative to the working
  // directory. It also guarantees that no debug_frames folder from elsewhere is found.
  stage_test::ScratchDirectory scratch;
  const cv::Mat frame = patternFrame(320, 240);
  // The run without the flag comes first; after the other one the folder would already be there.
  // The camera index 2 returns in the file name checked at the end.
  roi_processing::processROI(frame, false, 2, roi_processing::ROIParams());
  EXPECT_FALSE(stage_test::fileExists("debug_frames"));
  roi_processing::processROI(frame, true, 2, roi_processing::ROIParams());
  EXPECT_TRUE(stage_test::fileExists("debug_frames/roi_processing/roi_frame_2.jpg"));
}

}  // namespace
