// Tip finder: the new dart's pieces in its cleaned mask, its long axis turned towards the thin
// end, and the walk that follows the point into the unfiltered difference where the cleaning
// erased it.
#include "runtime/tip_finder.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "runtime/number_text.h"
#include "runtime/tip_search.h"

namespace tip_finder {

namespace {

const double kMinPieceArea = 400.0;    // px^2, exclusive
const double kMaxPieceArea = 20000.0;  // px^2, exclusive
const double kMinTipDistance = 10.0;   // px, exclusive
// Fragments of the mask above this area (px^2) that lie within kFragmentReach times the largest
// piece's size of it count for the dart's axis, though not as pieces.
const double kMinFragmentArea = 30.0;
const double kFragmentReach = 1.5;
// Share of the dart's length at each end whose mean width tells the point from the flights.
const double kEndSlabShare = 0.2;
const double kMinEndSlab = 3.0;  // px
// Cosine of the largest turn (30 degrees) the point half's own axis may make from the dart's.
const float kMinRefinedAgreement = 0.866f;
// Grey levels above the difference picture's median that the point must keep to be followed.
const double kPointContrast = 10.0;
// Share of the dart's own contrast (its pieces' mean difference above the median) that the point
// must keep as well: a photo's wires and holes never register exactly and leave faint lines in
// the difference that a walk at the bare noise level follows past the point.
const double kPointShare = 0.25;
// A runtime picture lined up with its reference was resampled once more, between pixels: a point
// one pixel thin spreads over two and keeps as little as half of its contrast, while the barrel
// and flights, many pixels wide, keep theirs. The point's share of the dart's contrast is halved
// there.
const double kLinedUpPointShare = 0.5 * kPointShare;
// Steps without contrast the walk bridges, px: barrel rings and shafts that match the board's
// grey leave gaps in the difference (and in the mask, which may keep only the flights).
const int kPointGapSteps = 12;
// Longest walk as a multiple of the pieces' length: the barrel and point are about twice as
// long as the flights that may be all the mask kept.
const double kMaxWalkShare = 2.0;
const double kMinWalk = 40.0;  // px
const int kWalkSearch = 2;     // px to each side of the walk where the point may be
// The point is a thin ridge across the walk: it must stand this share of the walk's contrast
// above the lower of the difference levels kRidgeSide px to either side. A wire or ring edge
// that the registration left in the difference crosses the walk as a line that is as strong to
// both sides, and a walk that took it for the point would end on the bed past it.
const double kRidgeShare = 0.5;
const int kRidgeSide = 5;  // px
// The walk starts this far inside the cleaned mask's point end, px: the cleaning's grey dilation
// lets the mask reach a few pixels past the point, onto a wire or ring edge beside it.
const double kWalkBack = 8.0;
// After a gap of kMinGapSteps or more, a pixel that the misalignment residue explains counts as
// point only once this many steps in a row have found it: a wire or ring edge crossing the walk is
// one to three steps wide, the point is longer. A thin slanted point drops single pixels, which
// are no gap; a point seen past a gap behind the barrel may be a few pixels short, and counts
// after kMinPointRun steps where no wire explains it.
const int kMinRunAfterGap = 4;
const int kMinGapSteps = 2;
// On a single picture (a still), past a gap, a run shorter than this is a speck of noise
// (resampling and JPEG leave them), not the point, which shows at least 2 or 3 px past a gap
// behind the barrel. The runtime's cameras, seen steeply, may show a point past the barrel as a
// single pixel, and their averaged frames leave no such specks: there every pixel past a gap
// counts, lined up or not.
const int kMinPointRun = 2;
// Half-side of the window whose gradients tell which way the difference runs at a pixel, px.
const int kAlongReach = 3;
// Cosine of the largest angle (30 degrees) between the walk and the line that the difference forms
// at a pixel on a wire's trace for the pixel to count as point.
const double kMinAlongAgreement = 0.866;
// Difference levels from 0 up that the median is looked for among by counting, before the
// histogram is taken.
const int kCountedLevels = 3;

// Outlines of the mask whose area lies strictly between minArea and the piece maximum, largest
// first.
std::vector<Piece> findPieces(const cv::Mat& mask, double minArea) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::vector<Piece> pieces;
  for (auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area > minArea && area < kMaxPieceArea) pieces.push_back({std::move(contour), area});
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.area > b.area; });
  return pieces;
}

// The outlines above minArea, in their order: the mask's outlines are traced once for both the
// fragments and the pieces.
std::vector<Piece> largerThan(const std::vector<Piece>& outlines, double minArea) {
  std::vector<Piece> larger;
  for (const Piece& outline : outlines)
    if (outline.area > minArea) larger.push_back(outline);
  return larger;
}

std::vector<cv::Point> hullOfPieces(const std::vector<Piece>& pieces) {
  std::vector<cv::Point> points;
  for (const Piece& piece : pieces)
    points.insert(points.end(), piece.contour.begin(), piece.contour.end());
  std::vector<cv::Point> hull;
  cv::convexHull(points, hull, false, true);
  return hull;
}

// The pieces filled, drawn on the part of a picture of `size` that holds them; `area` is where
// that part lies in the picture. Filling only the part costs the pieces' size, not the picture's.
cv::Mat filledPieces(const std::vector<Piece>& pieces, const cv::Size& size, cv::Rect& area) {
  std::vector<std::vector<cv::Point>> contours;
  area = cv::Rect();
  for (const Piece& piece : pieces) {
    contours.push_back(piece.contour);
    area |= cv::boundingRect(piece.contour);
  }
  area &= cv::Rect(cv::Point(0, 0), size);
  cv::Mat filled = cv::Mat::zeros(area.size(), CV_8UC1);
  if (!area.empty())
    cv::drawContours(filled, contours, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(),
                     INT_MAX, -area.tl());
  return filled;
}

// Row by row, as a search of the whole picture would list them.
std::vector<cv::Point> pixelsOfPieces(const std::vector<Piece>& pieces, const cv::Size& size) {
  cv::Rect area;
  const cv::Mat filled = filledPieces(pieces, size, area);
  std::vector<cv::Point> pixels;
  if (area.empty()) return pixels;
  cv::findNonZero(filled, pixels);
  for (cv::Point& p : pixels) p += area.tl();
  return pixels;
}

cv::Point2f meanOf(const std::vector<cv::Point>& pixels) {
  cv::Point2d sum(0.0, 0.0);
  for (const cv::Point& p : pixels) sum += cv::Point2d(p);
  return cv::Point2f(sum * (1.0 / pixels.size()));
}

// Unit vector of the pixels' largest spread (principal axis of their second moments).
cv::Point2f principalDirection(const std::vector<cv::Point>& pixels, cv::Point2f mean) {
  double xx = 0.0, xy = 0.0, yy = 0.0;
  for (const cv::Point& p : pixels) {
    const double dx = p.x - mean.x;
    const double dy = p.y - mean.y;
    xx += dx * dx;
    xy += dx * dy;
    yy += dy * dy;
  }
  const double angle = 0.5 * std::atan2(2.0 * xy, xx - yy);
  return cv::Point2f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
}

std::vector<double> projections(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                                cv::Point2f direction) {
  std::vector<double> along;
  along.reserve(pixels.size());
  for (const cv::Point& p : pixels) along.push_back((cv::Point2f(p) - origin).dot(direction));
  return along;
}

// Pixels within `slab` of the far end along the projections (the end's area, i.e. its width).
int pixelsNearEnd(const std::vector<double>& along, double end, double slab, double sign) {
  return static_cast<int>(std::count_if(along.begin(), along.end(),
                                        [&](double t) { return sign * (end - t) <= slab; }));
}

// The point is the thin end: the flights make the other end several times wider.
cv::Point2f directionTowardsPoint(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                                  cv::Point2f direction, double& length) {
  const std::vector<double> along = projections(pixels, origin, direction);
  const auto range = std::minmax_element(along.begin(), along.end());
  length = *range.second - *range.first;
  const double slab = std::max(kMinEndSlab, kEndSlabShare * length);
  const int front = pixelsNearEnd(along, *range.second, slab, 1.0);
  const int back = pixelsNearEnd(along, *range.first, slab, -1.0);
  return front <= back ? direction : -direction;
}

// The point end's own direction: the half of the dart nearer the point (barrel and shaft) is
// straight, while the flights' outline can tilt the axis of the whole dart. A half that spreads
// across the axis (flights seen end-on around a short barrel) keeps the whole dart's axis.
cv::Point2f refineOnPointHalf(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                              cv::Point2f direction) {
  std::vector<cv::Point> half;
  for (const cv::Point& p : pixels) {
    if ((cv::Point2f(p) - origin).dot(direction) >= 0.0f) half.push_back(p);
  }
  if (half.size() < 10) return direction;
  const cv::Point2f refined = principalDirection(half, meanOf(half));
  const float agreement = refined.dot(direction);
  if (std::abs(agreement) < kMinRefinedAgreement) return direction;
  return agreement >= 0.0f ? refined : -refined;
}

// Middle of the last pixels of the pieces along the axis.
cv::Point2f endAlong(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                     cv::Point2f direction) {
  const std::vector<double> along = projections(pixels, origin, direction);
  const double end = *std::max_element(along.begin(), along.end());
  cv::Point2d sum(0.0, 0.0);
  int count = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (end - along[i] <= 2.0) {
      sum += cv::Point2d(pixels[i]);
      ++count;
    }
  }
  return cv::Point2f(sum * (1.0 / count));
}

int differenceAt(const cv::Mat& difference, cv::Point2f at) {
  const cv::Point pixel(cvRound(at.x), cvRound(at.y));
  if (pixel.x < 0 || pixel.y < 0 || pixel.x >= difference.cols || pixel.y >= difference.rows)
    return -1;
  return difference.at<uchar>(pixel);
}

// Whether the misalignment residue explains the difference at `at`: a registered photo's wires
// and ring edges leave traces beside a dart that the cleaning may join to it.
bool explainedByResidue(const cv::Mat& difference, const cv::Mat& residue, cv::Point2f at) {
  if (residue.empty() || difference.empty() || difference.type() != CV_8UC1) return false;
  const int value = differenceAt(difference, at);
  return value >= 0 && value <= differenceAt(residue, at);
}

// The pixels that the residue does not explain.
std::vector<cv::Point> unexplainedPixels(const std::vector<cv::Point>& pixels,
                                         const cv::Mat& difference, const cv::Mat& residue) {
  std::vector<cv::Point> unexplained;
  for (const cv::Point& p : pixels) {
    if (!explainedByResidue(difference, residue, cv::Point2f(p))) unexplained.push_back(p);
  }
  return unexplained;
}

// A fragment whose pixels the residue mostly explains is a wire's trace, not a part of the dart.
bool wireTrace(const Piece& fragment, const cv::Size& size, const cv::Mat& difference,
               const cv::Mat& residue) {
  if (residue.empty()) return false;
  const std::vector<cv::Point> pixels = pixelsOfPieces({fragment}, size);
  return 2 * unexplainedPixels(pixels, difference, residue).size() < pixels.size();
}

// The cleaning can split the barrel into fragments below the piece minimum, or keep only the
// flights as a piece; fragments close to the largest piece still show where the dart runs. Every
// piece above the piece minimum counts wherever it lies: a shaft that matches the board's grey
// leaves the barrel a piece of its own, farther from the flights than fragments may be. On a
// registered photo, fragments that are wire traces beside the dart do not count. `fragments` are
// the mask's outlines above the fragment minimum, largest first.
std::vector<Piece> axisPieces(const cv::Mat& mask, std::vector<Piece> fragments,
                              const Piece& largest, const cv::Mat& difference,
                              const cv::Mat& residue) {
  const cv::Rect body = cv::boundingRect(largest.contour);
  const int reach = static_cast<int>(kFragmentReach * std::max(body.width, body.height));
  const cv::Rect near(body.x - reach, body.y - reach, body.width + 2 * reach,
                      body.height + 2 * reach);
  std::vector<Piece> pieces;
  for (Piece& fragment : fragments) {
    cv::Point2f centroid;
    const bool piece = fragment.area > kMinPieceArea;
    if (!centroidOf(fragment.contour, centroid)) continue;
    if (piece || (near.contains(cv::Point(centroid)) &&
                  !wireTrace(fragment, mask.size(), difference, residue)))
      pieces.push_back(std::move(fragment));
  }
  return pieces;
}

// The axis of the pieces' pixels, ending where those of `endPixels` end along it.
DartAxis findAxis(const std::vector<cv::Point>& pixels, const std::vector<cv::Point>& endPixels) {
  DartAxis axis;
  if (pixels.size() < 2 || endPixels.empty()) return axis;
  axis.origin = meanOf(pixels);
  const cv::Point2f principal = principalDirection(pixels, axis.origin);
  const cv::Point2f towardsPoint =
      directionTowardsPoint(pixels, axis.origin, principal, axis.length);
  axis.direction = refineOnPointHalf(pixels, axis.origin, towardsPoint);
  axis.end = endAlong(endPixels, axis.origin, axis.direction);
  axis.valid = axis.length > 0.0;
  return axis;
}

// Median grey level of a difference picture: the level of noise and slow light changes. Most of
// a difference is noise a level or two high, so the lowest levels are counted first, each by a
// pass that takes many pixels at a time; only a higher median needs the histogram.
double medianLevel(const cv::Mat& difference) {
  const double half = difference.total() / 2.0;
  for (int level = 0; level < kCountedLevels; ++level)
    if (cv::countNonZero(difference <= level) >= half) return level;
  const int channels[] = {0};
  const int bins[] = {256};
  const float range[] = {0.0f, 256.0f};
  const float* ranges[] = {range};
  cv::Mat histogram;
  cv::calcHist(&difference, 1, channels, cv::Mat(), histogram, 1, bins, ranges);
  double seen = 0.0;
  for (int level = 0; level < 256; ++level) {
    seen += histogram.at<float>(level);
    if (seen >= half) return level;
  }
  return 255.0;
}

// Mean difference over the pieces' pixels: how strongly this dart stands out.
double dartLevel(const cv::Mat& difference, const std::vector<Piece>& pieces) {
  cv::Rect area;
  const cv::Mat filled = filledPieces(pieces, difference.size(), area);
  if (area.empty()) return 0.0;
  return cv::mean(difference(area), filled)[0];
}

// Strongest difference within a pixel of `at`: lines left by the registration are broken into
// specks, and a single sample would fall between them.
int nearbyPeak(const cv::Mat& difference, cv::Point2f at) {
  int peak = -1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      peak = std::max(peak, differenceAt(difference, at + cv::Point2f(dx, dy)));
    }
  }
  return peak;
}

// Whether the difference around `at` runs along `direction`: the point is a line along the walk,
// while the trace of a ring wire where the point meets it crosses the walk at a slant. The line's
// direction is the one across the strongest gradients (the structure tensor) within kAlongReach,
// judged at the level of `at` itself: a stronger point right behind a fainter trace must not
// speak for the trace.
bool runsAlong(const cv::Mat& difference, cv::Point2f at, cv::Point2f direction) {
  const cv::Point centre(cvRound(at.x), cvRound(at.y));
  const int side = 2 * kAlongReach + 3;  // one more pixel each side for the gradients
  const cv::Rect window =
      cv::Rect(centre.x - kAlongReach - 1, centre.y - kAlongReach - 1, side, side) &
      cv::Rect(0, 0, difference.cols, difference.rows);
  const int level = differenceAt(difference, at);
  if (window.width < 3 || window.height < 3 || level < 0) return false;
  cv::Mat clipped, gx, gy;
  cv::min(difference(window), cv::Scalar(level), clipped);
  cv::Sobel(clipped, gx, CV_32F, 1, 0);
  cv::Sobel(clipped, gy, CV_32F, 0, 1);
  const cv::Rect inner(1, 1, window.width - 2, window.height - 2);
  const double xx = gx(inner).dot(gx(inner));
  const double xy = gx(inner).dot(gy(inner));
  const double yy = gy(inner).dot(gy(inner));
  if (xx + yy <= 0.0) return false;
  const double across = 0.5 * std::atan2(2.0 * xy, xx - yy);
  const cv::Point2f line(static_cast<float>(-std::sin(across)),
                         static_cast<float>(std::cos(across)));
  return std::abs(line.dot(direction)) >= kMinAlongAgreement;
}

// Whether `at` lies on the trace of a wire or ring edge: the residue alone reaches the walk's
// threshold there.
bool onWireTrace(const cv::Mat& residue, cv::Point2f at, double threshold) {
  return !residue.empty() && differenceAt(residue, at) >= threshold;
}

// The point's last pixel among those the walk took, in walk order. A wire's trace right past the
// point joins the walk without a gap: pixels the residue explains, and pixels on a trace that
// crosses the walk instead of running along it, are no point.
cv::Point2f lastPointPixel(std::vector<cv::Point2f> taken, const cv::Mat& difference,
                           const cv::Mat& residue, double threshold, cv::Point2f direction) {
  const auto wireOnly = [&](cv::Point2f p) {
    return explainedByResidue(difference, residue, p) ||
           (onWireTrace(residue, p, threshold) && !runsAlong(difference, p, direction));
  };
  while (taken.size() > 1 && wireOnly(taken.back())) taken.pop_back();
  return taken.back();
}

// True when the difference at `at` stands out of its sides across the walk by `rise`.
bool onRidge(const cv::Mat& difference, cv::Point2f at, cv::Point2f side, int value, double rise) {
  const int left = nearbyPeak(difference, at - side * static_cast<float>(kRidgeSide));
  const int right = nearbyPeak(difference, at + side * static_cast<float>(kRidgeSide));
  return value - std::min(left, right) >= rise;
}

// The point's pixel across the walk at `at`, within kWalkSearch to either side: the strongest
// difference there, when it is above `threshold` and a ridge rising `rise` above its sides.
bool pointAcross(const cv::Mat& difference, cv::Point2f at, cv::Point2f side, double threshold,
                 double rise, cv::Point2f& point) {
  int best = -1;
  int bestOffset = 0;
  for (int offset = 0; offset <= kWalkSearch; ++offset) {
    for (int sign : {-1, 1}) {
      const int value = differenceAt(difference, at + side * static_cast<float>(sign * offset));
      if (value > best) {
        best = value;
        bestOffset = sign * offset;
      }
    }
  }
  point = at + side * static_cast<float>(bestOffset);
  return best >= threshold && onRidge(difference, point, side, best, rise);
}

// The walk's next place across, `step` steps from its start: at most one pixel sideways towards
// the point's pixel found, once past the cleaned mask's end. Inside the mask (the first kWalkBack
// steps) it keeps to the axis: the barrel's pixels are alike across, and the noise's strongest
// would pull the walk aside a pixel per step, so that it left the barrel beside the thin point
// and lost it.
cv::Point2f driftedTowards(cv::Point2f at, cv::Point2f point, cv::Point2f side, int step) {
  if (step < kWalkBack) return at;
  const float offset = (point - at).dot(side);
  return at + side * std::max(-1.0f, std::min(1.0f, offset));
}

// The median blur and the openings erase the thin steel point. Walks from just inside the cleaned
// mask's end outward along the axis while the unfiltered difference stays clearly above its noise,
// bridging short gaps; the walk looks a little to each side and drifts sideways towards what it
// found (driftedTowards), so it stays on a slightly tilted point.
cv::Point2f followPoint(const cv::Mat& difference, const cv::Mat& residue, bool singlePictures,
                        const DartAxis& axis, const std::vector<Piece>& pieces) {
  if (difference.empty() || difference.type() != CV_8UC1) return axis.end;
  const double median = medianLevel(difference);
  // Runtime pictures come with a residue only when they were lined up; stills always do.
  const bool linedUp = !residue.empty() && !singlePictures;
  const double share = linedUp ? kLinedUpPointShare : kPointShare;
  const double contrast =
      std::max(kPointContrast, share * (dartLevel(difference, pieces) - median));
  const double threshold = median + contrast;
  const double rise = kRidgeShare * contrast;
  const cv::Point2f side(-axis.direction.y, axis.direction.x);
  const int steps = static_cast<int>(std::max(kMinWalk, kMaxWalkShare * axis.length));
  cv::Point2f at = axis.end - axis.direction * static_cast<float>(kWalkBack);
  cv::Point2f point;
  std::vector<cv::Point2f> tips{axis.end};  // every pixel taken for the point, in walk order
  std::vector<cv::Point2f> pending;         // the current run's pixels not taken yet
  int misses = 0;
  int run = 0;  // steps found in a row
  bool runAfterGap = false;
  for (int step = 0; step < steps && misses <= kPointGapSteps; ++step) {
    at += axis.direction;
    if (pointAcross(difference, at, side, threshold, rise, point)) {
      if (run == 0) {
        runAfterGap = misses >= kMinGapSteps;
        pending.clear();
      }
      ++run;
      pending.push_back(point);
      const bool explained = explainedByResidue(difference, residue, point);
      const bool pointRun = !singlePictures || run >= kMinPointRun;
      if (!runAfterGap || run >= kMinRunAfterGap || (!explained && pointRun)) {
        tips.insert(tips.end(), pending.begin(), pending.end());
        pending.clear();
      }
      at = driftedTowards(at, point, side, step);
      misses = 0;
    } else {
      ++misses;
      run = 0;
    }
  }
  return lastPointPixel(std::move(tips), difference, residue, threshold, axis.direction);
}

void placeTip(TipSearch& search, const cv::Mat& difference, const cv::Mat& residue,
              bool singlePictures) {
  search.tip = followPoint(difference, residue, singlePictures, search.axis, search.pieces);
  search.distance = cv::norm(search.tip - search.center);
  search.found = search.distance > kMinTipDistance;
  if (!search.found) search.tip = cv::Point2f(0.0f, 0.0f);
}

}  // namespace

// Returns false when the contour has no area to take a centroid of.
bool centroidOf(const std::vector<cv::Point>& contour, cv::Point2f& center) {
  const cv::Moments m = cv::moments(contour);
  if (m.m00 == 0.0) return false;
  center = cv::Point2f(static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00));
  return true;
}

std::pair<cv::Point2f, cv::Point2f> detectTipAndCenter(const cv::Mat& mask, bool debug,
                                                       int cameraIndex,
                                                       std::vector<cv::Mat>& tipPictures,
                                                       const cv::Mat& difference,
                                                       const cv::Mat& residue,
                                                       bool singlePictures) {
  const std::pair<cv::Point2f, cv::Point2f> notFound{{0.0f, 0.0f}, {0.0f, 0.0f}};
  if (mask.empty()) return notFound;
  TipSearch search;
  std::vector<Piece> fragments = findPieces(mask, kMinFragmentArea);
  search.pieces = largerThan(fragments, kMinPieceArea);
  if (search.pieces.empty()) return notFound;
  search.hull = hullOfPieces(search.pieces);
  if (search.hull.size() <= 2) return notFound;
  if (!centroidOf(search.pieces.front().contour, search.center)) return notFound;
  const std::vector<cv::Point> pixels = pixelsOfPieces(
      axisPieces(mask, std::move(fragments), search.pieces.front(), difference, residue),
      mask.size());
  const std::vector<cv::Point> unexplained = unexplainedPixels(pixels, difference, residue);
  search.axis = findAxis(pixels, unexplained.size() >= 2 ? unexplained : pixels);
  if (!search.axis.valid) return notFound;
  placeTip(search, difference, residue, singlePictures);
  if (!search.found) {
    LOG_DEBUG("No tip found - max hull distance too small: " +
              number_text::decimals(search.distance, 6));
  }
  if (debug) saveTipPicture(mask, search, cameraIndex, tipPictures);
  return {search.tip, search.center};
}

}  // namespace tip_finder
