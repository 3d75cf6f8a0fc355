// Camera placement presets and pinhole projection for the board simulator.
#include "sim/camera_rig.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

#include "sim/board_model.h"

namespace camera_rig {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Share of the region-of-interest ellipse that the board's number ring may reach.
constexpr double kFillOfWindow = 0.95;
// Semi-axes of the region-of-interest ellipse as fractions of width and height.
constexpr double kWindowHalfWidth = 0.38;
constexpr double kWindowHalfHeight = 0.44;

const std::map<std::string, std::vector<CameraPlacement>>& presets() {
  static const std::map<std::string, std::vector<CameraPlacement>> table = {
      {"standard", {{40, 0, 600}, {40, 120, 600}, {40, 240, 600}}},
      {"steep", {{50, 300, 600}, {50, 60, 600}, {50, 180, 600}}},
      {"shallow", {{32, 90, 650}, {32, 210, 650}, {32, 330, 650}}},
      {"mixed", {{35, 270, 550}, {45, 30, 620}, {40, 150, 580}}},
  };
  return table;
}

cv::Vec3d normalized(const cv::Vec3d& v) { return v / cv::norm(v); }

// Rotation world -> camera for a camera at position looking at the bull, image up along
// world up, then turned by roll about the optical axis.
cv::Matx33d lookAtBull(const cv::Point3d& position, double rollDeg) {
  cv::Vec3d forward = normalized(-cv::Vec3d(position.x, position.y, position.z));
  cv::Vec3d right = normalized(forward.cross(cv::Vec3d(0, 1, 0)));
  cv::Vec3d down = forward.cross(right);
  cv::Matx33d rotation(right[0], right[1], right[2], down[0], down[1], down[2], forward[0],
                       forward[1], forward[2]);
  double a = rollDeg * kPi / 180.0;
  cv::Matx33d roll(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
  return roll * rotation;
}

cv::Point3d placementPosition(const CameraPlacement& placement) {
  double theta = placement.offAxisDeg * kPi / 180.0;
  double phi = placement.azimuthDeg * kPi / 180.0;
  return {placement.distanceMm * std::sin(theta) * std::sin(phi),
          placement.distanceMm * std::sin(theta) * std::cos(phi),
          placement.distanceMm * std::cos(theta)};
}

cv::Matx33d boardHomography(const cv::Matx33d& k, const cv::Matx33d& r, const cv::Vec3d& t) {
  cv::Matx33d extrinsic(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
  return k * extrinsic;
}

// Largest normalised ellipse radius reached by the number ring with focal length 1.
double windowReachPerFocal(const CameraModel& camera) {
  double reach = 0;
  for (int step = 0; step < 360; ++step) {
    cv::Point2d p = board_model::polarPoint(step, board_model::kNumberRingRadius);
    cv::Vec3d c = camera.rotation * cv::Vec3d(p.x, p.y, 0) + camera.tvec;
    double nx = c[0] / c[2] / (kWindowHalfWidth * camera.width);
    double ny = c[1] / c[2] / (kWindowHalfHeight * camera.height);
    reach = std::max(reach, std::hypot(nx, ny));
  }
  return reach;
}

}  // namespace

std::vector<std::string> presetNames() { return {"standard", "steep", "shallow", "mixed"}; }

bool isPreset(const std::string& preset) { return presets().count(preset) > 0; }

std::vector<CameraPlacement> presetPlacements(const std::string& preset) {
  auto it = presets().find(preset);
  return it == presets().end() ? std::vector<CameraPlacement>{} : it->second;
}

CameraModel makeCamera(const std::string& preset, int cameraIndex, int width, int height,
                       double boardRotationDeg, double rollDeg) {
  std::vector<CameraPlacement> placements = presetPlacements(preset);
  if (placements.empty()) throw std::invalid_argument("unknown camera preset: " + preset);
  if (cameraIndex < 0 || cameraIndex >= static_cast<int>(placements.size()))
    throw std::invalid_argument("camera index out of range: " + std::to_string(cameraIndex));
  if (width < 16 || height < 16) throw std::invalid_argument("frame size too small");

  CameraModel camera;
  camera.width = width;
  camera.height = height;
  camera.boardRotationDeg = boardRotationDeg;
  camera.rollDeg = rollDeg;
  camera.placement = placements[cameraIndex];
  camera.position = placementPosition(camera.placement);
  camera.rotation = lookAtBull(camera.position, rollDeg);
  cv::Vec3d c(camera.position.x, camera.position.y, camera.position.z);
  camera.tvec = -(camera.rotation * c);
  cv::Rodrigues(cv::Mat(camera.rotation), camera.rvec);

  double focal = kFillOfWindow / windowReachPerFocal(camera);
  camera.cameraMatrix = cv::Matx33d(focal, 0, 0.5 * width, 0, focal, 0.5 * height, 0, 0, 1);
  camera.homography = boardHomography(camera.cameraMatrix, camera.rotation, camera.tvec);
  return camera;
}

cv::Point2d projectBoardPoint(const CameraModel& camera, const cv::Point2d& pointMm) {
  cv::Vec3d h = camera.homography * cv::Vec3d(pointMm.x, pointMm.y, 1.0);
  return {h[0] / h[2], h[1] / h[2]};
}

cv::Point2d projectPoint(const CameraModel& camera, const cv::Point3d& pointMm) {
  cv::Vec3d c = camera.rotation * cv::Vec3d(pointMm.x, pointMm.y, pointMm.z) + camera.tvec;
  cv::Vec3d h = camera.cameraMatrix * c;
  return {h[0] / h[2], h[1] / h[2]};
}

double depthOf(const CameraModel& camera, const cv::Point3d& pointMm) {
  cv::Vec3d c = camera.rotation * cv::Vec3d(pointMm.x, pointMm.y, pointMm.z) + camera.tvec;
  return c[2];
}

CameraModel scaledCamera(const CameraModel& camera, int factor) {
  CameraModel scaled = camera;
  double offset = 0.5 * (factor - 1);
  cv::Matx33d toScaled(factor, 0, offset, 0, factor, offset, 0, 0, 1);
  scaled.width = camera.width * factor;
  scaled.height = camera.height * factor;
  scaled.cameraMatrix = toScaled * camera.cameraMatrix;
  scaled.homography = toScaled * camera.homography;
  return scaled;
}

}  // namespace camera_rig
