// Ring edges from rays: each ray from the bull candidate records where it enters its first few
// coloured runs; a five-point consensus search finds the ellipse most entries lie on, refits it
// by least squares and takes its entries out before looking for the next ring.
#include "calibration/ring_rays.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"

namespace ring_rays {
namespace {

// Points where rays enter coloured runs of at least minRunPx (specks along the wires are shorter
// than any ring is wide), at most maxRuns a ray. rayHits receives, per ray, how many it entered.
std::vector<cv::Point2f> ringEntries(const cv::Mat& mask, const cv::Point2d& origin, double startPx,
                                     int rayCount, const RayParams& params,
                                     std::vector<int>* rayHits = nullptr) {
  std::vector<cv::Point2f> entries;
  for (int i = 0; i < rayCount; ++i) {
    const double angle = 2.0 * CV_PI * i / rayCount;
    const cv::Point2d step(std::cos(angle), std::sin(angle));
    bool inside = true;  // a run already under way where the ray starts is the origin's own
    bool counted = true;
    int gap = 0, length = 0, hits = 0;
    cv::Point2f entry;
    for (double d = startPx; hits < params.maxRuns; d += 1.0) {
      const cv::Point2d p = origin + d * step;
      const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
      if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows) break;
      if (mask.at<uchar>(y, x) == 0) {
        if (++gap >= params.minGapPx) inside = false;
        continue;
      }
      gap = 0;
      if (!inside) {
        inside = true;
        counted = false;
        length = 0;
        entry = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
      }
      if (++length >= params.minRunPx && !counted) {
        entries.push_back(entry);
        counted = true;
        ++hits;
      }
    }
    if (rayHits) rayHits->push_back(hits);
  }
  return entries;
}

double deviation(const cv::Point2f& p, const cv::RotatedRect& e) {
  return std::abs(math::ellipseRadius(p, e) - 1.0);
}

bool plausible(const cv::RotatedRect& e, const cv::Point2d& bull, const RayParams& params) {
  const double minor = std::min(e.size.width, e.size.height);
  const double major = std::max(e.size.width, e.size.height);
  if (!(minor > 4.0) || minor < params.minAxisRatio * major) return false;
  return math::ellipseRadius(cv::Point2f(bull), e) < 0.6;  // the bull lies well inside its rings
}

std::vector<cv::Point2f> inliersOf(const std::vector<cv::Point2f>& points, const cv::RotatedRect& e,
                                   double tolerance) {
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
    for (int k = 0; k < 5; ++k) {
      sample.push_back(points[rng.uniform(0, static_cast<int>(points.size()))]);
    }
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

std::vector<RingEdge> ringEdgesAround(const cv::Mat& ringMask, const cv::Point2d& origin,
                                      double startPx, const RayParams& params, uint64_t seed) {
  std::vector<cv::Point2f> entries =
      ringEntries(ringMask, origin, startPx, params.rayCount, params);
  cv::RNG rng(seed);
  std::vector<RingEdge> edges;
  // One ring after another, each taking its entries out of the search for the next.
  for (int ring = 0; ring < params.maxRuns; ++ring) {
    RingEdge edge;
    if (!consensusEllipse(entries, origin, params, rng, edge)) break;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const cv::Point2f& p) {
                                   return deviation(p, edge.ellipse) <= params.inlierTolerance;
                                 }),
                  entries.end());
    edges.push_back(edge);
  }
  std::sort(edges.begin(), edges.end(), [](const RingEdge& a, const RingEdge& b) {
    return a.ellipse.size.area() < b.ellipse.size.area();
  });
  return edges;
}

double encircledShare(const cv::Mat& ringMask, const cv::Point2d& origin, double startPx,
                      const RayParams& params) {
  std::vector<int> hits;
  ringEntries(ringMask, origin, startPx, params.screeningRays, params, &hits);
  return static_cast<double>(
             std::count_if(hits.begin(), hits.end(), [](int h) { return h >= 2; })) /
         params.screeningRays;
}

}  // namespace ring_rays
