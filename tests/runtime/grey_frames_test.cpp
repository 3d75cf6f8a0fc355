// Small copies by area means: the same pixels as OpenCV's area resize, whether the picture
// divides into whole blocks (the fast sums) or not (left to the resize).
#include <gtest/gtest.h>

#include <ostream>

#include <opencv2/imgproc.hpp>

#include "runtime/grey_frames.h"

namespace {

struct Shrink {
  cv::Size picture;
  cv::Size small;
};

std::ostream& operator<<(std::ostream& out, const Shrink& shrink) {
  return out << shrink.picture << " to " << shrink.small;
}

class GreyFrames_AreaMeans : public ::testing::TestWithParam<Shrink> {};

TEST_P(GreyFrames_AreaMeans, AreTheAreaResizeToTheBit) {
  const Shrink& shrink = GetParam();
  cv::Mat picture(shrink.picture, CV_8UC1);
  cv::RNG(7).fill(picture, cv::RNG::UNIFORM, 0, 256);
  cv::Mat resized;
  cv::resize(picture, resized, shrink.small, 0, 0, cv::INTER_AREA);
  const cv::Mat means = grey_frames::areaMeans(picture, shrink.small);
  ASSERT_EQ(means.size(), shrink.small);
  EXPECT_EQ(cv::norm(means, resized, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GreyFrames_AreaMeans,
    ::testing::Values(Shrink{{1280, 720}, {160, 90}},   // blocks of 8, the light fit's samples
                      Shrink{{1280, 720}, {320, 180}},  // blocks of 4
                      Shrink{{960, 540}, {120, 67}},    // rows that do not divide
                      Shrink{{12, 600}, {3, 2}}));      // blocks too tall for 16-bit sums

}  // namespace
