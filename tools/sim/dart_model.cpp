// Dart geometry and its depth-ordered drawing.
#include "sim/dart_model.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace dart_model {

namespace {

constexpr int kCircleSteps = 16;

// Lengths along the dart's axis from the board surface, mm, and radii, mm.
constexpr double kPointEnd = 24.0;
constexpr double kBarrelEnd = 70.0;
constexpr double kShaftEnd = 108.0;
constexpr double kFlightStart = 96.0;
constexpr double kFlightFull = 106.0;
constexpr double kFlightEnd = 140.0;
constexpr double kFlightWidth = 19.5;

const cv::Scalar kSteel(150, 148, 146);
const cv::Scalar kBarrelDark(92, 90, 88);
const cv::Scalar kBarrelLight(150, 148, 145);
const std::vector<cv::Scalar> kFlightColours = {cv::Scalar(170, 90, 30), cv::Scalar(40, 170, 215),
                                                cv::Scalar(160, 60, 140)};
const std::vector<cv::Scalar> kShaftColours = {cv::Scalar(40, 40, 45), cv::Scalar(200, 200, 205),
                                               cv::Scalar(60, 50, 40)};

struct Frame3 {
  cv::Vec3d origin, axis, u, v;  // tip point, axis, two unit vectors across the axis
};

Frame3 dartFrame(const Dart& dart) {
  Frame3 f;
  f.origin = cv::Vec3d(dart.targetMm.x, dart.targetMm.y, 0.0);
  f.axis = dartAxis(dart);
  cv::Vec3d helper = std::abs(f.axis[1]) < 0.9 ? cv::Vec3d(0, 1, 0) : cv::Vec3d(1, 0, 0);
  f.u = f.axis.cross(helper);
  f.u /= cv::norm(f.u);
  f.v = f.axis.cross(f.u);
  double spin = dart.spinDeg * CV_PI / 180.0;
  cv::Vec3d u = f.u * std::cos(spin) + f.v * std::sin(spin);
  f.v = f.axis.cross(u);
  f.u = u;
  return f;
}

cv::Point3d toPoint(const cv::Vec3d& v) { return {v[0], v[1], v[2]}; }

// A cone frustum along the axis from s0 (radius r0) to s1 (radius r1).
Piece frustum(const Frame3& f, double s0, double r0, double s1, double r1,
              const cv::Scalar& colour) {
  Piece piece{{}, colour};
  for (int i = 0; i < kCircleSteps; ++i) {
    double a = 2 * CV_PI * i / kCircleSteps;
    cv::Vec3d radial = f.u * std::cos(a) + f.v * std::sin(a);
    piece.points.push_back(toPoint(f.origin + f.axis * s0 + radial * r0));
    piece.points.push_back(toPoint(f.origin + f.axis * s1 + radial * r1));
  }
  return piece;
}

// One flat flight fin in the plane of the axis and the direction at angle a about it.
Piece flight(const Frame3& f, double a, const cv::Scalar& colour) {
  cv::Vec3d radial = f.u * std::cos(a) + f.v * std::sin(a);
  auto at = [&](double s, double w) { return toPoint(f.origin + f.axis * s + radial * w); };
  return Piece{{at(kFlightStart, 1.0), at(kFlightFull, kFlightWidth), at(kFlightEnd, kFlightWidth),
                at(kFlightEnd, 1.0)},
               colour};
}

}  // namespace

cv::Vec3d dartAxis(const Dart& dart) {
  double lean = dart.leanDeg * CV_PI / 180.0;
  double direction = dart.leanDirectionDeg * CV_PI / 180.0;
  return {std::sin(lean) * std::sin(direction), std::sin(lean) * std::cos(direction),
          std::cos(lean)};
}

std::vector<Piece> dartPieces(const Dart& dart) {
  Frame3 f = dartFrame(dart);
  size_t set = static_cast<size_t>(std::abs(dart.colourIndex)) % kFlightColours.size();
  std::vector<Piece> pieces = {
      frustum(f, 0.0, 0.0, kPointEnd, 1.2, kSteel),
      frustum(f, kPointEnd, 2.4, kPointEnd + 4, 3.4, kBarrelLight),
  };
  // Grip rings: alternating dark and light bands along the barrel.
  int bands = 7;
  double bandLength = (kBarrelEnd - kPointEnd - 8) / bands;
  for (int i = 0; i < bands; ++i) {
    double s0 = kPointEnd + 4 + i * bandLength;
    pieces.push_back(frustum(f, s0, 3.4, s0 + bandLength, 3.4, i % 2 ? kBarrelLight : kBarrelDark));
  }
  pieces.push_back(frustum(f, kBarrelEnd - 4, 3.4, kBarrelEnd, 2.4, kBarrelLight));
  pieces.push_back(frustum(f, kBarrelEnd, 2.3, kShaftEnd, 2.3, kShaftColours[set]));
  for (int i = 0; i < 4; ++i) pieces.push_back(flight(f, i * CV_PI / 2, kFlightColours[set]));
  return pieces;
}

void drawPieces(cv::Mat& picture, const camera_rig::CameraModel& camera,
                const std::vector<Piece>& pieces) {
  std::vector<std::pair<double, const Piece*>> order;
  for (const Piece& piece : pieces) {
    cv::Point3d centre(0, 0, 0);
    for (const cv::Point3d& p : piece.points) centre += p;
    centre *= 1.0 / piece.points.size();
    order.emplace_back(camera_rig::depthOf(camera, centre), &piece);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  constexpr int kShift = 4;  // sub-pixel bits for smooth outlines
  for (const auto& entry : order) {
    std::vector<cv::Point3d> visible = camera_rig::clipToFront(camera, entry.second->points);
    if (visible.empty()) continue;
    std::vector<cv::Point> projected;
    for (const cv::Point3d& p : visible) {
      cv::Point2d px = camera_rig::projectPoint(camera, p);
      projected.emplace_back(cvRound(px.x * (1 << kShift)), cvRound(px.y * (1 << kShift)));
    }
    std::vector<cv::Point> hull;
    cv::convexHull(projected, hull);
    cv::fillConvexPoly(picture, hull, entry.second->colour, cv::LINE_AA, kShift);
  }
}

}  // namespace dart_model
