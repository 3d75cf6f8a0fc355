// Cameras placed around the board: named placement presets, the camera model (pinhole plus one
// radial lens term) and the projection of board and 3-D points (world mm: x right, y up, z out
// of the wall) to pixels.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace camera_rig {

// Where one camera sits: off-axis angle from the board normal and direction around the board.
struct CameraPlacement {
  double offAxisDeg = 40.0;  // angle between the board normal and the line of sight, degrees
  double azimuthDeg =
      0.0;  // direction of the camera around the board, clockwise from the top as seen from the front, degrees
  double distanceMm = 600.0;  // distance from the bull to the camera centre, mm
  // Framing of a hand-mounted camera; 0 keeps the board centred inside the centred window.
  double heightFill =
      0.0;  // height of the outer double ring as a share of the frame height (before lens distortion)
  cv::Point2d bullOffset{
      0.0,
      0.0};  // bull from the frame centre with heightFill set, fractions of frame width (x, right) and height (y, down)
  double k1 = 0.0;  // radial lens distortion, see LensDistortion (negative = barrel)
  double ownRollDeg =
      0.0;  // the camera's own turn about its optical axis, added to the roll asked for, degrees
};

// One-term radial lens distortion: a pinhole pixel at radius r_u from the centre, in units of
// unitPx, is seen at r_d = r_u (1 + k1 r_u^2). The centre is the frame centre and the unit half
// the frame width, so k1 means the same at any frame size. Barrel distortion folds back beyond
// r_u = 1 / sqrt(-3 k1): a picture radius above 2 / (3 sqrt(-3 k1)) shows nothing, so
// k1 >= -0.11 keeps the corners of a 16:9 frame filled.
struct LensDistortion {
  double k1 = 0.0;       // radial coefficient, per unit radius squared
  cv::Point2d centrePx;  // distortion centre, pixels
  double unitPx = 1.0;   // unit radius, pixels
};

struct CameraModel {
  int width = 1280;          // frame width, pixels
  int height = 720;          // frame height, pixels
  cv::Matx33d cameraMatrix;  // intrinsics K (focal lengths and principal point), pixels
  cv::Vec3d rvec;            // Rodrigues rotation world -> camera (OpenCV camera axes)
  cv::Vec3d tvec;            // translation world -> camera, mm
  cv::Matx33d rotation;      // rotation matrix of rvec
  cv::Matx33d
      homography;  // board plane point (x, y, 1) in mm -> pinhole pixel (homogeneous), before the lens
  LensDistortion lens;            // lens distortion from pinhole pixels to picture pixels
  cv::Point3d position;           // camera centre in world coordinates, mm
  double boardRotationDeg = 0.0;  // board turned clockwise on the wall, degrees (multiple of 18)
  double rollDeg = 0.0;       // camera turned about its optical axis, degrees (180 = upside down)
  CameraPlacement placement;  // where the camera sits
};

// Names of the placement presets; the first is the default.
std::vector<std::string> presetNames();

// True when the preset name is known: a placement preset, a realistic rig (sim/rig_presets.h)
// or one made by definePreset.
bool isPreset(const std::string& preset);

// The three placements of a preset (empty for an unknown name).
std::vector<CameraPlacement> presetPlacements(const std::string& preset);

// Camera k (0..2) of a preset for a frame size, board rotation and camera roll. Without a
// heightFill the focal length is chosen so the board, out to its number ring, fills the middle
// of the frame inside the centred ellipse spanning 76 % of the width and 88 % of the height;
// with one, the camera is aimed and zoomed so the outer double ring spans that share of the
// height with the bull at bullOffset. Throws std::invalid_argument for an unknown preset, a
// camera index outside 0..2 or a bad size.
CameraModel makeCamera(const std::string& preset, int cameraIndex, int width, int height,
                       double boardRotationDeg, double rollDeg = 0.0);

// The same for a placement given directly (no preset needed).
CameraModel makeCamera(const CameraPlacement& placement, int width, int height,
                       double boardRotationDeg, double rollDeg = 0.0);

// Makes a preset of these three placements under a new name (or replaces a name made so
// before), for placements adjusted on the command line. Throws std::invalid_argument when the
// name is a built-in preset or there are not three placements.
void definePreset(const std::string& preset, const std::vector<CameraPlacement>& placements);

// Picture pixel where the lens shows a pinhole pixel.
cv::Point2d distortPixel(const LensDistortion& lens, const cv::Point2d& pinholePx);

// Pinhole pixel the lens shows at a picture pixel; false where barrel distortion shows nothing.
bool undistortPixel(const LensDistortion& lens, const cv::Point2d& picturePx,
                    cv::Point2d* pinholePx);

// Pixel of a point on the board plane (mm, x right, y up, origin at the bull), lens included.
cv::Point2d projectBoardPoint(const CameraModel& camera, const cv::Point2d& pointMm);

// Pixel of a 3-D world point (mm), lens included; z is the height in front of the board.
cv::Point2d projectPoint(const CameraModel& camera, const cv::Point3d& pointMm);

// Distance along the optical axis of a world point, mm (for depth ordering).
double depthOf(const CameraModel& camera, const cv::Point3d& pointMm);

// Nearest depth drawn, mm: points closer or behind the camera have no pixel.
constexpr double kNearDepthMm = 10.0;

// Points whose convex hull is the part of the hull of pointsMm at kNearDepthMm or farther from
// the camera (empty when none of it is), so hulls reaching past the camera project correctly.
std::vector<cv::Point3d> clipToFront(const CameraModel& camera,
                                     const std::vector<cv::Point3d>& pointsMm);

// Camera model for a supersampled picture: pixel centres scaled by factor, so that an
// INTER_AREA reduction by factor lands back on the camera's own pixels (lens included).
CameraModel scaledCamera(const CameraModel& camera, int factor);

}  // namespace camera_rig
