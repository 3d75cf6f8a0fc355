// Pinhole cameras placed around the board: named placement presets, the camera model and the
// projection of board and 3-D points (world mm: x right, y up, z out of the wall) to pixels.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace camera_rig {

// Where one camera sits: off-axis angle from the board normal and direction around the board.
struct CameraPlacement {
  double offAxisDeg = 40.0;   // angle between the board normal and the line of sight, degrees
  double azimuthDeg = 0.0;    // direction of the camera around the board, clockwise from the top as seen from the front, degrees
  double distanceMm = 600.0;  // distance from the bull to the camera centre, mm
};

struct CameraModel {
  int width = 1280;                  // frame width, pixels
  int height = 720;                  // frame height, pixels
  cv::Matx33d cameraMatrix;          // intrinsics K (focal lengths and principal point), pixels
  cv::Vec3d rvec;                    // Rodrigues rotation world -> camera (OpenCV camera axes)
  cv::Vec3d tvec;                    // translation world -> camera, mm
  cv::Matx33d rotation;              // rotation matrix of rvec
  cv::Matx33d homography;            // board plane point (x, y, 1) in mm -> pixel (homogeneous)
  cv::Point3d position;              // camera centre in world coordinates, mm
  double boardRotationDeg = 0.0;     // board turned clockwise on the wall, degrees (multiple of 18)
  double rollDeg = 0.0;              // camera turned about its optical axis, degrees (180 = upside down)
  CameraPlacement placement;         // where the camera sits
};

// Names of the placement presets; the first is the default.
std::vector<std::string> presetNames();

// True when the preset name is known.
bool isPreset(const std::string& preset);

// The three placements of a preset (empty for an unknown name).
std::vector<CameraPlacement> presetPlacements(const std::string& preset);

// Camera k (0..2) of a preset for a frame size, board rotation and camera roll. The focal
// length is chosen so the board, out to its number ring, fills the middle of the frame inside
// the centred ellipse spanning 76 % of the width and 88 % of the height. Throws
// std::invalid_argument for an unknown preset, a camera index outside 0..2 or a bad size.
CameraModel makeCamera(const std::string& preset, int cameraIndex, int width, int height,
                       double boardRotationDeg, double rollDeg = 0.0);

// Pixel of a point on the board plane (mm, x right, y up, origin at the bull).
cv::Point2d projectBoardPoint(const CameraModel& camera, const cv::Point2d& pointMm);

// Pixel of a 3-D world point (mm); z is the height in front of the board.
cv::Point2d projectPoint(const CameraModel& camera, const cv::Point3d& pointMm);

// Distance along the optical axis of a world point, mm (for depth ordering).
double depthOf(const CameraModel& camera, const cv::Point3d& pointMm);

// Camera model for a supersampled picture: pixel centres scaled by factor, so that an
// INTER_AREA reduction by factor lands back on the camera's own pixels.
CameraModel scaledCamera(const CameraModel& camera, int factor);

}  // namespace camera_rig
