// Light matching: a robust least-squares fit of a smooth gain field between two pictures of one
// view, and the difference of the pictures once the light is matched.
#include "runtime/light_matching.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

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
  int nodes[4];     // the four grid nodes around the sample
  double terms[4];  // reference level times each node's bilinear weight
  double target;    // grey level of the current picture
  bool inlier;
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
  s.inlier = true;
  return s;
}

std::vector<Sample> samplesOf(const cv::Mat& reference, const cv::Mat& current, const Grid& grid,
                              const LightParams& params) {
  const int step = std::max(1, params.sampleStep);
  const cv::Size small(std::max(1, reference.cols / step), std::max(1, reference.rows / step));
  cv::Mat ref;
  cv::Mat cur;
  cv::resize(reference, ref, small, 0, 0, cv::INTER_AREA);
  cv::resize(current, cur, small, 0, 0, cv::INTER_AREA);
  const double sx = static_cast<double>(reference.cols) / small.width;
  const double sy = static_cast<double>(reference.rows) / small.height;
  std::vector<Sample> samples;
  samples.reserve(small.area());
  for (int row = 0; row < small.height; ++row) {
    const Span y = spanAt((row + 0.5) * sy - 0.5, reference.rows, grid.rows);
    for (int col = 0; col < small.width; ++col) {
      const double r = ref.at<uchar>(row, col);
      const double c = cur.at<uchar>(row, col);
      // A clipped level says nothing about the light that produced it.
      if (r >= params.saturatedLevel || c >= params.saturatedLevel) continue;
      const Span x = spanAt((col + 0.5) * sx - 0.5, reference.cols, grid.columns);
      samples.push_back(sampleAt(grid, x, y, r, c));
    }
  }
  return samples;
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

bool solveInliers(const std::vector<Sample>& samples, const Grid& grid, const LightParams& params,
                  cv::Mat& solution) {
  const int n = grid.nodeCount();
  cv::Mat normal = cv::Mat::zeros(n, n, CV_64F);
  cv::Mat right = cv::Mat::zeros(n, 1, CV_64F);
  int used = 0;
  for (const Sample& s : samples) {
    if (!s.inlier) continue;
    for (int a = 0; a < 4; ++a) {
      right.at<double>(s.nodes[a]) += s.terms[a] * s.target;
      for (int b = 0; b < 4; ++b)
        normal.at<double>(s.nodes[a], s.nodes[b]) += s.terms[a] * s.terms[b];
    }
    ++used;
  }
  if (used < kMinSamples) return false;
  addSmoothness(grid, params.smoothness * cv::trace(normal)[0] / n, normal);
  return cv::solve(normal, right, solution, cv::DECOMP_SVD);
}

double residualOf(const Sample& s, const cv::Mat& solution) {
  double predicted = 0.0;
  for (int a = 0; a < 4; ++a) predicted += s.terms[a] * solution.at<double>(s.nodes[a]);
  return s.target - predicted;
}

// Keeps the samples the fit explains within the tolerance; darts and hands fall out.
void markInliers(std::vector<Sample>& samples, const cv::Mat& solution, const LightParams& params) {
  std::vector<double> residuals;
  residuals.reserve(samples.size());
  for (const Sample& s : samples) {
    if (s.inlier) residuals.push_back(std::abs(residualOf(s, solution)));
  }
  if (residuals.empty()) return;
  auto middle = residuals.begin() + residuals.size() / 2;
  std::nth_element(residuals.begin(), middle, residuals.end());
  const double tolerance =
      std::max(params.minOutlierLevels, params.outlierMads * kMadToSigma * *middle);
  for (Sample& s : samples) s.inlier = std::abs(residualOf(s, solution)) <= tolerance;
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

}  // namespace

LightField fitLight(const cv::Mat& reference, const cv::Mat& current, const LightParams& params) {
  LightField field;
  if (reference.empty() || reference.size() != current.size() || reference.type() != CV_8UC1 ||
      current.type() != CV_8UC1)
    return field;
  const Grid grid = gridOf(params);
  std::vector<Sample> samples = samplesOf(reference, current, grid, params);
  for (int round = 0; round < std::max(1, params.fitRounds); ++round) {
    cv::Mat solution;
    if (!solveInliers(samples, grid, params, solution)) return field;
    field.nodeGains = solution;
    field.fitted = true;
    markInliers(samples, solution, params);
  }
  return field;
}

cv::Mat matchedDifference(const cv::Mat& reference, const cv::Mat& current,
                          const LightParams& params) {
  const LightField field = fitLight(reference, current, params);
  if (!field.fitted) {
    cv::Mat difference;
    cv::absdiff(reference, current, difference);
    return difference;
  }
  const Grid grid = gridOf(params);
  std::vector<Span> columns(current.cols);
  for (int col = 0; col < current.cols; ++col)
    columns[col] = spanAt(col, current.cols, grid.columns);
  cv::Mat difference(current.size(), CV_8UC1);
  for (int row = 0; row < current.rows; ++row) {
    const std::vector<double> gains =
        gainsAlongRow(field, grid, spanAt(row, current.rows, grid.rows));
    const uchar* ref = reference.ptr<uchar>(row);
    const uchar* cur = current.ptr<uchar>(row);
    uchar* out = difference.ptr<uchar>(row);
    for (int col = 0; col < current.cols; ++col) {
      const Span x = columns[col];
      const double gain = (1.0 - x.weight) * gains[x.node] + x.weight * gains[x.node + 1];
      const int relit = cv::saturate_cast<uchar>(gain * ref[col]);
      const int delta = cur[col] - relit;
      const bool clipped = ref[col] >= params.saturatedLevel || cur[col] >= params.saturatedLevel;
      out[col] = static_cast<uchar>(delta < 0 ? -delta : (clipped ? 0 : delta));
    }
  }
  return difference;
}

}  // namespace light_matching
