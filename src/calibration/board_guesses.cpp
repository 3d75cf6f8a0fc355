// First guesses of where the board is: ring holes with a bull inside, and ring edges found by
// rays cast out of bull candidates, each taken for the treble or the double ring's inner edge.
#include "calibration/board_guesses.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/dartboard.h"
#include "common/logging.h"

namespace board_guesses {
namespace {

using dartboard::RingRadii;

// The hole of a closed red-and-green ring: the inner edge of a treble or double ring seen whole.
struct Ring {
  cv::RotatedRect hole;
  double radius;  // geometric mean of the hole's semi-axes, px
};

// A red-and-green region: a bull candidate when compact.
struct Blob {
  cv::Point2d centroid;
  double radius;  // radius of the disc of the same area, px
  double reach;   // farthest outline point from the centroid, px
};

void logGuesses(const std::vector<Hypothesis>& guesses) {
  for (const Hypothesis& g : guesses) {
    LOG_DEBUG(
        cv::format("guess %.0f mm: outline (%.1f, %.1f) %.1f x %.1f at %.1f deg, bull (%.1f, "
                   "%.1f), score %.2f",
                   g.radiusMm, g.outline.center.x, g.outline.center.y, g.outline.size.width,
                   g.outline.size.height, g.outline.angle, g.bull.x, g.bull.y, g.score));
  }
}

double meanRadius(const cv::RotatedRect& e) {
  return 0.5 * std::sqrt(static_cast<double>(e.size.width) * e.size.height);
}

// True when the contour follows its fitted ellipse closely: a ring's inner edge, not a gap
// through which the ring's inside leaks out, nor a segment's outline.
bool followsEllipse(const std::vector<cv::Point>& contour, const cv::RotatedRect& e,
                    const GuessParams& params) {
  if (e.size.width < 2.0 || e.size.height < 2.0) return false;
  std::vector<double> deviations;
  for (const cv::Point& p : contour) {
    deviations.push_back(std::abs(math::ellipseRadius(cv::Point2f(p), e) - 1.0));
  }
  const auto nth = deviations.begin() + static_cast<long>(deviations.size() * 9 / 10);
  std::nth_element(deviations.begin(), nth, deviations.end());
  return *nth <= params.maxEllipseDeviation;
}

// The red-and-green mask closed by a kernel of the given size: a closing bridges the wires and
// glare that cut a ring into pieces.
cv::Mat closedMask(const cv::Mat& mask, int closeKernel) {
  cv::Mat closed;
  cv::morphologyEx(mask, closed, cv::MORPH_CLOSE, math::ellipseKernel(closeKernel | 1));
  return closed;
}

double reachOf(const std::vector<cv::Point>& contour, const cv::Point2d& centroid) {
  double reach = 0.0;
  for (const cv::Point& p : contour)
    reach = std::max(reach, std::hypot(p.x - centroid.x, p.y - centroid.y));
  return reach;
}

// Ring holes and regions of a closed red-and-green mask.
void collectOutlines(const cv::Mat& closed, const GuessParams& params, std::vector<Ring>& rings,
                     std::vector<Blob>& blobs) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(closed, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
  for (size_t i = 0; i < contours.size(); ++i) {
    if (contours[i].size() < 5) continue;
    const double area = cv::contourArea(contours[i]);
    if (hierarchy[i][3] < 0) {
      const cv::Moments m = cv::moments(contours[i]);
      if (m.m00 <= 0) continue;
      const cv::Point2d centroid(m.m10 / m.m00, m.m01 / m.m00);
      blobs.push_back({centroid, std::sqrt(area / CV_PI), reachOf(contours[i], centroid)});
      continue;
    }
    if (area < params.minRingArea) continue;
    const cv::RotatedRect hole = cv::fitEllipse(contours[i]);
    if (followsEllipse(contours[i], hole, params)) rings.push_back({hole, meanRadius(hole)});
  }
}

// True when two ring outlines have the radii (px) of the treble and double rings' inner edges.
bool trebleAndDouble(double trebleRadius, double doubleRadius) {
  const RingRadii& standard = dartboard::kStandardRings;
  const double ratio = doubleRadius / trebleRadius;
  return std::abs(std::log(ratio * standard.innerTriple / standard.innerDouble)) < 0.2;
}

bool insideHole(const Blob& blob, const Ring& ring, const GuessParams& params) {
  const cv::Point2d d = blob.centroid - cv::Point2d(ring.hole.center);
  const double semiMinor = 0.5 * std::min(ring.hole.size.width, ring.hole.size.height);
  return std::hypot(d.x, d.y) < params.maxBullOffset * semiMinor;
}

// Each ring hole with a bull inside gives one guess per board circle it may be: the treble
// ring's or the double ring's inner edge. A second ring hole around the bull at the size the
// other edge would have makes the guess likelier.
std::vector<Hypothesis> hypotheses(const std::vector<Ring>& rings, const std::vector<Blob>& blobs,
                                   const GuessParams& params) {
  const RingRadii& standard = dartboard::kStandardRings;
  std::vector<Hypothesis> result;
  for (const Ring& ring : rings) {
    for (const Blob& blob : blobs) {
      const double share = blob.radius / ring.radius;
      if (share < params.minBullShare || share > params.maxBullShare) continue;
      if (!insideHole(blob, ring, params)) continue;
      for (double radiusMm : {standard.innerTriple, standard.innerDouble}) {
        double score = -std::abs(std::log(share * radiusMm / standard.outerBull));
        const bool isTreble = radiusMm == standard.innerTriple;
        for (const Ring& other : rings) {
          const bool fits = isTreble ? trebleAndDouble(ring.radius, other.radius)
                                     : trebleAndDouble(other.radius, ring.radius);
          if (fits && insideHole(blob, other, params)) score += 1.0;
        }
        result.push_back({ring.hole, radiusMm, blob.centroid, score});
      }
    }
  }
  std::sort(result.begin(), result.end(),
            [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
  if (static_cast<int>(result.size()) > params.maxHypotheses) result.resize(params.maxHypotheses);
  return result;
}

// A guess is a duplicate of another when both take the same outline for the same board circle.
bool duplicates(const Hypothesis& guess, const std::vector<Hypothesis>& others) {
  const double radius = meanRadius(guess.outline);
  for (const Hypothesis& other : others) {
    const cv::Point2d d = cv::Point2d(guess.outline.center - other.outline.center);
    if (other.radiusMm == guess.radiusMm && std::hypot(d.x, d.y) < 0.03 * radius &&
        std::abs(meanRadius(other.outline) / radius - 1.0) < 0.03) {
      return true;
    }
  }
  return false;
}

// Where rays are cast from: the compact regions (a bull, or what is left of it beside a dart)
// and the middle of all ring colours (inside the treble ring unless the picture cuts much of the
// board off), the most nearly encircled by rings first: pieces of the rings are compact too.
std::vector<Blob> rayOrigins(const cv::Mat& closed, const std::vector<Blob>& blobs,
                             const GuessParams& params) {
  const double maxBull = std::min(closed.cols, closed.rows) * params.maxBullShare / 2.0;
  std::vector<Blob> candidates;
  for (const Blob& b : blobs) {
    if (b.radius >= params.minRayBullPx && b.radius <= maxBull &&
        b.radius >= params.minBullCompactness * b.reach) {
      candidates.push_back(b);
    }
  }
  const cv::Moments m = cv::moments(closed, true);
  if (m.m00 > 0) candidates.push_back({{m.m10 / m.m00, m.m01 / m.m00}, 0.0, 0.0});
  std::vector<std::pair<double, Blob>> ranked;
  for (const Blob& b : candidates) {
    ranked.emplace_back(ring_rays::encircledShare(closed, b.centroid, b.reach + 1.0, params.rays),
                        b);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Blob> origins;
  for (const auto& [share, blob] : ranked) {
    if (static_cast<int>(origins.size()) == params.maxRayBulls || share < params.minEncircled)
      break;
    origins.push_back(blob);
  }
  return origins;
}

// Guesses from the ring edges around one origin. Two edges with the treble and double rings'
// ratio are taken for them (a dart or flight nearer the bull may add a ring before them), and
// their common centre is the bull (a dart may cover the bull itself); any other edge may be
// either ring, around a bull near its centre.
std::vector<Hypothesis> edgeGuesses(const std::vector<ring_rays::RingEdge>& edges,
                                    const Blob& origin, const GuessParams& params) {
  const RingRadii& standard = dartboard::kStandardRings;
  std::vector<Hypothesis> result;
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size(); ++j) {
      if (!trebleAndDouble(meanRadius(edges[i].ellipse), meanRadius(edges[j].ellipse))) continue;
      cv::Point2d bull = origin.centroid;
      math::concentricCentre(edges[i].ellipse, edges[j].ellipse, bull);
      const double score = 1.0 + std::min(edges[i].inlierShare, edges[j].inlierShare);
      result.push_back({edges[i].ellipse, standard.innerTriple, bull, score});
      result.push_back({edges[j].ellipse, standard.innerDouble, bull, score});
    }
  }
  if (!result.empty()) return result;
  for (const ring_rays::RingEdge& edge : edges) {
    if (origin.radius > params.maxBullShare * meanRadius(edge.ellipse)) continue;
    for (double radiusMm : {standard.innerTriple, standard.innerDouble}) {
      result.push_back(
          {edge.ellipse, radiusMm, cv::Point2d(edge.ellipse.center), edge.inlierShare});
    }
  }
  return result;
}

// Guesses from rays cast out of each origin: the rings the rays enter, in turn outwards. Unlike
// a ring hole, this needs no ring seen whole, so darts, flights and the picture's edge may cut
// the rings anywhere. An origin that shows one ring only (a flight beside the bull, say) is
// replaced once by that ring's centre, from where both rings show.
std::vector<Hypothesis> rayGuesses(const cv::Mat& closed, const std::vector<Blob>& blobs,
                                   const GuessParams& params) {
  std::vector<Hypothesis> result;
  for (Blob origin : rayOrigins(closed, blobs, params)) {
    std::vector<ring_rays::RingEdge> edges =
        ring_rays::ringEdgesAround(closed, origin.centroid, origin.reach + 1.0, params.rays);
    if (edges.size() == 1) {
      origin = {cv::Point2d(edges[0].ellipse.center), 0.0, 0.0};
      edges = ring_rays::ringEdgesAround(closed, origin.centroid, 1.0, params.rays);
    }
    const std::vector<Hypothesis> guesses = edgeGuesses(edges, origin, params);
    result.insert(result.end(), guesses.begin(), guesses.end());
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
  return result;
}

}  // namespace

// Ring holes come from the smallest closing that gives any: larger closings bridge wider gaps but
// also merge the rings with numbers and logos.
std::vector<Hypothesis> firstGuesses(const cv::Mat& mask, const GuessParams& params) {
  const int base = std::max(params.closeKernel, mask.cols / 160);
  const cv::Mat baseClosed = closedMask(mask, base);
  std::vector<Blob> baseBlobs;
  std::vector<Hypothesis> guesses;
  for (int kernel : {base, 2 * base - 1, 3 * base - 2}) {
    std::vector<Ring> rings;
    std::vector<Blob> blobs;
    collectOutlines(kernel == base ? baseClosed : closedMask(mask, kernel), params, rings, blobs);
    if (kernel == base) baseBlobs = blobs;
    guesses = hypotheses(rings, blobs, params);
    if (!guesses.empty()) break;
  }
  int added = 0;
  for (const Hypothesis& guess : rayGuesses(baseClosed, baseBlobs, params)) {
    if (added == params.maxRayHypotheses) break;
    if (duplicates(guess, guesses)) continue;
    guesses.push_back(guess);
    ++added;
  }
  logGuesses(guesses);
  return guesses;
}

}  // namespace board_guesses
