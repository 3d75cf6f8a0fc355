// Tip search of the tip finder, shared by its files: the pieces, axis and tip found on a new
// dart's mask, and the debug picture that shows them. Internal to the runtime folder.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace tip_finder {

struct Piece {
  std::vector<cv::Point> contour;
  double area = 0.0;
};

// The dart's long axis in the picture, turned towards the point.
struct DartAxis {
  cv::Point2f origin{0.0f, 0.0f};     // centroid of the pieces' pixels
  cv::Point2f direction{0.0f, 0.0f};  // unit vector towards the point end
  cv::Point2f end{0.0f, 0.0f};        // where the cleaned pieces stop at the point end
  double length = 0.0;                // extent of the pieces along the axis, px
  bool valid = false;
};

// What the tip search found, kept together for the tip picture.
struct TipSearch {
  std::vector<Piece> pieces;
  std::vector<cv::Point> hull;
  DartAxis axis;
  cv::Point2f center{0.0f, 0.0f};
  cv::Point2f tip{0.0f, 0.0f};
  double distance = 0.0;
  bool found = false;
};

// Returns false when the contour has no area to take a centroid of.
bool centroidOf(const std::vector<cv::Point>& contour, cv::Point2f& center);

// Draws the search on the mask, writes it to the stage's debug folder and appends it to
// `tipPictures` for the debug stream.
void saveTipPicture(const cv::Mat& mask, const TipSearch& search, int cameraIndex,
                    std::vector<cv::Mat>& tipPictures);

}  // namespace tip_finder
