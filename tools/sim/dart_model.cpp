// Dart geometry and its depth-ordered drawing.
#include "sim/dart_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

// What one set of darts looks like (BGR colours).
struct Look {
  cv::Scalar flightA, flightB;  // the two colours of a chequered flight; equal for a plain one
  double flightOpacity;         // 1 for printed flights, low for clear ones
  cv::Scalar barrelLight, barrelDark;  // grip rings alternate between the two
  cv::Scalar shaft;
  double shaftOpacity;
  double pointRadiusMm;  // radius of the point where it meets the barrel
};

// Colours as the real darts on ../shared/real show them under room light.
const cv::Scalar kFlightRed(40, 40, 196), kFlightWhite(232, 234, 236), kFlightBlack(30, 30, 33);
const cv::Scalar kSilverLight(196, 196, 198), kSilverDark(118, 118, 120);
const cv::Scalar kBlackLight(80, 80, 84), kBlackDark(48, 48, 50);
const cv::Scalar kGoldLight(92, 172, 212), kGoldDark(44, 108, 150);
const cv::Scalar kShaftBlack(34, 34, 38), kShaftAluminium(172, 172, 178);
const std::vector<Look> kRealisticLooks = {
    {kFlightRed, kFlightWhite, 1.0, kSilverLight, kSilverDark, kShaftBlack, 1.0, 0.9},
    {kFlightBlack, kFlightBlack, 1.0, kBlackLight, kBlackDark, kShaftAluminium, 1.0, 0.9},
    {kFlightWhite, kFlightWhite, 1.0, kGoldLight, kGoldDark, kShaftBlack, 1.0, 0.9},
    {kFlightWhite, kFlightWhite, 0.25, kSilverLight, kSilverDark, kFlightWhite, 0.45, 0.9},
    {kFlightBlack, kFlightWhite, 1.0, kGoldLight, kGoldDark, kShaftBlack, 1.0, 0.9},
};

Look lookOf(const Dart& dart) {
  const size_t index = static_cast<size_t>(std::abs(dart.colourIndex));
  if (dart.style == "realistic") return kRealisticLooks[index % kRealisticLooks.size()];
  if (dart.style != "plain") throw std::invalid_argument("unknown dart style: " + dart.style);
  const size_t set = index % kFlightColours.size();
  return {kFlightColours[set], kFlightColours[set], 1.0, kBarrelLight, kBarrelDark,
          kShaftColours[set], 1.0, 1.2};
}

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

// Outline of a flight fin in its own plane: (distance along the axis, distance from it), mm.
std::vector<cv::Point2d> finOutline() {
  return {{kFlightStart, 1.0}, {kFlightFull, kFlightWidth}, {kFlightEnd, kFlightWidth},
          {kFlightEnd, 1.0}};
}

// The part of a convex outline inside the box [low, high] (Sutherland-Hodgman, one side at a time).
std::vector<cv::Point2d> clipToBox(std::vector<cv::Point2d> outline, const cv::Point2d& low,
                                   const cv::Point2d& high) {
  auto clipSide = [&outline](auto inside, auto cross) {
    std::vector<cv::Point2d> kept;
    for (size_t i = 0; i < outline.size(); ++i) {
      const cv::Point2d& a = outline[i];
      const cv::Point2d& b = outline[(i + 1) % outline.size()];
      if (inside(a)) kept.push_back(a);
      if (inside(a) != inside(b)) kept.push_back(cross(a, b));
    }
    outline = kept;
  };
  auto atS = [](double s) {
    return [s](const cv::Point2d& a, const cv::Point2d& b) {
      return a + (b - a) * ((s - a.x) / (b.x - a.x));
    };
  };
  auto atW = [](double w) {
    return [w](const cv::Point2d& a, const cv::Point2d& b) {
      return a + (b - a) * ((w - a.y) / (b.y - a.y));
    };
  };
  clipSide([&](const cv::Point2d& p) { return p.x >= low.x; }, atS(low.x));
  clipSide([&](const cv::Point2d& p) { return p.x <= high.x; }, atS(high.x));
  clipSide([&](const cv::Point2d& p) { return p.y >= low.y; }, atW(low.y));
  clipSide([&](const cv::Point2d& p) { return p.y <= high.y; }, atW(high.y));
  return outline;
}

// One flat flight fin in the plane of the axis and the direction at angle a about it: one piece
// for a plain flight, a chequer of cells (4 along, 2 across) for a two-colour one.
std::vector<Piece> flight(const Frame3& f, double a, int fin, const Look& look) {
  cv::Vec3d radial = f.u * std::cos(a) + f.v * std::sin(a);
  auto piece = [&](const std::vector<cv::Point2d>& outline, const cv::Scalar& colour) {
    Piece p{{}, colour, look.flightOpacity};
    for (const cv::Point2d& q : outline) p.points.push_back(toPoint(f.origin + f.axis * q.x + radial * q.y));
    return p;
  };
  if (look.flightA == look.flightB) return {piece(finOutline(), look.flightA)};
  constexpr int kAlong = 4, kAcross = 2;
  const double cellS = (kFlightEnd - kFlightStart) / kAlong, cellW = (kFlightWidth - 1.0) / kAcross;
  std::vector<Piece> cells;
  for (int i = 0; i < kAlong; ++i)
    for (int j = 0; j < kAcross; ++j) {
      const cv::Point2d low(kFlightStart + i * cellS, 1.0 + j * cellW);
      std::vector<cv::Point2d> cell = clipToBox(finOutline(), low, low + cv::Point2d(cellS, cellW));
      if (cell.size() >= 3)
        cells.push_back(piece(cell, (i + j + fin) % 2 ? look.flightB : look.flightA));
    }
  return cells;
}

// A see-through piece: filled on a copy of what lies behind, then mixed in by its opacity.
void fillSeeThrough(cv::Mat& picture, const std::vector<cv::Point>& hull, const cv::Scalar& colour,
                    double opacity, int shift) {
  const cv::Rect bounds = cv::boundingRect(hull);
  const cv::Rect box = cv::Rect(bounds.x >> shift, bounds.y >> shift, (bounds.width >> shift) + 3,
                                (bounds.height >> shift) + 3) &
                       cv::Rect(0, 0, picture.cols, picture.rows);
  if (box.empty()) return;
  cv::Mat behind = picture(box);
  cv::Mat filled = behind.clone();
  std::vector<cv::Point> moved;
  for (const cv::Point& p : hull) moved.push_back(p - cv::Point(box.x << shift, box.y << shift));
  cv::fillConvexPoly(filled, moved, colour, cv::LINE_AA, shift);
  cv::addWeighted(filled, opacity, behind, 1.0 - opacity, 0.0, behind);
}

}  // namespace

cv::Vec3d dartAxis(const Dart& dart) {
  double lean = dart.leanDeg * CV_PI / 180.0;
  double direction = dart.leanDirectionDeg * CV_PI / 180.0;
  return {std::sin(lean) * std::sin(direction), std::sin(lean) * std::cos(direction),
          std::cos(lean)};
}

std::vector<std::string> dartStyles() { return {"plain", "realistic"}; }

std::vector<Piece> dartPieces(const Dart& dart) {
  const Look look = lookOf(dart);
  Frame3 f = dartFrame(dart);
  std::vector<Piece> pieces = {
      frustum(f, 0.0, 0.0, kPointEnd, look.pointRadiusMm, kSteel),
      frustum(f, kPointEnd, 2.4, kPointEnd + 4, 3.4, look.barrelLight),
  };
  // Grip rings: alternating dark and light bands along the barrel.
  int bands = 7;
  double bandLength = (kBarrelEnd - kPointEnd - 8) / bands;
  for (int i = 0; i < bands; ++i) {
    double s0 = kPointEnd + 4 + i * bandLength;
    pieces.push_back(
        frustum(f, s0, 3.4, s0 + bandLength, 3.4, i % 2 ? look.barrelLight : look.barrelDark));
  }
  pieces.push_back(frustum(f, kBarrelEnd - 4, 3.4, kBarrelEnd, 2.4, look.barrelLight));
  pieces.push_back(frustum(f, kBarrelEnd, 2.3, kShaftEnd, 2.3, look.shaft));
  pieces.back().opacity = look.shaftOpacity;
  for (int i = 0; i < 4; ++i) {
    std::vector<Piece> fin = flight(f, i * CV_PI / 2, i, look);
    pieces.insert(pieces.end(), fin.begin(), fin.end());
  }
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
    if (entry.second->opacity >= 1.0)
      cv::fillConvexPoly(picture, hull, entry.second->colour, cv::LINE_AA, kShift);
    else
      fillSeeThrough(picture, hull, entry.second->colour, entry.second->opacity, kShift);
  }
}

}  // namespace dart_model
