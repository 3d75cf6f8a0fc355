// New camera views of a real picture's board: a random camera looks at the board plane (turned,
// tilted, near or far, off-centre, with barrel distortion and its own light), and the picture and
// its labelled board points are carried into that view.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_view.h"

namespace real_view {

// Ranges the random cameras are drawn from.
struct ViewRanges {
  cv::Size size{1280, 720};      // picture size of every new view, px
  double maxTiltDeg = 35.0;      // largest tilt of the board plane away from face-on, degrees
  double minRadiusPx = 150.0;    // smallest outer double radius, px (a board about 300 px across)
  double maxRadiusShare = 0.75;  // largest outer double radius, times the picture's height
  double minEdgeDistance = 0.7;  // least distance of the bull from each picture edge, times the
                                 // radius (an edge 0.7 radii away cuts a quarter of the ring)
  double maxK1 = 0.12;           // strongest barrel distortion (k1 drawn from -maxK1..0)
  double maxChannelGain = 0.15;  // white balance: each channel's gain within 1 +- this
  double minBrightness = 0.6;    // darkest overall gain
  double maxBrightness = 1.3;    // brightest overall gain
  double maxNoise = 6.0;         // largest noise standard deviation, grey levels
  int minJpegQuality = 40;       // lowest JPEG quality the view is stored with
};

// One drawn camera and its light.
struct View {
  board_view::BoardView camera;  // board plane (mm) -> new picture pixel
  double turnDeg = 0.0;          // turn of the board in the picture, degrees clockwise
  double tiltDeg = 0.0;          // tilt of the board plane, degrees
  cv::Vec3d channelGains{1, 1, 1};
  double brightness = 1.0;
  double gamma = 1.0;
  double noise = 0.0;
  int jpegQuality = 90;
};

// A camera drawn from the ranges by the seed; turnDeg < 0 draws the turn too.
View randomView(uint64_t seed, const ViewRanges& ranges, double turnDeg = -1.0);

// The picture seen through the view: every new pixel is looked up on the board plane and then in
// the source, whose board plane maps to its pixels by sourceBoardToPixel (mm -> px).
cv::Mat warpedPicture(const cv::Mat& source, const cv::Matx33d& sourceBoardToPixel,
                      const View& view, uint64_t seed);

// A source pixel of a board point carried into the view (may lie outside the picture).
cv::Point2d warpedPoint(const cv::Point2d& sourcePixel, const cv::Matx33d& sourceBoardToPixel,
                        const View& view);

}  // namespace real_view
