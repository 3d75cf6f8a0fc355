// Ring edges from rays: each ray from the bull candidate records where it enters its first few
// coloured rings; a five-point consensus search per ring keeps the entries that lie on one
// ellipse and refits it by least squares.
#include "calibration/ring_rays.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ring_rays {
namespace {

// Points where the rays enter each ring: entries[n] holds the entries into the n-th ring.
std::vector<std::vector<cv::Point2f>> ringEntries(const cv::Mat& mask, const cv::Point2d& bull,
                                                  double startPx, int rayCount,
                                                  const RayParams& params) {
  std::vector<std::vector<cv::Point2f>> entries(params.maxRuns);
  for (int i = 0; i < rayCount; ++i) {
    const double angle = 2.0 * CV_PI * i / rayCount;
    const cv::Point2d step(std::cos(angle), std::sin(angle));
    bool inside = true;  // a run already under way where the ray starts is the bull's own
    int gap = 0, run = 0;
    for (double d = startPx;; d += 1.0) {
      const cv::Point2d p = bull + d * step;
      const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
      if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows) break;
      const bool coloured = mask.at<uchar>(y, x) != 0;
      if (!coloured) {
        ++gap;
        if (gap >= params.minGapPx) inside = false;
        continue;
      }
      gap = 0;
      if (inside) continue;
      inside = true;
      entries[run].emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
      if (++run == params.maxRuns) break;
    }
  }
  return entries;
}

// Distance of a point from the ellipse's centre in units of the ellipse's radius that way.
double normalisedRadius(const cv::Point2f& p, const cv::RotatedRect& e) {
  const double a = e.size.width / 2.0, b = e.size.height / 2.0;
  const double t = e.angle * CV_PI / 180.0;
  const double dx = p.x - e.center.x, dy = p.y - e.center.y;
  const double u = dx * std::cos(t) + dy * std::sin(t);
  const double v = -dx * std::sin(t) + dy * std::cos(t);
  return std::sqrt(u * u / (a * a) + v * v / (b * b));
}

double deviation(const cv::Point2f& p, const cv::RotatedRect& e) {
  return std::abs(normalisedRadius(p, e) - 1.0);
}

bool plausible(const cv::RotatedRect& e, const cv::Point2d& bull, const RayParams& params) {
  const double minor = std::min(e.size.width, e.size.height);
  const double major = std::max(e.size.width, e.size.height);
  if (!(minor > 4.0) || minor < params.minAxisRatio * major) return false;
  return normalisedRadius(cv::Point2f(bull), e) < 0.6;  // the bull lies well inside its rings
}

std::vector<cv::Point2f> inliersOf(const std::vector<cv::Point2f>& points,
                                   const cv::RotatedRect& e, double tolerance) {
  std::vector<cv::Point2f> inliers;
  for (const cv::Point2f& p : points) {
    if (deviation(p, e) <= tolerance) inliers.push_back(p);
  }
  return inliers;
}

// The ellipse most entries agree with, refitted to them; false when too few agree.
bool consensusEllipse(const std::vector<cv::Point2f>& points, const cv::Point2d& bull,
                      const RayParams& params, cv::RNG& rng, RingEdge& edge) {
  const size_t needed = static_cast<size_t>(std::ceil(params.minInlierShare * params.rayCount));
  if (points.size() < std::max<size_t>(needed, 5)) return false;
  std::vector<cv::Point2f> best;
  for (int round = 0; round < params.ransacRounds; ++round) {
    std::vector<cv::Point2f> sample;
    for (int k = 0; k < 5; ++k) sample.push_back(points[rng.uniform(0, (int)points.size())]);
    const cv::RotatedRect e = cv::fitEllipse(sample);
    if (!plausible(e, bull, params)) continue;
    std::vector<cv::Point2f> inliers = inliersOf(points, e, params.inlierTolerance);
    if (inliers.size() > best.size()) best.swap(inliers);
  }
  if (best.size() < needed) return false;
  cv::RotatedRect refit = cv::fitEllipse(best);
  for (int pass = 0; pass < 2 && plausible(refit, bull, params); ++pass) {
    const std::vector<cv::Point2f> inliers = inliersOf(points, refit, params.inlierTolerance);
    if (inliers.size() < needed) return false;
    best = inliers;
    refit = cv::fitEllipse(best);
  }
  if (!plausible(refit, bull, params)) return false;
  edge.ellipse = refit;
  edge.inlierShare = static_cast<double>(best.size()) / params.rayCount;
  return true;
}

}  // namespace

std::vector<RingEdge> ringEdgesAround(const cv::Mat& ringMask, const cv::Point2d& bull,
                                      double startPx, const RayParams& params, uint64_t seed) {
  const std::vector<std::vector<cv::Point2f>> entries =
      ringEntries(ringMask, bull, startPx, params.rayCount, params);
  cv::RNG rng(seed);
  std::vector<RingEdge> edges;
  for (int run = 0; run < params.maxRuns; ++run) {
    RingEdge edge;
    edge.run = run;
    if (consensusEllipse(entries[run], bull, params, rng, edge)) edges.push_back(edge);
  }
  return edges;
}

double encircledShare(const cv::Mat& ringMask, const cv::Point2d& bull, double startPx,
                      const RayParams& params) {
  const std::vector<std::vector<cv::Point2f>> entries =
      ringEntries(ringMask, bull, startPx, params.screeningRays, params);
  return static_cast<double>(entries[1].size()) / params.screeningRays;
}

}  // namespace ring_rays
