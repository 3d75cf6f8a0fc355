// Hand geometry for the simulated dart takeout.
#include "sim/takeout_hand.h"

#include <cmath>

namespace takeout_hand {

namespace {

const cv::Scalar kSkin(118, 150, 206);
const cv::Scalar kSkinShade(100, 130, 186);
const cv::Scalar kSleeve(90, 60, 40);
// Where the hand rests outside the board before and after the pull, board plane mm.
const cv::Point2d kRestPoint(80.0, -600.0);

// Flat ellipse parallel to the board.
dart_model::Piece disc(const cv::Point3d& centre, double halfWidth, double halfHeight,
                       const cv::Scalar& colour) {
  dart_model::Piece piece{{}, colour};
  for (int i = 0; i < 24; ++i) {
    double a = 2 * CV_PI * i / 24;
    piece.points.emplace_back(centre.x + halfWidth * std::cos(a),
                              centre.y + halfHeight * std::sin(a), centre.z);
  }
  return piece;
}

// Round limb from a to b with radii ra and rb: two end circles in planes across the limb.
dart_model::Piece limb(const cv::Point3d& a, const cv::Point3d& b, double ra, double rb,
                       const cv::Scalar& colour) {
  cv::Vec3d axis(b.x - a.x, b.y - a.y, b.z - a.z);
  axis /= cv::norm(axis);
  cv::Vec3d u = axis.cross(std::abs(axis[2]) < 0.9 ? cv::Vec3d(0, 0, 1) : cv::Vec3d(1, 0, 0));
  u /= cv::norm(u);
  cv::Vec3d v = axis.cross(u);
  dart_model::Piece piece{{}, colour};
  for (int i = 0; i < 16; ++i) {
    double t = 2 * CV_PI * i / 16;
    cv::Vec3d radial = u * std::cos(t) + v * std::sin(t);
    piece.points.emplace_back(cv::Point3d(a) + cv::Point3d(radial * ra));
    piece.points.emplace_back(cv::Point3d(b) + cv::Point3d(radial * rb));
  }
  return piece;
}

}  // namespace

std::vector<dart_model::Piece> handPieces(const cv::Point2d& palmMm, double heightMm) {
  cv::Point3d palm(palmMm.x, palmMm.y, heightMm);
  std::vector<dart_model::Piece> pieces;
  // Forearm from the wrist (below right of the palm) back towards the player.
  cv::Point3d wrist = palm + cv::Point3d(25, -60, 10);
  pieces.push_back(limb(wrist + cv::Point3d(40, -260, 110), wrist, 42, 32, kSleeve));
  pieces.push_back(limb(wrist + cv::Point3d(30, -90, 30), wrist, 34, 30, kSkinShade));
  pieces.push_back(disc(palm, 48, 55, kSkin));
  // Four fingers curled towards the board and a thumb to the left.
  for (int i = 0; i < 4; ++i) {
    cv::Point3d base = palm + cv::Point3d(-30 + 20 * i, 45, 0);
    pieces.push_back(limb(base, base + cv::Point3d(-4 + 2 * i, 55, -25), 9, 8, kSkinShade));
  }
  cv::Point3d thumbBase = palm + cv::Point3d(-40, -10, 5);
  pieces.push_back(limb(thumbBase, thumbBase + cv::Point3d(-35, 40, -15), 11, 9, kSkinShade));
  return pieces;
}

cv::Point2d palmPath(const cv::Point2d& grabPointMm, double t) {
  double towards = t <= 0.5 ? t / 0.5 : (1.0 - t) / 0.5;
  double eased = 0.5 - 0.5 * std::cos(CV_PI * std::min(1.0, std::max(0.0, towards)));
  return kRestPoint + (grabPointMm - kRestPoint) * eased;
}

}  // namespace takeout_hand
