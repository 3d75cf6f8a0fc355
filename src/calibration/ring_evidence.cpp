// Colour evidence of the board finder, taken apart from the fit that uses it.
#include "calibration/ring_evidence.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/color_processing.h"

namespace ring_evidence {

namespace {

// Both bounds are inclusive. One range cannot run across the end of the hue scale, so red, which
// lies on both sides of it, takes two calls in ringColours.
cv::Mat hueRange(const cv::Mat& hsv, const color_processing::HsvBound& lo,
                 const color_processing::HsvBound& hi) {
  cv::Mat mask;
  cv::inRange(hsv, cv::Scalar(lo.hue, lo.saturation, lo.value),
              cv::Scalar(hi.hue, hi.saturation, hi.value), mask);
  return mask;
}

// Light against dark among the uncoloured pixels, split where the picture's own brightness
// histogram splits (webcams blow creams out and lift blacks to grey, so no fixed level holds).
cv::Mat lightness(const cv::Mat& value, const cv::Mat& neutral) {
  std::vector<uchar> values;
  values.reserve(static_cast<size_t>(value.total()));
  // Every second row and column is enough for a histogram: a 640 x 480 picture gives at most
  // 76,800 samples instead of 307,200.
  for (int y = 0; y < value.rows; y += 2) {
    for (int x = 0; x < value.cols; x += 2) {
      if (neutral.at<uchar>(y, x)) values.push_back(value.at<uchar>(y, x));
    }
  }
  double split = 128.0;
  if (!values.empty()) {
    // Wraps the samples without copying them, so values must outlive row. The threshold picture is
    // discarded; only the level Otsu's method returns is used.
    cv::Mat row(1, static_cast<int>(values.size()), CV_8U, values.data());
    cv::Mat ignored;
    split = cv::threshold(row, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  }
  cv::Mat light;
  // A soft ramp instead of a hard cut: 0 at split - 30, 0.5 at split, 1 at split + 30. With a
  // split of 100, a value of 85 gives 0.25. The clamps below keep the share within 0 to 1.
  value.convertTo(light, CV_32F, 1.0 / 60.0, -(split - 30.0) / 60.0);
  cv::max(light, 0.0, light);
  cv::min(light, 1.0, light);
  return light;
}

}  // namespace

cv::Mat whiteBalanced(const cv::Mat& frame, const board_finder::FinderParams& params) {
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const int histSize = 256;
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat hist;
  cv::calcHist(&grey, 1, nullptr, cv::Mat(), hist, 1, &histSize, ranges);
  const double wanted = params.whiteShare * static_cast<double>(grey.total());
  double counted = 0.0;
  int level = histSize - 1;
  // Adds up bins from the brightest down until the wanted share is reached. The decrement also
  // runs after the last added bin, so `grey > level` picks exactly the counted pixels: if bins 255
  // and 254 suffice, level ends at 253.
  for (; level > 0 && counted < wanted; --level) counted += hist.at<float>(level);
  const cv::Scalar white = cv::mean(frame, grey > level);
  const double target = (white[0] + white[1] + white[2]) / 3.0;
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  for (int c = 0; c < 3; ++c) {
    // Pulls each channel's bright mean to their common average: means of 180, 200 and 220 give
    // gains of about 1.11, 1 and 0.91. A zero mean, as when no pixel was picked, leaves the
    // channel unscaled.
    const double gain = white[c] > 0 ? target / white[c] : 1.0;
    channels[c].convertTo(channels[c], CV_8U,
                          std::clamp(gain, 1.0 / params.maxWhiteGain, params.maxWhiteGain));
  }
  cv::Mat balanced;
  cv::merge(channels, balanced);
  return balanced;
}

RingColours ringColours(const cv::Mat& frame, int minChroma) {
  const color_processing::ColorParams c;
  cv::Mat hsv;
  cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  const cv::Mat chroma = cv::max(cv::max(channels[0], channels[1]), channels[2]) -
                         cv::min(cv::min(channels[0], channels[1]), channels[2]);
  // A dark pixel of (10, 14, 20) has a saturation of about 128 but a chroma of only 10, so a
  // minChroma above 10 rejects it.
  const cv::Mat vivid = chroma >= minChroma;
  RingColours colours;
  colours.red =
      (hueRange(hsv, c.redLower1, c.redUpper1) | hueRange(hsv, c.redLower2, c.redUpper2)) & vivid;
  // Removing red keeps the two masks disjoint, which colourEvidence needs for its shares to add up
  // to 1.
  colours.green = hueRange(hsv, c.greenLower, c.greenUpper) & vivid & ~colours.red;
  cv::split(hsv, channels);
  colours.value = channels[2];
  return colours;
}

Evidence colourEvidence(const RingColours& colours) {
  const cv::Mat neutral = ~(colours.red | colours.green);
  const cv::Mat light = lightness(colours.value, neutral);
  Evidence evidence;
  colours.red.convertTo(evidence.maps[kRed], CV_32F, 1.0 / 255.0);
  colours.green.convertTo(evidence.maps[kGreen], CV_32F, 1.0 / 255.0);
  cv::Mat neutralShare;
  neutral.convertTo(neutralShare, CV_32F, 1.0 / 255.0);
  evidence.maps[kLight] = neutralShare.mul(light);
  // Dark is what light leaves of the neutral share, so a neutral pixel with light 0.25 gets dark
  // 0.75, and a red or green one gets 0 for both.
  evidence.maps[kDark] = neutralShare - evidence.maps[kLight];
  return evidence;
}

Evidence blurred(const Evidence& evidence, double sigma) {
  Evidence result;
  for (size_t i = 0; i < evidence.maps.size(); ++i) {
    // The empty size lets OpenCV derive the kernel from sigma, which must therefore be positive.
    cv::GaussianBlur(evidence.maps[i], result.maps[i], cv::Size(), sigma);
  }
  return result;
}

}  // namespace ring_evidence
