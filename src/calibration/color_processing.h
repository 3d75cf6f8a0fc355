// Colour segmentation: turns the region-of-interest picture into the colour picture holding only
// the board's red and green rings (plus grey gaps between them) on black.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace color_processing {

// An OpenCV 8-bit HSV colour: hue 0..179 (degrees halved), saturation and value 0..255.
struct HsvBound {
  int hue;
  int saturation;
  int value;
};

// Pixel values of the colour picture (BGR).
const cv::Vec3b kRedPixel(0, 0, 255);
const cv::Vec3b kGreenPixel(0, 255, 0);
const cv::Vec3b kGreyPixel(80, 80, 80);

struct ColorParams {
  HsvBound redLower1{0, 60, 60};      // lower bound of the low-hue red range
  HsvBound redUpper1{20, 255, 255};   // upper bound of the low-hue red range
  HsvBound redLower2{160, 60, 60};    // lower bound of the high-hue red range
  HsvBound redUpper2{180, 255, 255};  // upper bound of the high-hue red range
  int adaptiveHueShift = 5;           // largest hue shift of the row-adaptive red ranges, hue units
  int adaptiveSaturationDrop = 30;    // largest lowering of the saturation bound, row-adaptive
  int adaptiveValueDrop = 20;         // largest lowering of the value bound, row-adaptive
  HsvBound greenLower{38, 60, 60};    // lower bound of the green range
  HsvBound greenUpper{88, 255, 255};  // upper bound of the green range
  int bilateralDiameter = 9;          // neighbourhood diameter of the bilateral filter, px
  int bilateralSigmaColor = 75;       // colour sigma of the bilateral filter
  int bilateralSigmaSpace = 75;       // space sigma of the bilateral filter
  int colorCloseKernel = 3;           // closing kernel of the red and the green mask, px
  int cleanOpenKernel = 3;            // opening kernel of the combined mask, px
  int cleanCloseKernel = 5;           // closing kernel of the combined mask, px
  int progressiveCloseMaxKernel = 7;  // largest kernel of the progressive closings 3, 5, ..., px
  int centerWindowDivisor = 8;        // central window spans 2 / this of each dimension
  int centerDilateKernel = 5;         // dilation kernel of red pixels in the central window, px
  int topHalfCloseKernel = 9;         // kernel of the extra closing of the upper half, px
  int minComponentArea = 100;         // area floor of the large test, px²
  int tinyComponentArea = 80;         // components below this area are tiny, px²
  double farDistanceFraction = 0.6;   // far: centroid distance above this × width / 2
  double minAspectRatio = 0.4;        // elongated: bounding box width / height below this
  double maxAspectRatio = 2.5;        // elongated: bounding box width / height above this
  int aspectAreaLimit = 500;          // elongated components are bad only below this area, px²
  double nearCenterFraction = 0.25;   // near: centroid distance below this × width
  double veryNearCenterFraction = 0.1;      // very near: centroid distance below this × width
  double neighborDistanceFraction = 0.075;  // neighbour: centroid distance below this × width
  int neighborSearchMinArea = 80;           // neighbour test runs only above this area, px²
  int neighborMinArea = 100;                // only components above this area are neighbours, px²
  int largestAreaDivisor = 10;              // large: area above largest area / this
  int centralAreaDivisor = 3;               // central rule: area above largest area / this
  double edgeMarginFraction =
      0.1;                     // edge: box distance to the nearest picture edge below this × width
  int edgeBlobMaxArea = 2000;  // edge components are bad only below this area, px²
  double cornerLeftFraction = 0.3;    // lower-left corner test, x bound (× width)
  double cornerBottomFraction = 0.7;  // lower-left corner test, y bound (× height)
  double cornerRightFraction = 0.7;   // upper-right corner test, x bound (× width)
  double cornerTopFraction = 0.3;     // upper-right corner test, y bound (× height)
  int cornerBlobMaxArea = 3000;       // corner components are bad only below this area, px²
  int greyRadius = 2;                 // half size of the square searched when painting grey, px
};

// Hue shift, saturation drop and value drop of the adaptive red ranges in one row.
struct RowAdaptation {
  int hueShift;
  int saturationDrop;
  int valueDrop;
};

// The relaxation of the red thresholds in row y of a picture of the given height: strongest at
// the top, where the board is farthest from the camera and its red looks darker and more orange.
RowAdaptation rowAdaptation(int y, int height, const ColorParams& params);

// One connected component of the combined colour mask.
struct ComponentStats {
  int area;              // pixels
  cv::Rect box;          // bounding box, px
  cv::Point2f centroid;  // px
};

// Which components belong to the board's rings. Entry 0 is the background and is never kept;
// the result has one flag per entry.
std::vector<bool> selectBoardComponents(const std::vector<ComponentStats>& components,
                                        const cv::Size& pictureSize, const ColorParams& params);

// Returns the colour picture (values kRedPixel, kGreenPixel, kGreyPixel or black).
// cameraIndex only names the debug picture.
cv::Mat processColors(const cv::Mat& roiFrame, int cameraIndex, bool debug,
                      const ColorParams& params);

}  // namespace color_processing
