// Colour segmentation: HSV thresholds with row-adaptive red, morphological clean-up, a
// connected-component filter that keeps the board's rings, and painting of the colour picture.
#include "calibration/color_processing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/debug_folder.h"

namespace color_processing {

namespace {

cv::Scalar toScalar(const HsvBound& bound) {
  return cv::Scalar(bound.hue, bound.saturation, bound.value);
}

// Closing dilates and then erodes, so gaps narrower than the kernel fill while outer edges stay
// roughly in place. The mask is overwritten.
void closeMask(cv::Mat& mask, int kernelSize) {
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, math::ellipseKernel(kernelSize));
}

// Both bounds are inclusive, and a pixel becomes 255 when all three channels lie within them,
// otherwise 0.
cv::Mat inRangeOf(const cv::Mat& hsv, const HsvBound& lower, const HsvBound& upper) {
  cv::Mat mask;
  cv::inRange(hsv, toScalar(lower), toScalar(upper), mask);
  return mask;
}

// Red mask whose bounds are relaxed row by row, evaluated on one-row views.
cv::Mat adaptiveRedMask(const cv::Mat& hsv, const ColorParams& params) {
  cv::Mat adaptive = cv::Mat::zeros(hsv.size(), CV_8UC1);
  cv::Mat secondRange(1, hsv.cols, CV_8UC1);
  for (int y = 0; y < hsv.rows; ++y) {
    // The shift shrinks down the picture. With the default parameters and 480 rows, row 0 gives
    // hue 4, saturation 24 and value 16, while row 360 gives 1, 8 and 5.
    const RowAdaptation shift = rowAdaptation(y, hsv.rows, params);
    // Hue moves up while saturation and value drop, with the drops clamped at 0. In the top row
    // the defaults turn (0, 60, 60) into (4, 36, 44) and the upper hue into 24, which is how a
    // cream pixel of hue 20 and saturation 40 gets through.
    const HsvBound lower1{params.redLower1.hue + shift.hueShift,
                          std::max(params.redLower1.saturation - shift.saturationDrop, 0),
                          std::max(params.redLower1.value - shift.valueDrop, 0)};
    const HsvBound upper1{params.redUpper1.hue + shift.hueShift, params.redUpper1.saturation,
                          params.redUpper1.value};
    // The high range keeps its hue limits, because the shift towards orange moves away from the
    // end of the hue scale. Its saturation and value floors still drop.
    const HsvBound lower2{params.redLower2.hue, params.redLower2.saturation - shift.saturationDrop,
                          params.redLower2.value - shift.valueDrop};
    // This is a header onto adaptive's own pixels. Its size and type already match what inRange
    // produces, so the results land directly in the full mask without a copy back.
    cv::Mat row = adaptive.row(y);
    cv::inRange(hsv.row(y), toScalar(lower1), toScalar(upper1), row);
    cv::inRange(hsv.row(y), toScalar(lower2), toScalar(params.redUpper2), secondRange);
    cv::bitwise_or(row, secondRange, row);
  }
  return adaptive;
}

// 255 wherever the pixel's label is flagged.
cv::Mat labelsWhere(const cv::Mat& labels, const std::vector<unsigned char>& flagged) {
  cv::Mat mask(labels.size(), CV_8UC1);
  for (int y = 0; y < labels.rows; ++y) {
    const int* labelRow = labels.ptr<int>(y);
    unsigned char* maskRow = mask.ptr<unsigned char>(y);
    // The flag is copied as it stands, so callers must supply 0 or 255 and one entry for each
    // label, background included.
    for (int x = 0; x < labels.cols; ++x) maskRow[x] = flagged[labelRow[x]];
  }
  return mask;
}

// Regions of candidate that contain at least one pixel of seed (8-connected).
cv::Mat regionsTouching(const cv::Mat& candidate, const cv::Mat& seed) {
  cv::Mat labels;
  // The count includes background label 0, so labels run from 0 to count - 1 and index the flag
  // table directly.
  const int count = cv::connectedComponents(candidate, labels, 8, CV_32S);
  std::vector<unsigned char> touched(static_cast<size_t>(count), 0);
  for (int y = 0; y < labels.rows; ++y) {
    const int* labelRow = labels.ptr<int>(y);
    const unsigned char* seedRow = seed.ptr<unsigned char>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (seedRow[x]) touched[labelRow[x]] = 255;
    }
  }
  // Label 0 is everything outside candidate. Clearing it keeps a seed pixel lying outside
  // candidate from selecting the whole background.
  touched[0] = 0;
  return labelsWhere(labels, touched);
}

// The relaxed ranges only widen red regions the fixed ranges found: near the top they also
// take in cream segments (hue about 20, saturation about 40), which must stay uncoloured or
// the single segments join the doubles and trebles rings into one region.
cv::Mat redMask(const cv::Mat& hsv, const ColorParams& params) {
  // The fixed mask serves twice: as the seed, and as part of the candidate, so each seed pixel
  // lies in a labelled region and no fixed red is lost.
  const cv::Mat fixedRed = inRangeOf(hsv, params.redLower1, params.redUpper1) |
                           inRangeOf(hsv, params.redLower2, params.redUpper2);
  return regionsTouching(fixedRed | adaptiveRedMask(hsv, params), fixedRed);
}

// The bull is small and often only partly red after thresholding; growing the red pixels of
// the picture's central window keeps it one solid region.
void dilateCentralRed(cv::Mat& red, const ColorParams& params) {
  const int width = red.cols;
  const int height = red.rows;
  // With divisor 8 and a width of 640 the window starts at 320 - 80 = 240 and is 640 / 4 = 160
  // wide, so it is centred. The divisor must be at least 2, since divisor / 2 is itself divided
  // by.
  const int divisor = params.centerWindowDivisor;
  const cv::Rect window(width / 2 - width / divisor, height / 2 - height / divisor,
                        width / (divisor / 2), height / (divisor / 2));
  cv::Mat windowMask = cv::Mat::zeros(red.size(), CV_8UC1);
  cv::rectangle(windowMask, window, cv::Scalar(255), -1, cv::LINE_8);
  // Growing a masked copy leaves red outside the window ungrown. The grown pixels may spill
  // slightly over the window's border, and the final OR only adds to the mask.
  cv::Mat central = red & windowMask;
  cv::dilate(central, central, math::ellipseKernel(params.centerDilateKernel));
  red |= central;
}

cv::Mat cleanCombinedMask(const cv::Mat& red, const cv::Mat& green, const ColorParams& params) {
  cv::Mat combined = red | green;
  // Opening comes first so that isolated specks disappear before the closings can join them to a
  // ring.
  cv::morphologyEx(combined, combined, cv::MORPH_OPEN, math::ellipseKernel(params.cleanOpenKernel));
  closeMask(combined, params.cleanCloseKernel);
  for (int k = 3; k <= params.progressiveCloseMaxKernel; k += 2) closeMask(combined, k);
  // The upper half gets a larger closing of its own; closing a copy keeps it from reaching
  // across the cut into the lower half.
  const int upperRows = combined.rows / 2;
  // A one-row mask has no upper half, and there would be nothing to close.
  if (upperRows > 0) {
    cv::Mat upper = combined.rowRange(0, upperRows).clone();
    closeMask(upper, params.topHalfCloseKernel);
    upper.copyTo(combined.rowRange(0, upperRows));
  }
  return combined;
}

using Component = ComponentStats;

// The index in the result equals the label written to labels, with the background at entry 0. The
// later selection flags rely on this match.
std::vector<Component> componentsOf(const cv::Mat& mask, cv::Mat& labels) {
  cv::Mat stats;
  cv::Mat centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  std::vector<Component> components(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    components[i].area = stats.at<int>(i, cv::CC_STAT_AREA);
    components[i].box =
        cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                 stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    components[i].centroid = cv::Point2f(static_cast<float>(centroids.at<double>(i, 0)),
                                         static_cast<float>(centroids.at<double>(i, 1)));
  }
  return components;
}

// Label of the largest component; ties go to the lowest label, 0 when there is none.
int largestLabel(const std::vector<Component>& components) {
  // Starting from area 0 and comparing strictly makes the lowest label win a tie. The loop skips
  // entry 0, as the background usually has the biggest area.
  int best = 0;
  int bestArea = 0;
  for (size_t i = 1; i < components.size(); ++i) {
    if (components[i].area > bestArea) {
      best = static_cast<int>(i);
      bestArea = components[i].area;
    }
  }
  return best;
}

// Distance is measured between centroids, not outlines. A neighbour counts by its area alone,
// whether or not it is kept itself.
bool hasNeighbour(const std::vector<Component>& components, size_t i, double maxDistance,
                  const ColorParams& params) {
  for (size_t j = 1; j < components.size(); ++j) {
    if (j == i || components[j].area <= params.neighborMinArea) continue;
    if (cv::norm(components[i].centroid - components[j].centroid) < maxDistance) return true;
  }
  return false;
}

bool keepComponent(const std::vector<Component>& components, size_t i, int largest,
                   const cv::Size& size, const ColorParams& params) {
  const Component& c = components[i];
  const int a = c.area;
  // Without a largest component this is 0, so the area tests fall back on their fixed floors.
  const int maxArea = largest > 0 ? components[largest].area : 0;
  const double width = size.width;
  const double height = size.height;
  const cv::Point2f origin(static_cast<float>(size.width / 2.0),
                           static_cast<float>(size.height / 2.0));
  const double d = cv::norm(c.centroid - origin);
  const double ratio = static_cast<double>(c.box.width) / c.box.height;

  // With a largest area of 9000 the threshold is 900; with 600 the quotient is 60 and the floor of
  // 100 applies.
  const bool large = a > std::max(params.minComponentArea, maxArea / params.largestAreaDivisor);
  const bool nearCenter = d < params.nearCenterFraction * width;
  const bool veryNear = d < params.veryNearCenterFraction * width;
  const bool elongated = (ratio > params.maxAspectRatio || ratio < params.minAspectRatio) &&
                         a < params.aspectAreaLimit;
  // The smallest of the four gaps between box and picture border. The margin is scaled by width on
  // all sides, so at 640 columns it is 64 px at the top and bottom too.
  const int edgeDistance = std::min({c.box.x, c.box.y, size.width - (c.box.x + c.box.width),
                                     size.height - (c.box.y + c.box.height)});
  const bool edge = edgeDistance < params.edgeMarginFraction * width && a < params.edgeBlobMaxArea;
  // The box merely has to reach into the corner zone, not lie inside it. Larger components pass
  // because of the area limit applied below.
  const bool lowerLeft = c.box.x < params.cornerLeftFraction * width &&
                         c.box.y + c.box.height > params.cornerBottomFraction * height;
  const bool upperRight = c.box.x + c.box.width > params.cornerRightFraction * width &&
                          c.box.y < params.cornerTopFraction * height;
  const bool corner = (lowerLeft || upperRight) && a < params.cornerBlobMaxArea;
  const bool tiny = a < params.tinyComponentArea;
  const bool far = d > params.farDistanceFraction * width / 2;
  const bool neighboured =
      a > params.neighborSearchMinArea &&
      hasNeighbour(components, i, params.neighborDistanceFraction * width, params);

  // This veto comes before the keep rules, so it discards even the largest component or one very
  // near the centre if it is small enough to count as edge or corner.
  if (edge || corner) return false;
  const bool central = a > maxArea / params.centralAreaDivisor && nearCenter && !elongated && !tiny;
  // Any one rule suffices. The largest is kept at any distance and a very near one at any size;
  // elongated and tiny weigh only on the central rule, far only on the neighbour rule.
  return static_cast<int>(i) == largest || central || (large && neighboured && !far) || veryNear;
}

// Mask of the components that belong to the board's rings.
cv::Mat keptComponents(const cv::Mat& combined, const ColorParams& params) {
  // Filled by componentsOf within the next statement, and then used to turn the flags back into
  // pixels.
  cv::Mat labels;
  const std::vector<bool> selected =
      selectBoardComponents(componentsOf(combined, labels), combined.size(), params);
  std::vector<unsigned char> keep(selected.size(), 0);
  for (size_t i = 0; i < selected.size(); ++i) keep[i] = selected[i] ? 255 : 0;
  return labelsWhere(labels, keep);
}

bool colouredNearby(const cv::Mat& red, const cv::Mat& green, int x, int y, int radius) {
  // Clamping keeps the square inside the picture. Radius 2 searches up to 5 × 5 pixels, fewer at
  // the borders.
  const int top = std::max(y - radius, 0);
  const int bottom = std::min(y + radius, red.rows - 1);
  const int left = std::max(x - radius, 0);
  const int right = std::min(x + radius, red.cols - 1);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      if (red.at<unsigned char>(row, col) || green.at<unsigned char>(row, col)) return true;
    }
  }
  return false;
}

// Red is tested before green, so it wins where the closed masks overlap. Kept pixels with neither
// colour come from the closings of the combined mask: they turn grey near a coloured pixel and
// stay black otherwise.
cv::Mat paintColourPicture(const cv::Mat& kept, const cv::Mat& red, const cv::Mat& green,
                           const ColorParams& params) {
  cv::Mat picture = cv::Mat::zeros(kept.size(), CV_8UC3);
  for (int y = 0; y < kept.rows; ++y) {
    for (int x = 0; x < kept.cols; ++x) {
      if (!kept.at<unsigned char>(y, x)) continue;
      cv::Vec3b& pixel = picture.at<cv::Vec3b>(y, x);
      if (red.at<unsigned char>(y, x)) {
        pixel = kRedPixel;
      } else if (green.at<unsigned char>(y, x)) {
        pixel = kGreenPixel;
      } else if (colouredNearby(red, green, x, y, params.greyRadius)) {
        pixel = kGreyPixel;
      }
    }
  }
  return picture;
}

void writeDebugPicture(const cv::Mat& picture, int cameraIndex) {
  debug_folder::makeStageDirectory("color_processing");
  debug_folder::writeStagePicture("color_processing", "red_green_frame_", cameraIndex, picture);
}

}  // namespace

std::vector<bool> selectBoardComponents(const std::vector<ComponentStats>& components,
                                        const cv::Size& pictureSize, const ColorParams& params) {
  std::vector<bool> selected(components.size(), false);
  // Found once up front, since each component is judged against the same largest area. An empty
  // list gives label 0 and an empty result.
  const int largest = largestLabel(components);
  for (size_t i = 1; i < components.size(); ++i) {
    selected[i] = keepComponent(components, i, largest, pictureSize, params);
  }
  return selected;
}

RowAdaptation rowAdaptation(int y, int height, const ColorParams& params) {
  // Runs from 1 in the top row down to 1 / height in the last, so height must be positive.
  float f = static_cast<float>(height - y) / static_cast<float>(height);
  // The upper half follows a curve that meets the straight line at 0.5. Row 0 gives 0.5 + 0.5 ×
  // 0.5^0.8, about 0.79, so the configured maxima are not fully reached: a hue shift of 5 becomes
  // 4.
  if (f > 0.5f) f = static_cast<float>(0.5 + 0.5 * std::pow(static_cast<double>(f - 0.5f), 0.8));
  return RowAdaptation{cvRound(static_cast<float>(params.adaptiveHueShift) * f),
                       cvRound(static_cast<float>(params.adaptiveSaturationDrop) * f),
                       cvRound(static_cast<float>(params.adaptiveValueDrop) * f)};
}

cv::Mat processColors(const cv::Mat& roiFrame, int cameraIndex, bool debug,
                      const ColorParams& params) {
  // 1. Smooth while keeping the ring edges sharp.
  cv::Mat filtered;
  cv::bilateralFilter(roiFrame, filtered, params.bilateralDiameter, params.bilateralSigmaColor,
                      params.bilateralSigmaSpace);
  // 2. HSV.
  cv::Mat hsv;
  cv::cvtColor(filtered, hsv, cv::COLOR_BGR2HSV);
  // 3. Red (fixed and row-adaptive ranges) and green, each closed.
  cv::Mat red = redMask(hsv, params);
  cv::Mat green = inRangeOf(hsv, params.greenLower, params.greenUpper);
  // Closing follows redMask, so small gaps are filled after the cream regions have been rejected.
  // These closed masks also decide the painted colours later.
  closeMask(red, params.colorCloseKernel);
  closeMask(green, params.colorCloseKernel);
  // 4. Solid bull.
  dilateCentralRed(red, params);
  // 5. Combined mask, cleaned and closed.
  const cv::Mat combined = cleanCombinedMask(red, green, params);
  // 6. Keep only the board's components.
  const cv::Mat kept = keptComponents(combined, params);
  // 7. Paint.
  const cv::Mat picture = paintColourPicture(kept, red, green, params);
  if (debug) writeDebugPicture(picture, cameraIndex);
  return picture;
}

}  // namespace color_processing
