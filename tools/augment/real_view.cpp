// New camera views of a real picture's board: the view is a board model of its own (homography
// from a turned, tilted camera plus barrel distortion), and every new pixel is found on the board
// plane and then in the source picture.
#include "tools/augment/real_view.h"

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace real_view {
namespace {

constexpr double kFocalShare = 1.0;  // focal length of the drawn cameras, times the picture width

// Neighbouring seeds give neighbouring first draws of OpenCV's generator; a mixing step
// (splitmix64) makes every seed's view independent.
uint64_t mixed(uint64_t seed) {
  uint64_t z = seed + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

cv::Point2d applyHomography(const cv::Matx33d& h, const cv::Point2d& p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// Board plane (mm) -> undistorted pixel of a camera that sees the board turned clockwise by
// turnDeg, its plane tilted by tiltDeg about an axis at tiltAxisDeg, the outer double ring about
// radiusPx across and the bull at `bull`.
cv::Matx33d cameraHomography(double turnDeg, double tiltDeg, double tiltAxisDeg, double radiusPx,
                             const cv::Point2d& bull, double focalPx) {
  const double t = turnDeg * CV_PI / 180.0;
  const cv::Matx33d turn(std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1);
  const double axis = tiltAxisDeg * CV_PI / 180.0;
  const double tilt = tiltDeg * CV_PI / 180.0;
  cv::Matx33d tiltRotation;
  cv::Rodrigues(cv::Vec3d(std::cos(axis), std::sin(axis), 0) * tilt, tiltRotation);
  const double distance = focalPx * dartboard::kStandardRings.outerDouble / radiusPx;
  const cv::Matx33d plane(tiltRotation(0, 0), tiltRotation(0, 1), 0, tiltRotation(1, 0),
                          tiltRotation(1, 1), 0, tiltRotation(2, 0), tiltRotation(2, 1), distance);
  const cv::Matx33d intrinsics(focalPx, 0, bull.x, 0, focalPx, bull.y, 0, 0, 1);
  return intrinsics * plane * turn;
}

double bullCoordinate(cv::RNG& rng, int length, double margin) {
  if (2.0 * margin >= length) return 0.5 * length;
  return rng.uniform(margin, length - margin);
}

cv::Mat lit(const cv::Mat& picture, const View& view, uint64_t seed) {
  cv::Mat light;
  picture.convertTo(light, CV_32FC3, 1.0 / 255.0);
  std::vector<cv::Mat> channels;
  cv::split(light, channels);
  for (int c = 0; c < 3; ++c) {
    channels[c] *= view.channelGains[c] * view.brightness;
    cv::max(channels[c], 0.0, channels[c]);
    cv::pow(channels[c], view.gamma, channels[c]);
  }
  cv::merge(channels, light);
  cv::Mat noise(light.size(), CV_32FC3);
  cv::RNG rng(mixed(seed + 1));
  rng.fill(noise, cv::RNG::NORMAL, 0.0, view.noise / 255.0);
  light += noise;
  cv::Mat result;
  light.convertTo(result, CV_8UC3, 255.0);
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", result, jpeg, {cv::IMWRITE_JPEG_QUALITY, view.jpegQuality});
  return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

}  // namespace

View randomView(uint64_t seed, const ViewRanges& ranges, double turnDeg) {
  cv::RNG rng(mixed(seed));
  View view;
  view.turnDeg = turnDeg >= 0.0 ? turnDeg : rng.uniform(0.0, 360.0);
  view.tiltDeg = rng.uniform(0.0, ranges.maxTiltDeg);
  const double tiltAxis = rng.uniform(0.0, 180.0);
  const double maxRadius = ranges.maxRadiusShare * ranges.size.height;
  const double radius =
      ranges.minRadiusPx * std::exp(rng.uniform(0.0, std::log(maxRadius / ranges.minRadiusPx)));
  const double margin = ranges.minEdgeDistance * radius;
  const cv::Point2d bull(bullCoordinate(rng, ranges.size.width, margin),
                         bullCoordinate(rng, ranges.size.height, margin));
  view.camera.homography = cameraHomography(view.turnDeg, view.tiltDeg, tiltAxis, radius, bull,
                                            kFocalShare * ranges.size.width);
  view.camera.center = cv::Point2d(ranges.size.width / 2.0, ranges.size.height / 2.0);
  view.camera.unit = ranges.size.width / 2.0;
  view.camera.k1 = -rng.uniform(0.0, ranges.maxK1);
  for (int c = 0; c < 3; ++c) {
    view.channelGains[c] = 1.0 + rng.uniform(-ranges.maxChannelGain, ranges.maxChannelGain);
  }
  view.brightness = rng.uniform(ranges.minBrightness, ranges.maxBrightness);
  view.gamma = std::exp(rng.uniform(-0.25, 0.25));
  view.noise = rng.uniform(0.0, ranges.maxNoise);
  view.jpegQuality = rng.uniform(ranges.minJpegQuality, 96);
  view.camera.found = true;
  return view;
}

cv::Mat warpedPicture(const cv::Mat& source, const cv::Matx33d& sourceBoardToPixel,
                      const View& view, uint64_t seed) {
  const cv::Size size(static_cast<int>(2 * view.camera.center.x),
                      static_cast<int>(2 * view.camera.center.y));
  cv::Mat mapX(size, CV_32F), mapY(size, CV_32F);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const cv::Point2d board = board_view::unproject(view.camera, cv::Point2d(x, y));
      const cv::Point2d s = applyHomography(sourceBoardToPixel, board);
      mapX.at<float>(y, x) = static_cast<float>(s.x);
      mapY.at<float>(y, x) = static_cast<float>(s.y);
    }
  }
  cv::Mat warped;
  cv::remap(source, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
            cv::Scalar(38, 42, 46));
  return lit(warped, view, seed);
}

cv::Point2d warpedPoint(const cv::Point2d& sourcePixel, const cv::Matx33d& sourceBoardToPixel,
                        const View& view) {
  return board_view::project(view.camera, applyHomography(sourceBoardToPixel.inv(), sourcePixel));
}

}  // namespace real_view
