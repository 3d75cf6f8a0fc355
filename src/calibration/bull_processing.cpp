// Bull detection over the contours of the colour picture's board regions.
#include "calibration/bull_processing.h"

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/debug_folder.h"
#include "common/logging.h"

namespace bull_processing {

namespace {

constexpr double kMinArea = 200.0;       // smaller regions are noise, px²
constexpr double kMinCircularity = 0.3;  // thin rings and streaks are never the bull
const char* const kStage = "bull_processing";

using Contour = std::vector<cv::Point>;

struct Candidate {
  double area = 0.0;
  double circularity = 0.0;
  cv::Point centre;
  bool inner = false;  // has a child contour
  bool outer = false;  // has no parent
  double score = 0.0;
};

std::string cyanInt(long long value) { return CYAN(std::to_string(value)); }

// The first four characters of the six-decimal text, e.g. 0.873412 -> "0.87".
std::string shortDecimal(double value) { return std::to_string(value).substr(0, 4); }

// Centroid of the region. Seen at an angle the bull is an ellipse, and the smallest enclosing
// circle of an ellipse is pinned only by the two ends of its long axis, so its centre follows
// whatever pixel happens to stick out there; the centroid weighs the whole outline.
cv::Point regionCentre(const Contour& contour) {
  const cv::Moments moments = cv::moments(contour);
  if (moments.m00 == 0.0) return contour.front();
  return cv::Point(cvRound(moments.m10 / moments.m00), cvRound(moments.m01 / moments.m00));
}

Candidate describe(const Contour& contour, const cv::Vec4i& links) {
  Candidate candidate;
  candidate.area = cv::contourArea(contour);
  const double perimeter = cv::arcLength(contour, true);
  candidate.circularity =
      perimeter == 0.0 ? 0.0 : 4.0 * CV_PI * candidate.area / (perimeter * perimeter);
  candidate.centre = regionCentre(contour);
  candidate.inner = links[2] >= 0;
  candidate.outer = links[3] < 0;
  candidate.score = bullScore(candidate.area, candidate.circularity);
  return candidate;
}

void logCandidate(size_t index, const Candidate& c) {
  LOG_DEBUG("Contour " + cyanInt(static_cast<long long>(index)) +
            ": area=" + cyanInt(static_cast<long long>(c.area)) +
            ", circ=" + CYAN(shortDecimal(c.circularity)) + ", center=(" + cyanInt(c.centre.x) +
            "," + cyanInt(c.centre.y) + ")" + ", inner=" + cyanInt(c.inner ? 1 : 0) +
            ", outer=" + cyanInt(c.outer ? 1 : 0) + ", score=" + CYAN(shortDecimal(c.score)));
}

cv::Mat boardBinary(const cv::Mat& blurred) {
  cv::Mat grey;
  cv::cvtColor(blurred, grey, cv::COLOR_BGR2GRAY);
  cv::Mat binary;
  cv::threshold(grey, binary, 1, 255, cv::THRESH_BINARY);
  return binary;
}

void writeInputPictures(const cv::Mat& blurred, const cv::Mat& binary, int cameraIndex) {
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "blurred_frame_", cameraIndex, blurred);
  debug_folder::writeStagePicture(kStage, "binary_mask_", cameraIndex, binary);
}

struct Label {
  const char* text;
  cv::Scalar colour;
};

Label labelOf(size_t index, int bestIndex, const cv::Vec4i& links) {
  if (static_cast<int>(index) == bestIndex) return {"BEST", cv::Scalar(255, 255, 0)};
  if (links[2] >= 0) return {"INNER", cv::Scalar(0, 255, 255)};
  if (links[3] < 0) return {"OUTER", cv::Scalar(255, 0, 255)};
  return {"POOR", cv::Scalar(255, 255, 255)};
}

void drawOutlinedText(cv::Mat& picture, const std::string& text, cv::Point origin, double scale) {
  cv::putText(picture, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), 4);
  cv::putText(picture, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255), 2);
}

void drawLegendLine(cv::Mat& picture, const std::string& text, const Label& label, int y) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline);
  const cv::Rect box(8, y - size.height - 4, size.width + 6, size.height + baseline + 6);
  cv::rectangle(picture, box, label.colour * 0.3, -1);
  cv::putText(picture, text, cv::Point(11, y), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar(255, 255, 255), 1);
}

void writeContourPicture(const cv::Mat& colorFrame, const std::vector<Contour>& contours,
                         const std::vector<cv::Vec4i>& hierarchy, int bestIndex,
                         const cv::Point& best, int cameraIndex) {
  cv::Mat picture;
  colorFrame.convertTo(picture, -1, 0.2);
  int number = 0;
  for (size_t i = 0; i < contours.size(); ++i) {
    const double area = cv::contourArea(contours[i]);
    if (area < kMinArea) continue;
    const Candidate candidate = describe(contours[i], hierarchy[i]);
    const Label label = labelOf(i, bestIndex, hierarchy[i]);
    cv::drawContours(picture, contours, static_cast<int>(i), label.colour, 3);
    const cv::Point leftmost =
        *std::min_element(contours[i].begin(), contours[i].end(),
                          [](const cv::Point& a, const cv::Point& b) { return a.x < b.x; });
    drawOutlinedText(picture, std::to_string(number), leftmost + cv::Point(-15, 5), 0.7);
    drawLegendLine(picture,
                   "Contour " + std::to_string(number) +
                       ": A=" + std::to_string(static_cast<long long>(area)) +
                       " C=" + shortDecimal(candidate.circularity) + " (" + label.text + ")",
                   label, 30 + 25 * number);
    ++number;
  }
  cv::circle(picture, best, 4, cv::Scalar(255, 255, 255), -1);
  debug_folder::writeStagePicture(kStage, "bull_detection_", cameraIndex, picture);
}

}  // namespace

double bullScore(double area, double circularity) {
  return 0.8 * circularity + 0.2 * 1.0 / (area / 200.0 + 1.0);
}

cv::Point processBull(const cv::Mat& colorFrame, const cv::Point& frameCenter, int cameraIndex,
                      bool debug, const BullParams& /*params*/) {
  // 1. Board regions: blurred, greyed, anything brighter than 1.
  LOG_DEBUG("Bull detection camera " + cyanInt(cameraIndex) + " starting...");
  cv::Mat blurred;
  cv::GaussianBlur(colorFrame, blurred, cv::Size(7, 7), 2.0, 0, cv::BORDER_DEFAULT);
  const cv::Mat binary = boardBinary(blurred);
  if (debug) writeInputPictures(blurred, binary, cameraIndex);

  // 2. Contours with their nesting.
  std::vector<Contour> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(binary, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  LOG_DEBUG("Found " + cyanInt(static_cast<long long>(contours.size())) + " contours total");
  if (contours.empty()) {
    LOG_WARN("No contours found");
    return frameCenter;
  }

  // 3. The best-scoring round candidate; the first of equal scores wins.
  cv::Point best = frameCenter;
  double bestScore = 0.0;
  int bestIndex = -1;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (cv::contourArea(contours[i]) < kMinArea) continue;
    if (cv::arcLength(contours[i], true) == 0.0) continue;
    const Candidate candidate = describe(contours[i], hierarchy[i]);
    logCandidate(i, candidate);
    // A contour with another one nested inside is a ring or a ring's hole, never the bull;
    // seen steeply, a large ring hole can be as round as the small bull and outscore it.
    if (candidate.inner) continue;
    if (candidate.score > bestScore && candidate.circularity > kMinCircularity) {
      bestScore = candidate.score;
      best = candidate.centre;
      bestIndex = static_cast<int>(i);
    }
  }
  if (bestIndex == -1) {
    LOG_WARN("No good contours found, using frame center");
    best = frameCenter;
  }
  LOG_DEBUG("Bull detection complete - center=(" + cyanInt(best.x) + "," + cyanInt(best.y) +
            "), score=" + CYAN(std::to_string(bestScore)));

  // 4. Contour picture.
  if (debug) writeContourPicture(colorFrame, contours, hierarchy, bestIndex, best, cameraIndex);
  return best;
}

}  // namespace bull_processing
