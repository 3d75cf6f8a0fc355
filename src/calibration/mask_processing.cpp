// Ring masks by repeated largest-region extraction from the colour picture.
#include "calibration/mask_processing.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "calibration/color_processing.h"
#include "calibration/math_utils.h"
#include "common/debug_folder.h"

namespace mask_processing {

namespace {

const char* const kStage = "mask_processing";
constexpr int kBullseyeDilateKernel = 5;  // grows the bullseye over its anti-aliased rim, px

// Largest component as a fresh mask; ties go to the lowest label.
cv::Mat largestRegion(const cv::Mat& mask) {
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  if (count <= 1) return mask;
  int best = 1;
  for (int i = 2; i < count; ++i) {
    if (stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) best = i;
  }
  cv::Mat region = cv::Mat::zeros(mask.size(), CV_8UC1);
  region.setTo(255, labels == best);
  return region;
}

cv::Mat boardMask(const cv::Mat& colorFrame, int threshold) {
  cv::Mat grey;
  cv::cvtColor(colorFrame, grey, cv::COLOR_BGR2GRAY);
  cv::Mat board;
  cv::threshold(grey, board, threshold, 255, cv::THRESH_BINARY);
  return board;
}

// Pure red pixels within min(columns, rows) / 15 of the bull centre; the scan square's far
// edges are exclusive.
cv::Mat bullseyeMask(const cv::Mat& colorFrame, const cv::Point& bullCenter) {
  cv::Mat bullseye = cv::Mat::zeros(colorFrame.size(), CV_8UC1);
  const int radius = std::min(colorFrame.cols, colorFrame.rows) / 15;
  const int yEnd = std::min(colorFrame.rows, bullCenter.y + radius);
  const int xEnd = std::min(colorFrame.cols, bullCenter.x + radius);
  for (int y = std::max(bullCenter.y - radius, 0); y < yEnd; ++y) {
    for (int x = std::max(bullCenter.x - radius, 0); x < xEnd; ++x) {
      const int dx = x - bullCenter.x;
      const int dy = y - bullCenter.y;
      if (dx * dx + dy * dy > radius * radius) continue;
      if (colorFrame.at<cv::Vec3b>(y, x) == color_processing::kRedPixel) {
        bullseye.at<unsigned char>(y, x) = 255;
      }
    }
  }
  cv::dilate(bullseye, bullseye, math::ellipseKernel(kBullseyeDilateKernel));
  return bullseye;
}

cv::Mat without(const cv::Mat& mask, const cv::Mat& removed) {
  cv::Mat result = mask.clone();
  result.setTo(0, removed);
  return result;
}

cv::Mat maskGrid(const MaskBundle& bundle) {
  const int w = bundle.fullMask.cols;
  const int h = bundle.fullMask.rows;
  cv::Mat grid = cv::Mat::zeros(h * 2, w * 2, CV_8UC1);
  bundle.fullMask.copyTo(grid(cv::Rect(0, 0, w, h)));
  bundle.doublesMask.copyTo(grid(cv::Rect(w, 0, w, h)));
  bundle.triplesMask.copyTo(grid(cv::Rect(0, h, w, h)));
  bundle.outerBullMask.copyTo(grid(cv::Rect(w, h, w, h)));
  return grid;
}

void writeDebugPictures(const MaskBundle& bundle, int cameraIndex) {
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "full_mask_", cameraIndex, bundle.fullMask);
  debug_folder::writeStagePicture(kStage, "doubles_mask_", cameraIndex, bundle.doublesMask);
  debug_folder::writeStagePicture(kStage, "triples_mask_", cameraIndex, bundle.triplesMask);
  debug_folder::writeStagePicture(kStage, "outer_bull_mask_", cameraIndex, bundle.outerBullMask);
  debug_folder::writeStagePicture(kStage, "bull_mask_", cameraIndex, bundle.bullMask);
  debug_folder::writeStagePicture(kStage, "mask_grid_", cameraIndex, maskGrid(bundle));
}

}  // namespace

cv::Mat preprocessMask(const cv::Mat& mask, const MaskParams& params) {
  cv::Mat cleaned = mask.clone();
  cv::morphologyEx(cleaned, cleaned, cv::MORPH_CLOSE, math::ellipseKernel(params.closeKernel));
  cv::morphologyEx(cleaned, cleaned, cv::MORPH_OPEN, math::ellipseKernel(params.openKernel));
  cv::dilate(cleaned, cleaned, math::ellipseKernel(params.dilateKernel));
  return largestRegion(cleaned);
}

MaskBundle processMask(const cv::Mat& colorFrame, cv::Point bullCenter, int cameraIndex, bool debug,
                       const MaskParams& params) {
  MaskBundle bundle;
  // 1. Board pixels and the bullseye near the bull centre.
  const cv::Mat board = boardMask(colorFrame, params.binaryThreshold);
  bundle.bullMask = bullseyeMask(colorFrame, bullCenter);
  bundle.fullMask = without(board, bundle.bullMask);
  // 2. Rings from the outside in, each the largest region left. The grown regions remove a
  // ring's border completely from what is left; the bundle keeps only the ring's own board
  // pixels, since the growth would move every fitted boundary outwards by its radius.
  const cv::Mat doublesRegion = preprocessMask(bundle.fullMask, params);
  const cv::Mat afterDoubles = without(bundle.fullMask, doublesRegion);
  const cv::Mat triplesRegion = preprocessMask(afterDoubles, params);
  const cv::Mat outerBullRegion = preprocessMask(without(afterDoubles, triplesRegion), params);
  bundle.doublesMask = doublesRegion & bundle.fullMask;
  bundle.triplesMask = triplesRegion & bundle.fullMask;
  bundle.outerBullMask = outerBullRegion & bundle.fullMask;
  bundle.valid = true;
  // 3. Debug pictures.
  if (debug) writeDebugPictures(bundle, cameraIndex);
  return bundle;
}

}  // namespace mask_processing
