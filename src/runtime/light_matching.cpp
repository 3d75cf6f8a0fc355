// Light matching: a robust least-squares fit of a smooth gain field between two pictures of one
// view, and the difference of the pictures once the light is matched.
#include "runtime/light_matching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "runtime/grey_frames.h"

namespace light_matching {

namespace {

const int kMinSamples = 50;         // fewer usable samples than this leave the light unmatched
const double kMadToSigma = 1.4826;  // robust standard deviation per median absolute deviation

// Where a position lies between two grid nodes along one axis: the lower node and the weight
// of the upper one.
struct Span {
  int node = 0;
  double weight = 0.0;
};

Span spanAt(double pixel, int length, int cells) {
  const double at = length > 1 ? pixel * cells / (length - 1) : 0.0;
  Span span;
  span.node = std::min(cells - 1, std::max(0, static_cast<int>(std::floor(at))));
  span.weight = std::min(1.0, std::max(0.0, at - span.node));
  return span;
}

// The grid of gain nodes: (rows + 1) x (columns + 1), numbered row by row.
struct Grid {
  int columns = 1;
  int rows = 1;
  int nodesAcross() const { return columns + 1; }
  int nodeCount() const { return (rows + 1) * (columns + 1); }
  int node(int row, int column) const { return row * nodesAcross() + column; }
};

Grid gridOf(const LightParams& params) {
  return {std::max(1, params.gridColumns), std::max(1, params.gridRows)};
}

struct Sample {
  int nodes[4];     // the four grid nodes around the sample, rising
  double terms[4];  // reference level times each node's bilinear weight
  double target;    // grey level of the current picture
};

Sample sampleAt(const Grid& grid, Span x, Span y, double reference, double target) {
  Sample s;
  const double wx[2] = {1.0 - x.weight, x.weight};
  const double wy[2] = {1.0 - y.weight, y.weight};
  for (int a = 0; a < 4; ++a) {
    s.nodes[a] = grid.node(y.node + a / 2, x.node + a % 2);
    s.terms[a] = reference * wy[a / 2] * wx[a % 2];
  }
  s.target = target;
  return s;
}

enum Mark : uchar { kClipped, kInlier, kOutlier };

// The fit's samples, one per cell of a coarse grid over the picture: both pictures' area means,
// each sample's place between the nodes and its mark. A sample is made again, by the same
// products, wherever a round uses it: all a round reads then stays in the cache (some 45 kB at
// 1280x720), where a list of made samples (a megabyte) would come from memory every round.
struct Samples {
  cv::Mat reference;           // area means of the reference, CV_8UC1
  cv::Mat current;             // area means of the current picture, CV_8UC1
  std::vector<Span> columns;   // place across, per column of samples
  std::vector<double> across;  // per column of samples, its weights 1 - w and w across
  std::vector<Span> rows;      // place down, per row of samples
  std::vector<uchar> marks;    // per sample, row by row
};

// The grid of samples over a picture of `size`: one per sampleStep x sampleStep px.
cv::Size samplesAcross(const cv::Size& size, const LightParams& params) {
  const int step = std::max(1, params.sampleStep);
  return cv::Size(std::max(1, size.width / step), std::max(1, size.height / step));
}

Samples samplesOf(const PreparedReference& prepared, const cv::Mat& current, const Grid& grid,
                  const LightParams& params) {
  const cv::Mat& reference = prepared.picture;
  const cv::Size small = prepared.means.size();
  Samples samples;
  samples.reference = prepared.means;
  samples.current = grey_frames::areaMeans(current, small);
  const double sx = static_cast<double>(reference.cols) / small.width;
  const double sy = static_cast<double>(reference.rows) / small.height;
  for (int col = 0; col < small.width; ++col) {
    samples.columns.push_back(spanAt((col + 0.5) * sx - 0.5, reference.cols, grid.columns));
    samples.across.push_back(1.0 - samples.columns.back().weight);
    samples.across.push_back(samples.columns.back().weight);
  }
  for (int row = 0; row < small.height; ++row)
    samples.rows.push_back(spanAt((row + 0.5) * sy - 0.5, reference.rows, grid.rows));
  samples.marks.reserve(small.area());
  for (int row = 0; row < small.height; ++row) {
    for (int col = 0; col < small.width; ++col) {
      // A clipped level says nothing about the light that produced it.
      const bool clipped = samples.reference.at<uchar>(row, col) >= params.saturatedLevel ||
                           samples.current.at<uchar>(row, col) >= params.saturatedLevel;
      samples.marks.push_back(clipped ? kClipped : kInlier);
    }
  }
  return samples;
}

// Calls visit(index, sample) for every sample that is not clipped, row by row.
template <typename Visit>
void forEachSample(const Samples& samples, const Grid& grid, Visit visit) {
  const int width = samples.reference.cols;
  for (int row = 0; row < samples.reference.rows; ++row) {
    const uchar* reference = samples.reference.ptr<uchar>(row);
    const uchar* current = samples.current.ptr<uchar>(row);
    const uchar* marks = samples.marks.data() + row * width;
    for (int col = 0; col < width; ++col) {
      if (marks[col] == kClipped) continue;
      visit(row * width + col,
            sampleAt(grid, samples.columns[col], samples.rows[row], reference[col], current[col]));
    }
  }
}

// Penalises the bending of the gain along rows and columns of nodes (second differences), so a
// region without data continues its neighbours' light.
void addSmoothness(const Grid& grid, double weight, cv::Mat& normal) {
  auto bend = [&](int before, int middle, int after) {
    const int nodes[3] = {before, middle, after};
    const double factors[3] = {1.0, -2.0, 1.0};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        normal.at<double>(nodes[a], nodes[b]) += weight * factors[a] * factors[b];
  };
  for (int row = 0; row <= grid.rows; ++row)
    for (int col = 1; col < grid.columns; ++col)
      bend(grid.node(row, col - 1), grid.node(row, col), grid.node(row, col + 1));
  for (int col = 0; col <= grid.columns; ++col)
    for (int row = 1; row < grid.rows; ++row)
      bend(grid.node(row - 1, col), grid.node(row, col), grid.node(row + 1, col));
}

// The fourteen sums one region's samples add to: the upper half of the normal matrix between the
// region's four nodes, and the right-hand side at each node. Consecutive samples mostly share
// their region, so a run of them adds to these in registers instead of to the matrix, in the same
// order and so with the same result to the bit: each sum is read before the run and written after
// it. Where the machine has the vector unit, the sums are added two at a time, each lane the
// scalar product and sum.
class RegionSums {
 public:
  int first = -1;  // the region's lowest node; -1 before the first load

  void load(int node, int nodesAcross, const cv::Mat& normal, const double* right) {
    first = node;
    nodes = {node, node + 1, node + nodesAcross, node + nodesAcross + 1};
    double cells[kSums];
    for (int k = 0; k < kPairs; ++k) cells[k] = normal.at<double>(nodes[kA[k]], nodes[kB[k]]);
    for (int a = 0; a < 4; ++a) cells[kPairs + a] = right[nodes[a]];
#if CV_SIMD128_64F
    for (int v = 0; v < kSums / 2; ++v) sums[v] = cv::v_load(cells + 2 * v);
#else
    std::copy(cells, cells + kSums, sums);
#endif
  }

  void store(cv::Mat& normal, double* right) const {
    double cells[kSums];
#if CV_SIMD128_64F
    for (int v = 0; v < kSums / 2; ++v) cv::v_store(cells + 2 * v, sums[v]);
#else
    std::copy(sums, sums + kSums, cells);
#endif
    for (int k = 0; k < kPairs; ++k) normal.at<double>(nodes[kA[k]], nodes[kB[k]]) = cells[k];
    for (int a = 0; a < 4; ++a) right[nodes[a]] = cells[kPairs + a];
  }

  // A sample of reference level r and target level c, with the weights down (wy) and across
  // (wx) of its place; its terms are sampleAt's, reference * wy[a / 2] * wx[a % 2].
  void add(double r, const double wy[2], const double wx[2], double c) {
#if CV_SIMD128_64F
    const cv::v_float64x2 across = cv::v_load(wx);
    const cv::v_float64x2 t01 = cv::v_setall_f64(r * wy[0]) * across;
    const cv::v_float64x2 t23 = cv::v_setall_f64(r * wy[1]) * across;
    cv::v_float64x2 t00, t11, t22, t33, t02, t13;
    cv::v_zip(t01, t01, t00, t11);
    cv::v_zip(t23, t23, t22, t33);
    cv::v_zip(t01, t23, t02, t13);
    sums[0] += t00 * t01;
    sums[1] += t00 * t23;
    sums[2] += t11 * t23;
    sums[3] += t22 * t23;
    sums[4] += t13 * t13;
    const cv::v_float64x2 target = cv::v_setall_f64(c);
    sums[5] += t01 * target;
    sums[6] += t23 * target;
#else
    double t[4];
    for (int a = 0; a < 4; ++a) t[a] = r * wy[a / 2] * wx[a % 2];
    for (int k = 0; k < kPairs; ++k) sums[k] += t[kA[k]] * t[kB[k]];
    for (int a = 0; a < 4; ++a) sums[kPairs + a] += t[a] * c;
#endif
  }

 private:
  static constexpr int kPairs = 10;
  static constexpr int kSums = kPairs + 4;
  // The nodes (a, b) of each sum of the normal matrix, in the vector lanes' order:
  // (0,0) (0,1) | (0,2) (0,3) | (1,2) (1,3) | (2,2) (2,3) | (1,1) (3,3); the right-hand side
  // follows, node by node.
  static constexpr int kA[kPairs] = {0, 0, 0, 0, 1, 1, 2, 2, 1, 3};
  static constexpr int kB[kPairs] = {0, 1, 2, 3, 2, 3, 2, 3, 1, 3};
  std::array<int, 4> nodes{};  // rising
#if CV_SIMD128_64F
  cv::v_float64x2 sums[kSums / 2] = {cv::v_setzero_f64(), cv::v_setzero_f64(), cv::v_setzero_f64(),
                                     cv::v_setzero_f64(), cv::v_setzero_f64(), cv::v_setzero_f64(),
                                     cv::v_setzero_f64()};
#else
  double sums[kSums] = {};
#endif
};

bool solveInliers(const Samples& samples, const Grid& grid, const LightParams& params,
                  cv::Mat& solution) {
  const int n = grid.nodeCount();
  cv::Mat normal = cv::Mat::zeros(n, n, CV_64F);
  cv::Mat right = cv::Mat::zeros(n, 1, CV_64F);
  double* sums = right.ptr<double>();
  int used = 0;
  // A sample's nodes rise with a, so only the upper half is summed; the lower half receives the
  // same products in the same order, and is copied from it.
  RegionSums region;
  const int width = samples.reference.cols;
  for (int row = 0; row < samples.reference.rows; ++row) {
    const Span y = samples.rows[row];
    const double wy[2] = {1.0 - y.weight, y.weight};
    const uchar* reference = samples.reference.ptr<uchar>(row);
    const uchar* current = samples.current.ptr<uchar>(row);
    const uchar* marks = samples.marks.data() + row * width;
    for (int col = 0; col < width; ++col) {
      if (marks[col] != kInlier) continue;
      const int first = grid.node(y.node, samples.columns[col].node);
      if (first != region.first) {
        if (region.first >= 0) region.store(normal, sums);
        region.load(first, grid.nodesAcross(), normal, sums);
      }
      region.add(reference[col], wy, &samples.across[2 * col], current[col]);
      ++used;
    }
  }
  if (region.first >= 0) region.store(normal, sums);
  if (used < kMinSamples) return false;
  cv::completeSymm(normal);
  addSmoothness(grid, params.smoothness * cv::trace(normal)[0] / n, normal);
  // The normal matrix is positive definite whenever the samples and the smoothness fix every
  // node, and Cholesky then solves it some fifty times faster than an SVD (the gains agree to
  // about 1e-13); the SVD keeps the least-squares answer for a grid the samples leave loose.
  return cv::solve(normal, right, solution, cv::DECOMP_CHOLESKY) ||
         cv::solve(normal, right, solution, cv::DECOMP_SVD);
}

double residualOf(const Sample& s, const cv::Mat& solution) {
  double predicted = 0.0;
  for (int a = 0; a < 4; ++a) predicted += s.terms[a] * solution.at<double>(s.nodes[a]);
  return s.target - predicted;
}

// Keeps the samples the fit explains within the tolerance; darts and hands fall out. Returns
// whether any sample's mark changed.
bool markInliers(Samples& samples, const Grid& grid, const cv::Mat& solution,
                 const LightParams& params) {
  std::vector<double> misses(samples.marks.size());  // every sample's residual, computed once
  std::vector<double> residuals;
  residuals.reserve(samples.marks.size());
  forEachSample(samples, grid, [&](int i, const Sample& s) {
    misses[i] = std::abs(residualOf(s, solution));
    if (samples.marks[i] == kInlier) residuals.push_back(misses[i]);
  });
  if (residuals.empty()) return false;
  auto middle = residuals.begin() + residuals.size() / 2;
  std::nth_element(residuals.begin(), middle, residuals.end());
  const double tolerance =
      std::max(params.minOutlierLevels, params.outlierMads * kMadToSigma * *middle);
  bool changed = false;
  for (size_t i = 0; i < samples.marks.size(); ++i) {
    if (samples.marks[i] == kClipped) continue;
    const uchar mark = misses[i] <= tolerance ? kInlier : kOutlier;
    changed = changed || mark != samples.marks[i];
    samples.marks[i] = mark;
  }
  return changed;
}

// Gain of every node column interpolated to one picture row.
std::vector<double> gainsAlongRow(const LightField& field, const Grid& grid, Span y) {
  std::vector<double> gains(grid.nodesAcross());
  const cv::Mat& g = field.nodeGains;
  for (int col = 0; col < grid.nodesAcross(); ++col)
    gains[col] = (1.0 - y.weight) * g.at<double>(grid.node(y.node, col)) +
                 y.weight * g.at<double>(grid.node(y.node + 1, col));
  return gains;
}

// Where each node column's span of picture columns starts, and per picture column the weight of
// the node column right of it and one minus that weight: every row interpolates its node gains
// with the same weights.
struct ColumnWeights {
  std::vector<int> nodeStart;  // per node column, its first picture column; the last is the width
  std::vector<double> weight;  // per picture column
  std::vector<double> rest;    // per picture column, 1 - weight
};

ColumnWeights columnWeightsOf(int cols, const Grid& grid) {
  ColumnWeights weights;
  weights.nodeStart.assign(grid.columns + 1, cols);
  weights.weight.resize(cols);
  weights.rest.resize(cols);
  for (int col = cols - 1; col >= 0; --col) {
    const Span x = spanAt(col, cols, grid.columns);
    weights.nodeStart[x.node] = col;
    weights.weight[col] = x.weight;
    weights.rest[col] = 1.0 - x.weight;
  }
  for (int node = grid.columns - 1; node >= 0; --node)
    weights.nodeStart[node] = std::min(weights.nodeStart[node], weights.nodeStart[node + 1]);
  return weights;
}

// The gain at every pixel of one row, from the row's node gains. Within a node column's span the
// two node gains are fixed, so the loop runs over plain arrays (and the compiler vectorises it).
void gainsOfRow(const std::vector<double>& nodeGains, const ColumnWeights& weights, double* gains) {
  for (size_t node = 0; node + 1 < weights.nodeStart.size(); ++node) {
    const double left = nodeGains[node];
    const double right = nodeGains[node + 1];
    for (int col = weights.nodeStart[node]; col < weights.nodeStart[node + 1]; ++col)
      gains[col] = weights.rest[col] * left + weights.weight[col] * right;
  }
}

// One pixel of the difference: the reference relit by `gain`, clipped at 255 like a sensor;
// where either level may be clipped, only a darker current counts.
uchar differenceAt(uchar reference, uchar current, double gain, double saturatedLevel) {
  const int relit = cv::saturate_cast<uchar>(gain * reference);
  const int delta = current - relit;
  const bool clipped = reference >= saturatedLevel || current >= saturatedLevel;
  return static_cast<uchar>(delta < 0 ? -delta : (clipped ? 0 : delta));
}

// One row of the difference, sixteen pixels at a time where the machine has the vector unit.
// Each step is the scalar one's: the product in double, rounded half to even as cvRound rounds,
// saturated to 8 bits, so the result is the same to the bit.
void differenceRow(const uchar* reference, const uchar* current, const double* gains, int cols,
                   double saturatedLevel, uchar* out) {
  int col = 0;
#if CV_SIMD128_64F
  const int clipFrom = static_cast<int>(std::ceil(saturatedLevel));
  const bool clips = clipFrom <= 255;
  const cv::v_uint8x16 clipLevel = cv::v_setall_u8(static_cast<uchar>(std::max(0, clipFrom)));
  const auto relitQuarter = [&](const cv::v_uint32x4& levels, int at) {
    const cv::v_int32x4 whole = cv::v_reinterpret_as_s32(levels);
    return cv::v_round(cv::v_cvt_f64(whole) * cv::v_load(gains + at),
                       cv::v_cvt_f64_high(whole) * cv::v_load(gains + at + 2));
  };
  for (; col + 16 <= cols; col += 16) {
    const cv::v_uint8x16 ref = cv::v_load(reference + col);
    const cv::v_uint8x16 cur = cv::v_load(current + col);
    cv::v_uint16x8 low, high;
    cv::v_expand(ref, low, high);
    cv::v_uint32x4 q0, q1, q2, q3;
    cv::v_expand(low, q0, q1);
    cv::v_expand(high, q2, q3);
    const cv::v_uint8x16 relit =
        cv::v_pack_u(cv::v_pack(relitQuarter(q0, col), relitQuarter(q1, col + 4)),
                     cv::v_pack(relitQuarter(q2, col + 8), relitQuarter(q3, col + 12)));
    const cv::v_uint8x16 darker = relit - cur;  // saturating: zero where the current is brighter
    cv::v_uint8x16 brighter = cur - relit;
    if (clips) brighter = brighter & ~((ref >= clipLevel) | (cur >= clipLevel));
    cv::v_store(out + col, darker | brighter);
  }
#endif
  for (; col < cols; ++col)
    out[col] = differenceAt(reference[col], current[col], gains[col], saturatedLevel);
}

}  // namespace

PreparedReference prepared(const cv::Mat& reference, const LightParams& params) {
  PreparedReference ready{reference, cv::Mat()};
  if (!reference.empty() && reference.type() == CV_8UC1)
    ready.means = grey_frames::areaMeans(reference, samplesAcross(reference.size(), params));
  return ready;
}

LightField fitLight(const PreparedReference& reference, const cv::Mat& current,
                    const LightParams& params) {
  LightField field;
  if (reference.means.empty() || reference.picture.size() != current.size() ||
      current.type() != CV_8UC1 || reference.means.size() != samplesAcross(current.size(), params))
    return field;
  const Grid grid = gridOf(params);
  Samples samples = samplesOf(reference, current, grid, params);
  const int rounds = std::max(1, params.fitRounds);
  for (int round = 0; round < rounds; ++round) {
    cv::Mat solution;
    if (!solveInliers(samples, grid, params, solution)) return field;
    field.nodeGains = solution;
    field.fitted = true;
    // The last fit's misses are of no use, and samples that keep their marks would only give
    // the same fit again.
    if (round + 1 == rounds || !markInliers(samples, grid, solution, params)) break;
  }
  return field;
}

LightField fitLight(const cv::Mat& reference, const cv::Mat& current, const LightParams& params) {
  return fitLight(prepared(reference, params), current, params);
}

cv::Mat matchedDifference(const PreparedReference& prepared, const cv::Mat& current,
                          const LightParams& params) {
  const cv::Mat& reference = prepared.picture;
  const LightField field = fitLight(prepared, current, params);
  if (!field.fitted) {
    cv::Mat difference;
    cv::absdiff(reference, current, difference);
    return difference;
  }
  const Grid grid = gridOf(params);
  const ColumnWeights weights = columnWeightsOf(current.cols, grid);
  std::vector<double> gains(current.cols);
  cv::Mat difference(current.size(), CV_8UC1);
  for (int row = 0; row < current.rows; ++row) {
    gainsOfRow(gainsAlongRow(field, grid, spanAt(row, current.rows, grid.rows)), weights,
               gains.data());
    differenceRow(reference.ptr<uchar>(row), current.ptr<uchar>(row), gains.data(), current.cols,
                  params.saturatedLevel, difference.ptr<uchar>(row));
  }
  return difference;
}

cv::Mat matchedDifference(const cv::Mat& reference, const cv::Mat& current,
                          const LightParams& params) {
  return matchedDifference(prepared(reference, params), current, params);
}

}  // namespace light_matching
