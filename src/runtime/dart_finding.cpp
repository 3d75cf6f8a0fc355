// Dart finding on still pictures: the cleaned difference of a registered picture split into
// darts by proximity and along barrels, and the board-state stage's tip search on each dart.
#include "runtime/dart_finding.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/debug_folder.h"
#include "common/logging.h"
#include "runtime/debug_pictures.h"
#include "runtime/light_matching.h"
#include "runtime/tip_finder.h"

namespace dart_finding {
namespace {

const char* const kStage = "dart_finding";

// Labels of the dilated mask: pieces whose gap is under `gap` px share a label.
int groupPieces(const cv::Mat& mask, double gap, cv::Mat& labels) {
  const int side = 2 * static_cast<int>(std::ceil(gap / 2.0)) + 1;
  cv::Mat joined;
  cv::dilate(mask, joined, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side)));
  return cv::connectedComponents(joined, labels, 8, CV_32S);
}

// Shape of one group of pieces: where it lies, which way it runs and how elongated it is.
struct GroupShape {
  cv::Point2d centre;
  cv::Point2d direction{1.0, 0.0};  // unit vector of the largest spread
  double elongation = 1.0;          // spread along over spread across the direction
  double area = 0.0;                // px
  bool valid = false;
};

GroupShape shapeOf(const cv::Mat& mask) {
  GroupShape shape;
  const cv::Moments m = cv::moments(mask, true);
  if (m.m00 < 2.0) return shape;
  shape.centre = cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
  shape.area = m.m00;
  const double xx = m.mu20 / m.m00, xy = m.mu11 / m.m00, yy = m.mu02 / m.m00;
  const double angle = 0.5 * std::atan2(2.0 * xy, xx - yy);
  shape.direction = cv::Point2d(std::cos(angle), std::sin(angle));
  const double mean = (xx + yy) / 2.0;
  const double spread = std::sqrt(std::max(0.0, (xx - yy) * (xx - yy) / 4.0 + xy * xy));
  shape.elongation = std::sqrt((mean + spread) / std::max(1e-9, mean - spread));
  shape.valid = true;
  return shape;
}

int rootOf(std::vector<int>& parent, int k) {
  while (parent[k] != k) k = parent[k] = parent[parent[k]];
  return k;
}

// A shaft in the board's own grey leaves a dart's flights apart from its barrel: a group lying
// on the line of an elongated group (a barrel) and within reach along it belongs to that dart.
// Specks below `minPart` px (unregistered wires, holes) join nothing.
void joinAlongBarrels(std::vector<cv::Mat>& groups, double radius, double minPart,
                      const FindingParams& params) {
  std::vector<GroupShape> shapes;
  for (const cv::Mat& group : groups) {
    shapes.push_back(shapeOf(group));
    if (shapes.back().area < minPart) shapes.back().valid = false;
  }
  std::vector<int> parent(groups.size());
  for (size_t k = 0; k < parent.size(); ++k) parent[k] = static_cast<int>(k);
  for (size_t b = 0; b < groups.size(); ++b) {
    if (!shapes[b].valid || shapes[b].elongation < params.barrelElongation) continue;
    for (size_t a = 0; a < groups.size(); ++a) {
      if (a == b || !shapes[a].valid) continue;
      const cv::Point2d d = shapes[a].centre - shapes[b].centre;
      const double along = std::abs(d.dot(shapes[b].direction));
      const double across = std::abs(d.cross(shapes[b].direction));
      if (across <= params.barrelLineReach * radius && along <= params.barrelReach * radius)
        parent[rootOf(parent, static_cast<int>(a))] = rootOf(parent, static_cast<int>(b));
    }
  }
  std::vector<cv::Mat> joined(groups.size());
  for (size_t k = 0; k < groups.size(); ++k) {
    cv::Mat& target = joined[rootOf(parent, static_cast<int>(k))];
    target = target.empty() ? groups[k].clone() : (target | groups[k]);
  }
  groups.clear();
  for (cv::Mat& group : joined)
    if (!group.empty()) groups.push_back(group);
}

cv::Point2f centroidOf(const cv::Mat& mask) {
  const cv::Moments m = cv::moments(mask, true);
  return cv::Point2f(static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00));
}

double boardRadius(const cv::RotatedRect& outerDouble) {
  return (outerDouble.size.width + outerDouble.size.height) / 4.0;
}

FoundDart searchTip(const cv::Mat& dartMask, const cv::Mat& difference, const cv::Mat& residue,
                    int index, bool debug) {
  FoundDart dart;
  dart.mask = dartMask;
  std::vector<cv::Mat> tipPictures;
  const auto found =
      tip_finder::detectTipAndCenter(dartMask, debug, index, tipPictures, difference, residue,
                                     true);
  dart.tipFound = cv::norm(found.first) > 0.0;
  if (dart.tipFound) {
    dart.tip = found.first;
    dart.center = found.second;
  } else {
    dart.center = centroidOf(dartMask);
  }
  return dart;
}

// Barrels and shafts in the board's own greys change the picture less than flights do; below
// the judgement's threshold but above weakShare of it they still belong to the dart their
// strong piece touches (hysteresis), so the dart keeps its axis and its thin end.
cv::Mat weakPartsJoined(const cv::Mat& difference, const FindingParams& params) {
  const cv::Mat strong = dart_processing::cleanedMask(difference, params.dart);
  dart_processing::DartParams weakParams = params.dart;
  weakParams.diffThreshold *= params.weakShare;
  const cv::Mat weak = dart_processing::cleanedMask(difference, weakParams) | strong;
  cv::Mat labels;
  const int count = cv::connectedComponents(weak, labels, 8, CV_32S);
  std::vector<uchar> touched(count, 0);
  for (int y = 0; y < labels.rows; ++y)
    for (int x = 0; x < labels.cols; ++x)
      if (strong.at<uchar>(y, x)) touched[labels.at<int>(y, x)] = 255;
  touched[0] = 0;
  cv::Mat joined(labels.size(), CV_8UC1);
  for (int y = 0; y < labels.rows; ++y)
    for (int x = 0; x < labels.cols; ++x) joined.at<uchar>(y, x) = touched[labels.at<int>(y, x)];
  return joined;
}

// The picture and its difference (brightened) around a tip, enlarged, to judge the tip by eye.
void writeTipCloseUp(const cv::Mat& aligned, const cv::Mat& difference, cv::Point2f tip,
                     size_t number) {
  const int half = 40;  // px of the picture on each side of the tip
  const double zoom = 5.0;
  const cv::Rect box = cv::Rect(cvRound(tip.x) - half, cvRound(tip.y) - half, 2 * half, 2 * half) &
                       cv::Rect(0, 0, aligned.cols, aligned.rows);
  if (box.empty()) return;
  cv::Mat picture, changed, both;
  cv::resize(aligned(box), picture, cv::Size(), zoom, zoom, cv::INTER_NEAREST);
  cv::resize(difference(box) * 4, changed, cv::Size(), zoom, zoom, cv::INTER_NEAREST);
  cv::hconcat(picture, changed, both);
  debug_pictures::writePicture(kStage, "tip_" + std::to_string(number) + ".png", both);
}

}  // namespace

cv::Mat boardRegion(const cv::Size& size, const cv::RotatedRect& outerDouble,
                    const FindingParams& params) {
  cv::Mat region = cv::Mat::zeros(size, CV_8UC1);
  cv::RotatedRect grown = outerDouble;
  grown.size.width *= static_cast<float>(params.regionScale);
  grown.size.height *= static_cast<float>(params.regionScale);
  cv::ellipse(region, grown, cv::Scalar(255), cv::FILLED);
  return region;
}

std::vector<FoundDart> findDarts(const cv::Mat& reference, const cv::Mat& aligned,
                                 const cv::Mat& region, const cv::RotatedRect& outerDouble,
                                 const FindingParams& params, bool debug,
                                 std::vector<SmallChange>* smallChanges) {
  cv::Mat difference = view_registration::toleratedDifference(reference, aligned, params.tolerance,
                                                              params.dart.light);
  difference.setTo(0, region == 0);
  const cv::Mat mask = weakPartsJoined(difference, params);
  const cv::Mat residue = view_registration::misalignmentResidue(reference);
  if (debug) {
    debug_folder::makeStageDirectory(kStage);
    debug_pictures::writePicture(kStage, "difference.png", difference);
    debug_pictures::writePicture(kStage, "mask.png", mask);
  }
  const double radius = boardRadius(outerDouble);
  const double minArea = params.minDartArea * CV_PI * radius * radius;
  cv::Mat labels;
  const int count = groupPieces(mask, params.groupingGap * radius, labels);
  std::vector<cv::Mat> groups;
  for (int label = 1; label < count; ++label) groups.push_back(mask & (labels == label));
  joinAlongBarrels(groups, radius, params.minPartShare * minArea, params);
  std::vector<FoundDart> darts;
  for (const cv::Mat& dartMask : groups) {
    const int area = cv::countNonZero(dartMask);
    if (area < minArea) {
      if (smallChanges && area >= params.minPartShare * minArea)
        smallChanges->push_back({centroidOf(dartMask), area / minArea});
      continue;
    }
    darts.push_back(
        searchTip(dartMask, difference, residue, static_cast<int>(darts.size()), debug));
    if (debug && darts.back().tipFound)
      writeTipCloseUp(aligned, difference, darts.back().tip, darts.size());
  }
  std::stable_sort(darts.begin(), darts.end(), [](const FoundDart& a, const FoundDart& b) {
    return cv::countNonZero(a.mask) > cv::countNonZero(b.mask);
  });
  return darts;
}

}  // namespace dart_finding
