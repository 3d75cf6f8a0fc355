// Camera placement presets, aiming, and projection through a pinhole and a radial lens term for
// the board simulator.
#include "sim/camera_rig.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

#include "calibration/roi_processing.h"
#include "sim/board_model.h"
#include "sim/rig_presets.h"

namespace camera_rig {

namespace {

// Share of the region-of-interest ellipse that the board's number ring may reach.
constexpr double kFillOfWindow = 0.95;

const std::map<std::string, std::vector<CameraPlacement>>& presets() {
  static const std::map<std::string, std::vector<CameraPlacement>> table = {
      {"standard", {{40, 0, 600}, {40, 120, 600}, {40, 240, 600}}},
      {"steep", {{50, 300, 600}, {50, 60, 600}, {50, 180, 600}}},
      {"shallow", {{32, 90, 650}, {32, 210, 650}, {32, 330, 650}}},
      {"mixed", {{35, 270, 550}, {45, 30, 620}, {40, 150, 580}}},
  };
  return table;
}

// Presets made at run time by definePreset.
std::map<std::string, std::vector<CameraPlacement>>& definedPresets() {
  // Empty at start; definePreset fills it and findPlacements hands out pointers into it, so a
  // redefinition shows through a pointer taken earlier.
  static std::map<std::string, std::vector<CameraPlacement>> table;
  return table;
}

// The vector must not be zero, since it is divided by its own length.
cv::Vec3d normalized(const cv::Vec3d& v) { return v / cv::norm(v); }

// Rotation world -> camera for a camera at position looking at the bull, image up along
// world up, then turned by roll about the optical axis.
cv::Matx33d lookAtBull(const cv::Point3d& position, double rollDeg) {
  // The bull is the world origin, so the negated position points at it. For a camera at (0, 0,
  // 600) forward is (0, 0, -1), right comes out as (1, 0, 0) and down as (0, -1, 0). A camera
  // straight above or below the bull would make the cross product zero and leave right undefined.
  cv::Vec3d forward = normalized(-cv::Vec3d(position.x, position.y, position.z));
  cv::Vec3d right = normalized(forward.cross(cv::Vec3d(0, 1, 0)));
  cv::Vec3d down = forward.cross(right);
  // The rows are the camera axes in world coordinates, so multiplying a world vector gives its x,
  // y and depth in OpenCV order.
  cv::Matx33d rotation(right[0], right[1], right[2], down[0], down[1], down[2], forward[0],
                       forward[1], forward[2]);
  double a = rollDeg * CV_PI / 180.0;
  // Applied on the left, the roll acts in camera axes and leaves the optical axis alone, so the
  // bull stays centred. With y pointing down, a positive angle turns the picture content
  // clockwise.
  cv::Matx33d roll(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
  return roll * rotation;
}

// Azimuth 0 lies towards +y and 90 towards +x. The placement {40, 0, 600} gives about (0, 386,
// 460) mm.
cv::Point3d placementPosition(const CameraPlacement& placement) {
  double theta = placement.offAxisDeg * CV_PI / 180.0;
  double phi = placement.azimuthDeg * CV_PI / 180.0;
  return {placement.distanceMm * std::sin(theta) * std::sin(phi),
          placement.distanceMm * std::sin(theta) * std::cos(phi),
          placement.distanceMm * std::cos(theta)};
}

// Board points have z = 0, so the third rotation column drops out and the translation takes its
// place.
cv::Matx33d boardHomography(const cv::Matx33d& k, const cv::Matx33d& r, const cv::Vec3d& t) {
  cv::Matx33d extrinsic(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
  return k * extrinsic;
}

// Largest normalised ellipse radius reached by the number ring with focal length 1.
double windowReachPerFocal(const CameraModel& camera) {
  // A radius of 1 lies on the window's edge. Reach grows in proportion to the focal length, so
  // makeCamera can divide the wanted fill by this value in one step.
  double reach = 0;
  for (int step = 0; step < 360; ++step) {
    cv::Point2d p = dartboard::polarPoint(step, board_model::kNumberRingRadius);
    cv::Vec3d c = camera.rotation * cv::Vec3d(p.x, p.y, 0) + camera.tvec;
    double nx = c[0] / c[2] / (roi_processing::kDefaultHalfWidth * camera.width);
    double ny = c[1] / c[2] / (roi_processing::kDefaultHalfHeight * camera.height);
    reach = std::max(reach, std::hypot(nx, ny));
  }
  return reach;
}

// Needs camera.position set first. Rotation, tvec and rvec change together here, but the
// homography does not, so it has to be built after the last call.
void setRotation(CameraModel& camera, const cv::Matx33d& rotation) {
  camera.rotation = rotation;
  cv::Vec3d c(camera.position.x, camera.position.y, camera.position.z);
  camera.tvec = -(camera.rotation * c);
  cv::Rodrigues(cv::Mat(camera.rotation), camera.rvec);
}

// Turn in camera axes that carries the optical axis onto direction, so what lay on the axis is
// seen along direction.
cv::Matx33d turnAxisTo(const cv::Vec3d& direction) {
  cv::Vec3d to = normalized(direction);
  cv::Vec3d axis = cv::Vec3d(0, 0, 1).cross(to);
  double sine = cv::norm(axis);
  // Without this exit a direction already on the axis would divide by zero below.
  if (sine < 1e-12) return cv::Matx33d::eye();
  cv::Mat turn;
  // The cross product has length sine, so this rescales it to the angle itself, as Rodrigues
  // expects. The arcsine limits this to turns under 90 degrees, which aimAndZoom keeps to by
  // passing a z of 1.
  cv::Rodrigues(cv::Mat(axis * (std::asin(sine) / sine)), turn);
  return cv::Matx33d(turn);
}

// Height of the outer double ring with focal length 1 (normalised image units).
double doubleRingHeightPerFocal(const CameraModel& camera) {
  double top = 1e9, bottom = -1e9;
  for (int step = 0; step < 360; ++step) {
    cv::Point2d p = dartboard::polarPoint(step, board_model::kOuterDoubleRadius);
    cv::Vec3d c = camera.rotation * cv::Vec3d(p.x, p.y, 0) + camera.tvec;
    top = std::min(top, c[1] / c[2]);
    bottom = std::max(bottom, c[1] / c[2]);
  }
  return bottom - top;
}

// Focal length and aim that put the outer double ring at heightFill of the frame with the bull
// at bullOffset; aim and zoom depend on each other, so a few rounds settle both.
double aimAndZoom(CameraModel& camera, const cv::Matx33d& lookingAtBull) {
  const CameraPlacement& placement = camera.placement;
  // First guess, taken with the bull still centred.
  double focal = placement.heightFill * camera.height / doubleRingHeightPerFocal(camera);
  for (int round = 0; round < 6; ++round) {
    cv::Vec3d bullDirection(placement.bullOffset.x * camera.width / focal,
                            placement.bullOffset.y * camera.height / focal, 1.0);
    // Each round turns the original bull-centred rotation, not the previous result, so turns do
    // not pile up. An offset of 0.1 on a 1280 pixel width aims the bull 128 pixels right of the
    // centre.
    setRotation(camera, turnAxisTo(bullDirection) * lookingAtBull);
    // Measured again because the turn changes the ring's apparent height; the last pass makes the
    // returned focal length match the final rotation.
    focal = placement.heightFill * camera.height / doubleRingHeightPerFocal(camera);
  }
  return focal;
}

// Returns a pointer into the table that holds the name, or null when none does.
const std::vector<CameraPlacement>* findPlacements(const std::string& preset) {
  auto it = presets().find(preset);
  if (it != presets().end()) return &it->second;
  auto defined = definedPresets().find(preset);
  if (defined != definedPresets().end()) return &defined->second;
  const rig_presets::Rig* rig = rig_presets::findRig(preset);
  return rig ? &rig->cameras : nullptr;
}

}  // namespace

// Written out by hand because the map sorts its keys and would put "mixed" first; a new entry in
// presets() must be added here too.
std::vector<std::string> presetNames() { return {"standard", "steep", "shallow", "mixed"}; }

bool isPreset(const std::string& preset) { return findPlacements(preset) != nullptr; }

std::vector<CameraPlacement> presetPlacements(const std::string& preset) {
  const std::vector<CameraPlacement>* placements = findPlacements(preset);
  return placements ? *placements : std::vector<CameraPlacement>{};
}

void definePreset(const std::string& preset, const std::vector<CameraPlacement>& placements) {
  // Refusing these names keeps a defined preset from clashing with the other two tables that
  // findPlacements searches.
  if (presets().count(preset) || rig_presets::findRig(preset))
    throw std::invalid_argument("cannot redefine the built-in preset " + preset);
  if (placements.size() != 3) throw std::invalid_argument("a preset needs three placements");
  definedPresets()[preset] = placements;
}

CameraModel makeCamera(const std::string& preset, int cameraIndex, int width, int height,
                       double boardRotationDeg, double rollDeg) {
  std::vector<CameraPlacement> placements = presetPlacements(preset);
  if (placements.empty()) throw std::invalid_argument("unknown camera preset: " + preset);
  if (cameraIndex < 0 || cameraIndex >= static_cast<int>(placements.size()))
    throw std::invalid_argument("camera index out of range: " + std::to_string(cameraIndex));
  return makeCamera(placements[cameraIndex], width, height, boardRotationDeg, rollDeg);
}

CameraModel makeCamera(const CameraPlacement& placement, int width, int height,
                       double boardRotationDeg, double rollDeg) {
  if (width < 16 || height < 16) throw std::invalid_argument("frame size too small");
  CameraModel camera;
  camera.width = width;
  camera.height = height;
  camera.boardRotationDeg = boardRotationDeg;
  camera.rollDeg = rollDeg + placement.ownRollDeg;
  camera.placement = placement;
  camera.position = placementPosition(placement);
  cv::Matx33d lookingAtBull = lookAtBull(camera.position, camera.rollDeg);
  // Both focal length calculations below read the rotation and translation, so these must be set
  // by now.
  setRotation(camera, lookingAtBull);

  double focal = placement.heightFill > 0 ? aimAndZoom(camera, lookingAtBull)
                                          : kFillOfWindow / windowReachPerFocal(camera);
  camera.cameraMatrix = cv::Matx33d(focal, 0, 0.5 * width, 0, focal, 0.5 * height, 0, 0, 1);
  // Built last because aimAndZoom may have turned the camera again.
  camera.homography = boardHomography(camera.cameraMatrix, camera.rotation, camera.tvec);
  // The lens centre equals the principal point, so a point on the optical axis is not displaced.
  camera.lens = {placement.k1, {0.5 * width, 0.5 * height}, 0.5 * width};
  return camera;
}

cv::Point2d distortPixel(const LensDistortion& lens, const cv::Point2d& pinholePx) {
  if (lens.k1 == 0.0) return pinholePx;
  cv::Point2d u = (pinholePx - lens.centrePx) * (1.0 / lens.unitPx);
  // With k1 = -0.1 and a unit of 640, a pixel 320 from the centre has radius 0.5 and factor 0.975,
  // so it lands at 312.
  return lens.centrePx + (pinholePx - lens.centrePx) * (1.0 + lens.k1 * u.dot(u));
}

bool undistortPixel(const LensDistortion& lens, const cv::Point2d& picturePx,
                    cv::Point2d* pinholePx) {
  cv::Point2d d = (picturePx - lens.centrePx) * (1.0 / lens.unitPx);
  double rd = std::hypot(d.x, d.y);
  // Also keeps the centre pixel from reaching the division by rd below.
  if (lens.k1 == 0.0 || rd == 0.0) {
    *pinholePx = picturePx;
    return true;
  }
  // For k1 = -0.1 the limit is about 1.217, beyond the 1.147 of a 16:9 corner. On false the output
  // is left unwritten.
  if (lens.k1 < 0 && rd > 2.0 / (3.0 * std::sqrt(-3.0 * lens.k1))) return false;
  // Newton on r (1 + k1 r^2) = rd from r = rd; below the fold the function rises, so it settles.
  double r = rd;
  // Reversing the example in distortPixel, rd = 0.4875 settles at r = 0.5.
  for (int i = 0; i < 30; ++i) r -= (r + lens.k1 * r * r * r - rd) / (1.0 + 3.0 * lens.k1 * r * r);
  *pinholePx = lens.centrePx + (picturePx - lens.centrePx) * (r / rd);
  return true;
}

// The homography stops at the pinhole pixel, so the lens is applied after the homogeneous
// division. The point must lie in front of the camera.
cv::Point2d projectBoardPoint(const CameraModel& camera, const cv::Point2d& pointMm) {
  cv::Vec3d h = camera.homography * cv::Vec3d(pointMm.x, pointMm.y, 1.0);
  return distortPixel(camera.lens, {h[0] / h[2], h[1] / h[2]});
}

// There is no depth check here; drawPieces runs clipToFront first so that the division stays
// valid.
cv::Point2d projectPoint(const CameraModel& camera, const cv::Point3d& pointMm) {
  cv::Vec3d c = camera.rotation * cv::Vec3d(pointMm.x, pointMm.y, pointMm.z) + camera.tvec;
  cv::Vec3d h = camera.cameraMatrix * c;
  return distortPixel(camera.lens, {h[0] / h[2], h[1] / h[2]});
}

double depthOf(const CameraModel& camera, const cv::Point3d& pointMm) {
  cv::Vec3d c = camera.rotation * cv::Vec3d(pointMm.x, pointMm.y, pointMm.z) + camera.tvec;
  return c[2];
}

std::vector<cv::Point3d> clipToFront(const CameraModel& camera,
                                     const std::vector<cv::Point3d>& pointsMm) {
  std::vector<double> depth;
  // Measured from the near plane, so the sign alone tells which side a point is on.
  for (const cv::Point3d& p : pointsMm) depth.push_back(depthOf(camera, p) - kNearDepthMm);
  std::vector<cv::Point3d> front;
  for (size_t i = 0; i < pointsMm.size(); ++i)
    if (depth[i] >= 0) front.push_back(pointsMm[i]);
  // Depth is linear, so if no corner is in front, nothing of the hull is either.
  if (front.size() == pointsMm.size() || front.empty()) return front;
  // Every hull edge lies among the pairs, so their crossings of the near plane bound the cut.
  for (size_t i = 0; i < pointsMm.size(); ++i)
    for (size_t j = 0; j < pointsMm.size(); ++j)
      if (depth[i] > 0 && depth[j] < 0) {
        // Depths of 30 and -10 give t = 0.75, three quarters of the way to the hidden point.
        // Crossings of inner pairs fall inside the hull and do no harm.
        double t = depth[i] / (depth[i] - depth[j]);
        front.push_back(pointsMm[i] + t * (pointsMm[j] - pointsMm[i]));
      }
  return front;
}

CameraModel scaledCamera(const CameraModel& camera, int factor) {
  CameraModel scaled = camera;
  // With factor 3, pixel 10 becomes pixels 30 to 32, whose centre is 31 = 3 * 10 + 1.
  double offset = 0.5 * (factor - 1);
  cv::Matx33d toScaled(factor, 0, offset, 0, factor, offset, 0, 0, 1);
  scaled.width = camera.width * factor;
  scaled.height = camera.height * factor;
  scaled.cameraMatrix = toScaled * camera.cameraMatrix;
  scaled.homography = toScaled * camera.homography;
  // The lens centre moves like any other pixel and the unit grows by the factor, so k1 stays as it
  // is.
  scaled.lens.centrePx = camera.lens.centrePx * factor + cv::Point2d(offset, offset);
  scaled.lens.unitPx = camera.lens.unitPx * factor;
  return scaled;
}

}  // namespace camera_rig
