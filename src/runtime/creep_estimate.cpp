// Creep estimate: a rigid move and a change of light fitted by Gauss-Newton steps on small,
// smoothed copies of the two pictures, coarse first and refined only when the camera moved.
#include "runtime/creep_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "runtime/grey_frames.h"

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
  ReferenceCopy reference;
  cv::Mat current;     // CV_32F, the reference copy's size
  cv::Point2d centre;  // the whole picture's centre, px of the whole picture
};

// The picture shrunk by area means to `width` (never enlarged) and smoothed by sigma px.
cv::Mat smallSmoothed(const cv::Mat& grey, int width, double sigma) {
  const double scale = std::min(1.0, width / static_cast<double>(grey.cols));
  const cv::Size small(cvRound(grey.cols * scale), cvRound(grey.rows * scale));
  cv::Mat smooth;
  grey_frames::areaMeans(grey, small).convertTo(smooth, CV_32F);
  cv::GaussianBlur(smooth, smooth, cv::Size(), sigma);
  return smooth;
}

// How the copy's levels change when the whole picture moves: per px across and down, and per
// radian turned about the picture's centre.
ReferenceCopy referenceCopyAt(const cv::Mat& reference, int width, const CreepParams& params) {
  ReferenceCopy copy;
  copy.smoothed = smallSmoothed(reference, width, params.smoothingPx);
  copy.sx = copy.smoothed.cols / static_cast<double>(reference.cols);
  copy.sy = copy.smoothed.rows / static_cast<double>(reference.rows);
  cv::Mat gradX;
  cv::Mat gradY;
  cv::Sobel(copy.smoothed, gradX, CV_32F, 1, 0, 3, 1.0 / 8.0);
  cv::Sobel(copy.smoothed, gradY, CV_32F, 0, 1, 3, 1.0 / 8.0);
  cv::magnitude(gradX, gradY, copy.edge);
  copy.byX = gradX * copy.sx;
  copy.byY = gradY * copy.sy;
  copy.byTurn.create(copy.smoothed.size(), CV_32F);
  const cv::Point2d centre((reference.cols - 1) / 2.0, (reference.rows - 1) / 2.0);
  for (int y = 0; y < copy.smoothed.rows; ++y) {
    // The turn's lever in the whole picture's px.
    const double leverY = (y + 0.5) / copy.sy - 0.5 - centre.y;
    const float* byX = copy.byX.ptr<float>(y);
    const float* byY = copy.byY.ptr<float>(y);
    float* byTurn = copy.byTurn.ptr<float>(y);
    for (int x = 0; x < copy.smoothed.cols; ++x) {
      const double leverX = (x + 0.5) / copy.sx - 0.5 - centre.x;
      byTurn[x] = static_cast<float>(-byX[x] * leverY + byY[x] * leverX);
    }
  }
  return copy;
}

Copies copiesAt(const ReferenceCopy& reference, const cv::Mat& current, int width,
                const CreepParams& params) {
  Copies copies;
  copies.reference = reference;
  copies.current = smallSmoothed(current, width, params.smoothingPx);
  copies.centre = cv::Point2d((current.cols - 1) / 2.0, (current.rows - 1) / 2.0);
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
  const cv::Matx33d toCopy(copies.reference.sx, 0, 0.5 * copies.reference.sx - 0.5, 0,
                           copies.reference.sy, 0.5 * copies.reference.sy - 0.5, 0, 0, 1);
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

// One row's share of the normal equations: j = (byX, byY, byTurn, -reference, -1) per believed
// pixel; the 15 products of j's upper triangle, then the 5 of j with the residual.
const int kRowSums = 20;

// What a row's pixels need: the warped current copy and the reference's copy, row-aligned.
struct RowOf {
  const float* now;
  const float* was;
  const float* edge;
  const float* byX;
  const float* byY;
  const float* byTurn;
};

void addPixel(const RowOf& row, int x, const Move& move, float limitLevels, float reach,
              float* sums) {
  const float residual =
      row.now[x] - static_cast<float>(move.gain) * row.was[x] - static_cast<float>(move.offset);
  if (std::abs(residual) > limitLevels + reach * row.edge[x]) return;
  const float j[5] = {row.byX[x], row.byY[x], row.byTurn[x], -row.was[x], -1.0f};
  int at = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = r; c < 5; ++c) sums[at++] += j[r] * j[c];
  for (int r = 0; r < 5; ++r) sums[at++] -= j[r] * residual;
}

// Sums over the row's pixels from `from` to `to`, four at a time where the machine has the
// vector unit; in single precision, as a row is short.
void addRow(const RowOf& row, int from, int to, const Move& move, float limitLevels, float reach,
            float* sums) {
  int x = from;
#if CV_SIMD128
  const cv::v_float32x4 gain = cv::v_setall_f32(static_cast<float>(move.gain));
  const cv::v_float32x4 offset = cv::v_setall_f32(static_cast<float>(move.offset));
  const cv::v_float32x4 limit = cv::v_setall_f32(limitLevels);
  const cv::v_float32x4 reachOf = cv::v_setall_f32(reach);
  const cv::v_float32x4 minusOne = cv::v_setall_f32(-1.0f);
  cv::v_float32x4 acc[kRowSums];
  for (cv::v_float32x4& a : acc) a = cv::v_setzero_f32();
  for (; x + 4 <= to; x += 4) {
    const cv::v_float32x4 was = cv::v_load(row.was + x);
    const cv::v_float32x4 residual = cv::v_load(row.now + x) - gain * was - offset;
    const cv::v_float32x4 believed =
        cv::v_abs(residual) <= limit + reachOf * cv::v_load(row.edge + x);
    const cv::v_float32x4 j[5] = {cv::v_load(row.byX + x) & believed,
                                  cv::v_load(row.byY + x) & believed,
                                  cv::v_load(row.byTurn + x) & believed,
                                  (cv::v_setzero_f32() - was) & believed, minusOne & believed};
    int at = 0;
    for (int r = 0; r < 5; ++r) {
      for (int c = r; c < 5; ++c, ++at) acc[at] = cv::v_fma(j[r], j[c], acc[at]);
    }
    for (int r = 0; r < 5; ++r, ++at) acc[at] = acc[at] - j[r] * residual;
  }
  for (int k = 0; k < kRowSums; ++k) sums[k] += cv::v_reduce_sum(acc[k]);
#endif
  for (; x < to; ++x) addPixel(row, x, move, limitLevels, reach, sums);
}

Normal normalOf(const Copies& copies, const Move& move, double reachPx, const CreepParams& params) {
  const cv::Matx23d warp = copyWarp(move, copies);
  cv::Mat warped;
  cv::warpAffine(copies.current, warped, cv::Mat(warp), copies.current.size(),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  const cv::Rect inside = landingInside(warp, warped.size());
  const ReferenceCopy& reference = copies.reference;
  double sums[kRowSums] = {};
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    const RowOf row{warped.ptr<float>(y),         reference.smoothed.ptr<float>(y),
                    reference.edge.ptr<float>(y), reference.byX.ptr<float>(y),
                    reference.byY.ptr<float>(y),  reference.byTurn.ptr<float>(y)};
    float rowSums[kRowSums] = {};
    addRow(row, inside.x, inside.x + inside.width, move, static_cast<float>(params.noiseLevels),
           static_cast<float>(reachPx), rowSums);
    for (int k = 0; k < kRowSums; ++k) sums[k] += rowSums[k];
  }
  Normal normal;
  int at = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = r; c < 5; ++c) normal.matrix(r, c) = normal.matrix(c, r) = sums[at++];
  for (int r = 0; r < 5; ++r) normal.vector(r) = sums[at++];
  return normal;
}

// Gauss-Newton steps at one scale from `move`, believing residuals a move of up to `reachPx`
// explains, until a step moves no pixel by stopPx.
Move fittedWithin(const Copies& copies, Move move, double reachPx, const CreepParams& params) {
  const double lever =
      0.5 * std::hypot(copies.reference.smoothed.cols, copies.reference.smoothed.rows);
  for (int i = 0; i < params.iterations; ++i) {
    const Normal normal = normalOf(copies, move, reachPx, params);
    cv::Matx<double, 5, 1> step;
    if (!cv::solve(normal.matrix, normal.vector, step, cv::DECOMP_CHOLESKY)) break;
    move.dx += step(0);
    move.dy += step(1);
    move.angle += step(2);
    move.gain += step(3);
    move.offset += step(4);
    const double moved = std::hypot(step(0) * copies.reference.sx, step(1) * copies.reference.sy) +
                         std::abs(step(2)) * lever;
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
    largest = std::max(
        largest, std::hypot(mapped[0] / mapped[2] - corner.x, mapped[1] / mapped[2] - corner.y));
  }
  return largest;
}

PreparedReference prepared(const cv::Mat& reference, const CreepParams& params) {
  return PreparedReference{reference, referenceCopyAt(reference, params.coarseWidth, params)};
}

view_registration::Registration creepOf(const PreparedReference& reference, const cv::Mat& current,
                                        const CreepParams& params) {
  const Copies coarse = copiesAt(reference.coarse, current, params.coarseWidth, params);
  Move move = fitted(coarse, Move{}, params);
  if (largestMove(wholeWarp(move, coarse.centre), current.size()) >= params.refineFromPx) {
    const ReferenceCopy fine = referenceCopyAt(reference.picture, params.fineWidth, params);
    move = fitted(copiesAt(fine, current, params.fineWidth, params), move, params);
  }
  view_registration::Registration creep;
  creep.warp = wholeWarp(move, coarse.centre);
  creep.shift = std::hypot(move.dx, move.dy);
  creep.turn = move.angle * 180.0 / CV_PI;
  creep.converged = true;
  return creep;
}

view_registration::Registration creepOf(const cv::Mat& reference, const cv::Mat& current,
                                        const CreepParams& params) {
  return creepOf(prepared(reference, params), current, params);
}

}  // namespace creep_estimate
