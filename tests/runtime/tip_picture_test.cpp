// Tip picture: in debug mode the tip finder appends its picture of the search for the debug
// stream and writes it beside the board-state stage's pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "runtime/tip_finder.h"

namespace {

TEST(TipPicture_Debug, AppendsAndWritesTheTipPicture) {
  const cv::Size frameSize(320, 240);
  std::remove("debug_frames/dart_processing/tip_detection_cam_7.jpg");
  cv::Mat mask = cv::Mat::zeros(frameSize, CV_8UC1);
  mask(cv::Rect(100, 100, 40, 30)).setTo(255);
  std::vector<cv::Mat> pictures;
  tip_finder::detectTipAndCenter(mask, true, 7, pictures);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].size(), frameSize);
  EXPECT_EQ(pictures[0].type(), CV_8UC3);
  EXPECT_FALSE(cv::imread("debug_frames/dart_processing/tip_detection_cam_7.jpg").empty());
}

}  // namespace
