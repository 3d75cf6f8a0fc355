// A 3-D steel-tip dart stuck in the board (point, barrel, shaft, four flights) and its drawing
// into a camera picture as shaded convex pieces in depth order, opaque or see-through.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/camera_rig.h"

namespace dart_model {

struct Dart {
  cv::Point2d targetMm;   // where the point enters the board, board plane mm (x right, y up)
  double leanDeg = 10.0;  // angle between the dart's body and the board normal, degrees
  double leanDirectionDeg =
      180.0;             // direction the tail leans towards, clockwise from the top, degrees
  double spinDeg = 0.0;  // turn of the flights about the dart's axis, degrees
  int colourIndex = 0;   // flight and shaft colour set (any integer, taken modulo the sets)
  std::string style = "plain";  // a dartStyles() name: which colour sets colourIndex picks from
};

// Names accepted by Dart::style: "plain" (blue, yellow or purple flights on one grey barrel) and
// "realistic" (red-and-white chequered, black, white, clear or black-and-white chequered
// flights; silver, black or gold barrels; a thinner point).
std::vector<std::string> dartStyles();

// One convex piece of a dart or hand: a set of 3-D points whose projected hull is filled.
struct Piece {
  std::vector<cv::Point3d> points;  // outline points in world mm
  cv::Scalar colour;                // BGR fill colour
  double opacity = 1.0;             // share of the fill over what lies behind, 0..1 (1 = opaque)
};

// Pieces of a dart, in world mm, ordered from the board outwards. Throws std::invalid_argument
// for an unknown style.
std::vector<Piece> dartPieces(const Dart& dart);

// Unit vector from the point towards the tail of the dart (world axes, z out of the wall).
cv::Vec3d dartAxis(const Dart& dart);

// Draws pieces into a picture taken by the camera, farthest first, anti-aliased.
void drawPieces(cv::Mat& picture, const camera_rig::CameraModel& camera,
                const std::vector<Piece>& pieces);

}  // namespace dart_model
