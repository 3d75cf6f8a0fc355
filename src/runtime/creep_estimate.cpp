// Creep estimate: a rigid move and a change of light fitted by Gauss-Newton steps on small,
// smoothed copies of the two pictures, coarse first and refined only when the camera moved.
#include "runtime/creep_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace creep_estimate {
namespace {

// A rigid move of the whole picture about its centre, and the light change that goes with it
// (current = gain * reference + offset).
struct Move {
  double dx = 0.0;     // px of the whole picture
  double dy = 0.0;     // px of the whole picture
  double angle = 0.0;  // radians
  double gain = 1.0;
  double offset = 0.0;  // grey levels
};

// Both pictures at one scale, smoothed, with what the fit needs of the reference.
struct Copies {
  cv::Mat reference;  // CV_32F
  cv::Mat current;    // CV_32F
  cv::Mat gradX;      // reference's levels per px of the copy, CV_32F
  cv::Mat gradY;
  cv::Mat edge;       // reference's gradient length, CV_32F
  double sx = 1.0;    // copy px per px of the whole picture, across
  double sy = 1.0;    // and down
  cv::Point2d centre; // the whole picture's centre, px of the whole picture
};

cv::Mat smallSmoothed(const cv::Mat& grey, double scale, double sigma) {
  cv::Mat small;
  cv::resize(grey, small, cv::Size(), scale, scale, cv::INTER_AREA);
  cv::Mat smooth;
  small.convertTo(smooth, CV_32F);
  cv::GaussianBlur(smooth, smooth, cv::Size(), sigma);
  return smooth;
}

Copies copiesAt(const cv::Mat& reference, const cv::Mat& current, int width,
                const CreepParams& params) {
  const double scale = std::min(1.0, width / static_cast<double>(reference.cols));
  Copies copies;
  copies.reference = smallSmoothed(reference, scale, params.smoothingPx);
  copies.current = smallSmoothed(current, scale, params.smoothingPx);
  cv::Sobel(copies.reference, copies.gradX, CV_32F, 1, 0, 3, 1.0 / 8.0);
  cv::Sobel(copies.reference, copies.gradY, CV_32F, 0, 1, 3, 1.0 / 8.0);
  cv::magnitude(copies.gradX, copies.gradY, copies.edge);
  copies.sx = copies.reference.cols / static_cast<double>(reference.cols);
  copies.sy = copies.reference.rows / static_cast<double>(reference.rows);
  copies.centre = cv::Point2d((reference.cols - 1) / 2.0, (reference.rows - 1) / 2.0);
  return copies;
}

// Reference px -> current px of the whole picture.
cv::Matx33d wholeWarp(const Move& move, const cv::Point2d& centre) {
  const double c = std::cos(move.angle);
  const double s = std::sin(move.angle);
  return cv::Matx33d(c, -s, centre.x - c * centre.x + s * centre.y + move.dx,  //
                     s, c, centre.y - s * centre.x - c * centre.y + move.dy,   //
                     0, 0, 1);
}

// The same warp acting on the copy's pixels (pixel centres kept where the shrink puts them).
cv::Matx23d copyWarp(const Move& move, const Copies& copies) {
  const cv::Matx33d toCopy(copies.sx, 0, 0.5 * copies.sx - 0.5, 0, copies.sy,
                           0.5 * copies.sy - 0.5, 0, 0, 1);
  const cv::Matx33d warp = toCopy * wholeWarp(move, copies.centre) * toCopy.inv();
  return cv::Matx23d(warp(0, 0), warp(0, 1), warp(0, 2), warp(1, 0), warp(1, 1), warp(1, 2));
}

// Sums of the weighted normal equations over the pixels the fit believes.
struct Normal {
  cv::Matx<double, 5, 5> matrix = cv::Matx<double, 5, 5>::zeros();
  cv::Matx<double, 5, 1> vector = cv::Matx<double, 5, 1>::zeros();
};

// The four corner pixels of a picture of `size`.
std::array<cv::Point2d, 4> cornersOf(const cv::Size& size) {
  return {cv::Point2d(0, 0), cv::Point2d(size.width - 1, 0), cv::Point2d(0, size.height - 1),
          cv::Point2d(size.width - 1, size.height - 1)};
}

// Rows and columns of the copy whose pixels `warp` maps inside the current picture's copy.
cv::Rect landingInside(const cv::Matx23d& warp, const cv::Size& size) {
  double farthest = 0.0;
  for (const cv::Point2d& corner : cornersOf(size)) {
    const double u = warp(0, 0) * corner.x + warp(0, 1) * corner.y + warp(0, 2);
    const double v = warp(1, 0) * corner.x + warp(1, 1) * corner.y + warp(1, 2);
    farthest = std::max(farthest, std::max(std::abs(u - corner.x), std::abs(v - corner.y)));
  }
  const int margin = static_cast<int>(std::ceil(farthest)) + 1;
  return cv::Rect(margin, margin, size.width - 2 * margin, size.height - 2 * margin);
}

Normal normalOf(const Copies& copies, const Move& move, double reachPx,
                const CreepParams& params) {
  const cv::Matx23d warp = copyWarp(move, copies);
  cv::Mat warped;
  cv::warpAffine(copies.current, warped, cv::Mat(warp), copies.current.size(),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  const cv::Rect inside = landingInside(warp, warped.size());
  std::vector<double> leversX(warped.cols);
  for (int x = 0; x < warped.cols; ++x) leversX[x] = (x + 0.5) / copies.sx - 0.5 - copies.centre.x;
  Normal normal;
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    const float* now = warped.ptr<float>(y);
    const float* was = copies.reference.ptr<float>(y);
    const float* gx = copies.gradX.ptr<float>(y);
    const float* gy = copies.gradY.ptr<float>(y);
    const float* edge = copies.edge.ptr<float>(y);
    // The turn's lever in the whole picture's px.
    const double leverY = (y + 0.5) / copies.sy - 0.5 - copies.centre.y;
    for (int x = inside.x; x < inside.x + inside.width; ++x) {
      const double residual = now[x] - move.gain * was[x] - move.offset;
      if (std::abs(residual) > params.noiseLevels + reachPx * edge[x]) continue;
      const double ax = gx[x] * copies.sx;
      const double ay = gy[x] * copies.sy;
      const std::array<double, 5> j = {ax, ay, -ax * leverY + ay * leversX[x], -was[x], -1.0};
      for (int r = 0; r < 5; ++r) {
        normal.vector(r) -= j[r] * residual;
        for (int c = r; c < 5; ++c) normal.matrix(r, c) += j[r] * j[c];
      }
    }
  }
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < r; ++c) normal.matrix(r, c) = normal.matrix(c, r);
  return normal;
}

// Gauss-Newton steps at one scale from `move`, believing residuals a move of up to `reachPx`
// explains, until a step moves no pixel by stopPx.
Move fittedWithin(const Copies& copies, Move move, double reachPx, const CreepParams& params) {
  const double lever = 0.5 * std::hypot(copies.reference.cols, copies.reference.rows);
  for (int i = 0; i < params.iterations; ++i) {
    const Normal normal = normalOf(copies, move, reachPx, params);
    cv::Matx<double, 5, 1> step;
    if (!cv::solve(normal.matrix, normal.vector, step, cv::DECOMP_CHOLESKY)) break;
    move.dx += step(0);
    move.dy += step(1);
    move.angle += step(2);
    move.gain += step(3);
    move.offset += step(4);
    const double moved =
        std::hypot(step(0) * copies.sx, step(1) * copies.sy) + std::abs(step(2)) * lever;
    if (moved < params.stopPx) break;
  }
  return move;
}

// The move at one scale: first within the full reach, then within what is left once the
// pictures lie close, which leaves out the edges of darts that lie across the board's.
Move fitted(const Copies& copies, const Move& start, const CreepParams& params) {
  const Move near = fittedWithin(copies, start, params.reachPx, params);
  return fittedWithin(copies, near, params.settledReachPx, params);
}

}  // namespace

double largestMove(const cv::Matx33d& warp, const cv::Size& size) {
  double largest = 0.0;
  for (const cv::Point2d& corner : cornersOf(size)) {
    const cv::Vec3d mapped = warp * cv::Vec3d(corner.x, corner.y, 1.0);
    largest = std::max(largest, std::hypot(mapped[0] / mapped[2] - corner.x,
                                           mapped[1] / mapped[2] - corner.y));
  }
  return largest;
}

view_registration::Registration creepOf(const cv::Mat& reference, const cv::Mat& current,
                                        const CreepParams& params) {
  const Copies coarse = copiesAt(reference, current, params.coarseWidth, params);
  Move move = fitted(coarse, Move{}, params);
  if (largestMove(wholeWarp(move, coarse.centre), reference.size()) >= params.refineFromPx)
    move = fitted(copiesAt(reference, current, params.fineWidth, params), move, params);
  view_registration::Registration creep;
  creep.warp = wholeWarp(move, coarse.centre);
  creep.shift = std::hypot(move.dx, move.dy);
  creep.turn = move.angle * 180.0 / CV_PI;
  creep.converged = true;
  return creep;
}

}  // namespace creep_estimate
