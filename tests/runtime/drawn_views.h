// Pictures drawn in code for the registration and dart-finding tests: a grey board whose every
// shift shows, softened as a lens softens it, and the same board seen by a camera that moved,
// turned or looks from a slightly other angle.
#pragma once

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace drawn_views {

inline const cv::Size kSize(640, 640);
inline const cv::Point2f kBull(320, 320);
inline const cv::RotatedRect kOuterDouble(kBull, cv::Size2f(440, 440), 0.0f);

// A grey board: twenty alternating light and dark sectors, rings, wires and a speckled surround
// so that every shift of the picture shows.
inline cv::Mat board() {
  cv::Mat picture(kSize, CV_8UC1, cv::Scalar(170));
  cv::RNG random(7);
  for (int k = 0; k < 400; ++k)
    cv::circle(picture, cv::Point(random.uniform(0, kSize.width), random.uniform(0, kSize.height)),
               3, cv::Scalar(random.uniform(100, 230)), cv::FILLED);
  cv::circle(picture, kBull, 260, cv::Scalar(30), cv::FILLED);
  for (int k = 0; k < 20; ++k) {
    const double from = 18.0 * k - 9.0;
    cv::ellipse(picture, kBull, cv::Size(220, 220), 0.0, from, from + 18.0,
                cv::Scalar(k % 2 ? 210 : 50), cv::FILLED);
  }
  for (int radius : {220, 205, 140, 128, 20, 9})
    cv::circle(picture, kBull, radius, cv::Scalar(120), 2);
  for (int k = 0; k < 20; ++k) {
    const double angle = (18.0 * k - 9.0) * CV_PI / 180.0;
    cv::line(picture, kBull, kBull + 220.0f * cv::Point2f(std::cos(angle), std::sin(angle)),
             cv::Scalar(240), 1, cv::LINE_AA);
  }
  return picture;
}

// The picture through a lens, which softens every edge.
inline cv::Mat photographed(const cv::Mat& picture) {
  cv::Mat soft;
  cv::GaussianBlur(picture, soft, cv::Size(5, 5), 1.0);
  return soft;
}

// The picture as a camera moved by (dx, dy) px and turned by `degrees` about the bull sees it.
inline cv::Mat moved(const cv::Mat& picture, double dx, double dy, double degrees) {
  cv::Mat warp = cv::getRotationMatrix2D(kBull, degrees, 1.0);
  warp.at<double>(0, 2) += dx;
  warp.at<double>(1, 2) += dy;
  cv::Mat out;
  cv::warpAffine(picture, out, warp, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

// The board as a camera that moved by (dx, dy) px sees it when it also looks from a slightly
// other angle: the board plane's homography, which foreshortens the side `lean` points to by
// about 1 % at the double ring.
inline cv::Matx33d tiltedView(double dx, double dy, cv::Point2d lean) {
  const cv::Matx33d toBull(1, 0, -kBull.x, 0, 1, -kBull.y, 0, 0, 1);
  const cv::Matx33d tilt(1, 0, 0, 0, 1, 0, lean.x * 4e-5, lean.y * 4e-5, 1);
  const cv::Matx33d back(1, 0, kBull.x + dx, 0, 1, kBull.y + dy, 0, 0, 1);
  return back * tilt * toBull;
}

inline cv::Mat seenThrough(const cv::Mat& picture, const cv::Matx33d& view) {
  cv::Mat out;
  cv::warpPerspective(picture, out, cv::Mat(view), picture.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  return out;
}

}  // namespace drawn_views
