// Bed colours and printed numbers read from the face-on board, scored against the number order.
#include "calibration/number_reading.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/dartboard.h"

namespace number_reading {

namespace {

// Works out which sector holds segment 20 by narrowing twenty possible turns in two steps.
// readOrientation flattens the frame, and a PolarGrid of the same size gives the later stages the
// radius and angle of its pixels. Bed colours first settle whether even or odd sectors are dark,
// which halves the candidates. Bright print around the doubles is then split into connected pieces
// and gathered per sector, and the remaining turns are scored by correlating those sectors with
// the looks of the printed order. A stage that fails leaves a reason in the Reading, and the
// answer stays -1.
const int kSectors = dartboard::kSegmentCount;
const double kSectorDeg = 18.0;

// Bed bands sampled for colour, mm from the centre, clear of the ring wires.
const double kColourMarginDeg = 3.0;
struct Band {
  double inner;
  double outer;
};
const Band kTrebleBed{100.5, 105.5};
const Band kDoubleBed{163.5, 168.5};
const Band kInnerSingle{25.0, 92.0};
const Band kOuterSingle{114.0, 156.0};

// Stroke length of each digit in digit heights: how much ink it prints, in any plain font.
const std::array<double, 10> kDigitInk = {2.6, 1.1, 2.2, 2.3, 2.1, 2.3, 2.5, 1.6, 2.9, 2.5};
// Ink width of a digit in digit heights ('1' is a single stroke) and the gap between digits.
const double kNarrowWidth = 0.25;
const double kDigitWidth = 0.6;
const double kDigitGap = 0.15;

// Radius and clockwise angle of every pixel of a face-on picture.
struct PolarGrid {
  cv::Mat radius;  // mm, CV_32F
  cv::Mat angle;   // degrees clockwise from +y, [0, 360), CV_32F
  double pxPerMm;
  // Taken from the width and used for both axes, so the grid fits a square picture with the board
  // centre in its middle.
  double centre;  // px
  // Rows grow downwards while board y grows upwards, hence the swapped subtraction for v. With
  // centre 490 and 2 px per mm, pixel (590, 390) is the board point (50, 50).
  cv::Point2d boardOf(double u, double v) const {
    return {(u - centre) / pxPerMm, (centre - v) / pxPerMm};
  }
};

PolarGrid polarGrid(cv::Size size, double pxPerMm) {
  PolarGrid grid{cv::Mat(size, CV_32F), cv::Mat(size, CV_32F), pxPerMm, 0.5 * (size.width - 1)};
  for (int v = 0; v < size.height; ++v) {
    float* radius = grid.radius.ptr<float>(v);
    float* angle = grid.angle.ptr<float>(v);
    for (int u = 0; u < size.width; ++u) {
      const cv::Point2d p = grid.boardOf(u, v);
      radius[u] = static_cast<float>(std::hypot(p.x, p.y));
      angle[u] = static_cast<float>(board_rectification::clockwiseAngleDeg(p));
    }
  }
  return grid;
}

// The clamp matters at the seam: an angle just under 360 can round to 360 when stored as float,
// and 360 / 18 would give index 20, one past the last sector.
int sectorOf(double angleDeg) {
  return std::min(kSectors - 1, std::max(0, static_cast<int>(angleDeg / kSectorDeg)));
}

bool inBand(float radius, const Band& band) { return radius >= band.inner && radius <= band.outer; }

// Angle within its sector, away from the wires on both sides.
bool awayFromWires(float angle) {
  const double within = std::fmod(angle, kSectorDeg);
  return within >= kColourMarginDeg && within <= kSectorDeg - kColourMarginDeg;
}

// Shift and scale of either series cancel out, which is why ink in mm² can be compared with stroke
// length in digit heights. A series without variation gives 0 instead of a division by zero.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = a.size();
  if (n < 2) return 0.0;
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
  const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  if (saa <= 0.0 || sbb <= 0.0) return 0.0;
  return sab / std::sqrt(saa * sbb);
}

std::vector<double> standardised(const std::vector<double>& values) {
  const double n = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  double variance = 0.0;
  for (double v : values) variance += (v - mean) * (v - mean) / n;
  const double spread = std::sqrt(variance) > 0.0 ? std::sqrt(variance) : 1.0;
  std::vector<double> result;
  for (double v : values) result.push_back((v - mean) / spread);
  return result;
}

// What was seen of the printed number in one sector.
struct Sector {
  bool inPicture = false;
  double inkMm2 = 0.0;
  int glyphs = 0;
  std::vector<cv::Point2d> inkMm;  // ink pixels, board mm
};

struct ColourSums {
  double ring = 0.0;   // red minus green over the treble and double beds
  double light = 0.0;  // grey level over the single beds
  int ringCount = 0;
  int lightCount = 0;
  int samples = 0;  // pixels of the sampled beds, inside the picture or not
};

std::array<ColourSums, kSectors> colourSums(const cv::Mat& rectified, const cv::Mat& inside,
                                            const PolarGrid& grid) {
  std::array<ColourSums, kSectors> sums{};
  for (int v = 0; v < rectified.rows; ++v) {
    const float* radius = grid.radius.ptr<float>(v);
    const float* angle = grid.angle.ptr<float>(v);
    const cv::Vec3b* bgr = rectified.ptr<cv::Vec3b>(v);
    const uchar* in = inside.ptr<uchar>(v);
    for (int u = 0; u < rectified.cols; ++u) {
      const bool ring = inBand(radius[u], kTrebleBed) || inBand(radius[u], kDoubleBed);
      const bool single = inBand(radius[u], kInnerSingle) || inBand(radius[u], kOuterSingle);
      if ((!ring && !single) || !awayFromWires(angle[u])) continue;
      ColourSums& s = sums[sectorOf(angle[u])];
      // Counted before the inside test, so parityOf can compare the readable pixels with the whole
      // sampled bed and drop sectors that are cut off by more than a tenth.
      ++s.samples;
      if (!in[u]) continue;
      if (ring) {
        s.ring += static_cast<double>(bgr[u][2]) - bgr[u][1];
        ++s.ringCount;
      } else {
        s.light += (bgr[u][0] + bgr[u][1] + bgr[u][2]) / 3.0;
        ++s.lightCount;
      }
    }
  }
  return sums;
}

// Sums darkness with plus for even and minus for odd sectors, and the sign picks the parity. For
// sectors 0 to 3 with 2, -1, 1, -2 the sum is 6, so even is dark and the agreement is 4 / 4. Zero
// serves as the dividing line because the caller's standardised values average to zero.
int parityFromDarkness(const std::vector<int>& sectors, const std::vector<double>& darkness,
                       double* agreement) {
  double evenMinusOdd = 0.0;
  for (size_t i = 0; i < sectors.size(); ++i)
    evenMinusOdd += (sectors[i] % 2 == 0 ? 1.0 : -1.0) * darkness[i];
  const int parity = evenMinusOdd > 0.0 ? 0 : 1;
  int agreeing = 0;
  for (size_t i = 0; i < sectors.size(); ++i)
    if ((darkness[i] > 0.0) == (sectors[i] % 2 == parity)) ++agreeing;
  *agreement = sectors.empty() ? 0.0 : static_cast<double>(agreeing) / sectors.size();
  return parity;
}

// count includes the background as label 0, so loops over pieces start at 1. It stays 0, with
// empty matrices, when the band has no pixel in the picture, and those loops then do nothing.
struct Ink {
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  int count = 0;
};

// Bright print against the dark number ring, inside the band around the doubles.
Ink findInk(const cv::Mat& rectified, const cv::Mat& inside, const PolarGrid& grid,
            const ReadingParams& params) {
  cv::Mat grey;
  cv::cvtColor(rectified, grey, cv::COLOR_BGR2GRAY);
  cv::Mat band = (grid.radius >= params.bandInnerMm) & (grid.radius <= params.bandOuterMm) & inside;
  std::vector<uchar> values;
  for (int v = 0; v < grey.rows; ++v)
    for (int u = 0; u < grey.cols; ++u)
      if (band.at<uchar>(v, u)) values.push_back(grey.at<uchar>(v, u));
  Ink ink;
  if (values.empty()) return ink;
  // Otsu's threshold is computed from the band's pixels alone, laid out as one row, so the beds
  // and the surroundings do not shift the split. The row borrows the vector's memory, so values
  // must outlive it.
  cv::Mat row(1, static_cast<int>(values.size()), CV_8UC1, values.data());
  cv::Mat unused;
  const double threshold = cv::threshold(row, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const cv::Mat bright = (grey > threshold) & band;
  ink.count =
      cv::connectedComponentsWithStats(bright, ink.labels, ink.stats, ink.centroids, 8, CV_32S);
  return ink;
}

// Sector of every ink piece that looks like a glyph of the numbers, -1 for the rest.
std::vector<int> glyphSectors(const Ink& ink, const PolarGrid& grid, const ReadingParams& params,
                              double* middleRadius) {
  // At 2 px per mm a pixel covers 0.25 mm², so the default glyph limits of 4 and 900 mm² equal 16
  // and 3600 pixels.
  const double mm2PerPx = 1.0 / (params.pxPerMm * params.pxPerMm);
  std::vector<int> sectors(ink.count, -1);
  std::vector<double> radius(ink.count, 0.0);
  std::vector<std::pair<double, double>> radiusByArea;
  for (int label = 1; label < ink.count; ++label) {
    const double area = ink.stats.at<int>(label, cv::CC_STAT_AREA) * mm2PerPx;
    if (area < params.minGlyphMm2 || area > params.maxGlyphMm2) continue;
    const cv::Point2d p =
        grid.boardOf(ink.centroids.at<double>(label, 0), ink.centroids.at<double>(label, 1));
    radius[label] = std::hypot(p.x, p.y);
    sectors[label] = sectorOf(board_rectification::clockwiseAngleDeg(p));
    radiusByArea.emplace_back(radius[label], area);
  }
  *middleRadius = radiusByArea.empty() ? 0.0 : math::weightedMedian(radiusByArea);
  // A second pass is needed because the middle radius is known only once the pieces are measured.
  // With a middle of 200 mm and a half width of 14, centres from 186 to 214 mm stay.
  for (int label = 1; label < ink.count; ++label)
    if (std::abs(radius[label] - *middleRadius) > params.bandHalfWidthMm) sectors[label] = -1;
  return sectors;
}

// A sector counts only when its part of the numbers' band lies wholly in the picture.
void markSectorsInPicture(std::array<Sector, kSectors>& sectors, const cv::Mat& inside,
                          const PolarGrid& grid, double middleRadius, double halfWidth) {
  std::array<int, kSectors> total{}, seen{};
  for (int v = 0; v < inside.rows; ++v)
    for (int u = 0; u < inside.cols; ++u) {
      // Without glyphs the middle radius is 0 and this test picks a disc at the board's centre, so
      // the caller has to check the radius as well as the sector count.
      if (std::abs(grid.radius.at<float>(v, u) - middleRadius) > halfWidth) continue;
      const int s = sectorOf(grid.angle.at<float>(v, u));
      ++total[s];
      if (inside.at<uchar>(v, u)) ++seen[s];
    }
  // The 2 percent slack forgives a few pixels lost at the picture's border; a sector without band
  // pixels counts as not in the picture.
  for (int s = 0; s < kSectors; ++s)
    sectors[s].inPicture = total[s] > 0 && seen[s] >= 0.98 * total[s];
}

std::array<Sector, kSectors> readSectors(const Ink& ink, const std::vector<int>& glyphSector,
                                         const PolarGrid& grid, const ReadingParams& params) {
  std::array<Sector, kSectors> sectors{};
  const double mm2PerPx = 1.0 / (params.pxPerMm * params.pxPerMm);
  std::vector<double> areas;
  for (int label = 1; label < ink.count; ++label)
    if (glyphSector[label] >= 0) areas.push_back(ink.stats.at<int>(label, cv::CC_STAT_AREA));
  if (areas.empty()) return sectors;
  std::nth_element(areas.begin(), areas.begin() + areas.size() / 2, areas.end());
  // The floor follows the median piece, so it adapts to the print size: with a median of 200
  // pixels, pieces under 60 still add ink but are not counted as glyphs.
  const double glyphFloor = 0.3 * areas[areas.size() / 2];
  for (int label = 1; label < ink.count; ++label) {
    const int s = glyphSector[label];
    if (s < 0) continue;
    const int area = ink.stats.at<int>(label, cv::CC_STAT_AREA);
    sectors[s].inkMm2 += area * mm2PerPx;
    if (area >= glyphFloor) ++sectors[s].glyphs;
  }
  // The statistics hold areas, not shapes, so pixel positions are gathered here; widthOverHeight
  // needs them because its measuring axes turn with the candidate.
  for (int v = 0; v < ink.labels.rows; ++v) {
    const int* row = ink.labels.ptr<int>(v);
    for (int u = 0; u < ink.labels.cols; ++u)
      if (row[u] > 0 && glyphSector[row[u]] >= 0)
        sectors[glyphSector[row[u]]].inkMm.push_back(grid.boardOf(u, v));
  }
  return sectors;
}

// Ink width over height when segment 20 is sector `candidate` (the numbers stand upright).
double widthOverHeight(const Sector& sector, int candidate) {
  if (sector.inkMm.empty()) return 0.0;
  // Up is the direction from the board centre through the middle of the candidate sector, and
  // right is up turned clockwise by 90 degrees: (0, 1) becomes (1, 0). The ink's extents along
  // these two axes give width and height, so the same ink can yield another ratio for another
  // candidate.
  const cv::Point2d up = board_rectification::polarPoint(kSectorDeg * (candidate + 0.5), 1.0);
  const cv::Point2d right(up.y, -up.x);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const cv::Point2d& p : sector.inkMm) {
    minX = std::min(minX, p.dot(right));
    maxX = std::max(maxX, p.dot(right));
    minY = std::min(minY, p.dot(up));
    maxY = std::max(maxY, p.dot(up));
  }
  return maxY > minY ? (maxX - minX) / (maxY - minY) : 0.0;
}

// Agreement of ink, glyph count and width with the printed order for one candidate.
double candidateScore(const std::array<Sector, kSectors>& sectors, int candidate) {
  std::vector<Look> seen, expected;
  for (int s = 0; s < kSectors; ++s) {
    if (!sectors[s].inPicture) continue;
    seen.push_back({sectors[s].inkMm2, static_cast<double>(sectors[s].glyphs),
                    widthOverHeight(sectors[s], candidate)});
    // The step counts clockwise from segment 20, and adding kSectors keeps it from going negative:
    // candidate 18 and sector 1 give (1 - 18 + 20) % 20 = 3.
    expected.push_back(expectedLook(numberAt((s - candidate + kSectors) % kSectors)));
  }
  return lookAgreement(seen, expected);
}

// Visits the sectors of the dark parity alone, since segment 20 is dark. darkParity must already
// be 0 or 1, as it is the first index used.
void scoreCandidates(const std::array<Sector, kSectors>& sectors, const ReadingParams& params,
                     Reading& reading) {
  for (int candidate = reading.darkParity; candidate < kSectors; candidate += 2)
    reading.scores[candidate] = candidateScore(sectors, candidate);
  decideTurn(reading, params.minBestScore, params.acceptMargin);
}

int parityOf(const cv::Mat& rectified, const cv::Mat& inside, const PolarGrid& grid,
             const ReadingParams& params, double* agreement) {
  const std::array<ColourSums, kSectors> sums = colourSums(rectified, inside, grid);
  std::vector<int> sectors;
  std::vector<double> ring, light;
  for (int s = 0; s < kSectors; ++s) {
    const ColourSums& c = sums[s];
    // A sector needs 90 percent of its samples in the picture and pixels of both bed kinds, which
    // also keeps the averages below from dividing by zero.
    if (c.samples == 0 || c.ringCount + c.lightCount < 0.9 * c.samples || c.ringCount == 0 ||
        c.lightCount == 0)
      continue;
    sectors.push_back(s);
    ring.push_back(c.ring / c.ringCount);
    light.push_back(c.light / c.lightCount);
  }
  double share = 0.0;
  if (static_cast<int>(sectors.size()) < params.minSectors) {
    if (agreement) *agreement = 0.0;
    return -1;
  }
  // Dark segments carry red rings and black singles; light ones green rings and cream singles.
  const std::vector<double> redness = standardised(ring);
  const std::vector<double> lightness = standardised(light);
  std::vector<double> darkness;
  for (size_t i = 0; i < sectors.size(); ++i) darkness.push_back(redness[i] - lightness[i]);
  const int parity = parityFromDarkness(sectors, darkness, &share);
  if (agreement) *agreement = share;
  return share >= params.minColourAgreement ? parity : -1;
}

}  // namespace

// The double modulo accepts negative steps, which drawReading can pass: -3 becomes 17.
int numberAt(int step) {
  return dartboard::kSegmentNumbers[((step % kSectors) + kSectors) % kSectors];
}

void decideTurn(Reading& reading, double minBestScore, double acceptMargin) {
  double second = -2.0;
  reading.bestScore = -2.0;
  for (int candidate = reading.darkParity; candidate < kSectors; candidate += 2) {
    const double score = reading.scores[candidate];
    // The old best moves down to second place, so scores 0.5, 0.95, 0.6 end with a margin of 0.35,
    // which passes the default limits of 0.90 and 0.28.
    if (score > reading.bestScore) {
      second = reading.bestScore;
      reading.bestScore = score;
      reading.bestCandidate = candidate;
    } else if (score > second) {
      second = score;
    }
  }
  reading.margin = reading.bestScore - second;
  if (reading.bestScore < minBestScore) {
    reading.reason = "the numbers agree too little with any turn of the board";
  } else if (reading.margin < acceptMargin) {
    reading.reason = "two turns of the board fit the numbers almost equally well";
  } else {
    reading.wedge20WireIndex = reading.bestCandidate;
  }
}

Look expectedLook(int number) {
  Look look;
  for (const char digit : std::to_string(number)) {
    look.ink += kDigitInk[digit - '0'];
    // glyphs is still the count before this digit, so the gap is added from the second digit on.
    // For 16 the width is 0.25 + 0.15 + 0.6 = 1.0 and the ink 1.1 + 2.5 = 3.6.
    look.width += (digit == '1' ? kNarrowWidth : kDigitWidth) + (look.glyphs > 0 ? kDigitGap : 0.0);
    look.glyphs += 1.0;
  }
  return look;
}

// Ink, glyphs and width count a third each. If one of them does not vary between the sectors, its
// correlation is 0, which caps the result at about 0.67.
double lookAgreement(const std::vector<Look>& seen, const std::vector<Look>& expected) {
  std::vector<double> ink, glyphs, width, inkExpected, glyphsExpected, widthExpected;
  for (size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
    ink.push_back(seen[i].ink);
    glyphs.push_back(seen[i].glyphs);
    width.push_back(seen[i].width);
    inkExpected.push_back(expected[i].ink);
    glyphsExpected.push_back(expected[i].glyphs);
    widthExpected.push_back(expected[i].width);
  }
  return (pearson(ink, inkExpected) + pearson(glyphs, glyphsExpected) +
          pearson(width, widthExpected)) /
         3.0;
}

// params.pxPerMm must be the scale that rectified was made with, because the grid turns pixels
// into mm by it.
int darkParity(const cv::Mat& rectified, const cv::Mat& inside, const ReadingParams& params,
               double* agreement) {
  return parityOf(rectified, inside, polarGrid(rectified.size(), params.pxPerMm), params,
                  agreement);
}

Reading readOrientation(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                        const ReadingParams& params) {
  Reading reading;
  if (!boardFrame.valid || frame.empty()) {
    reading.reason = "the board could not be rectified";
    return reading;
  }
  // 1. Face-on picture of the board out past the numbers.
  cv::Mat inside;
  const cv::Mat rectified =
      board_rectification::rectify(frame, boardFrame, params.bandOuterMm, params.pxPerMm, &inside);
  const PolarGrid grid = polarGrid(rectified.size(), params.pxPerMm);
  // 2. Dark segments from the bed colours.
  reading.darkParity = parityOf(rectified, inside, grid, params, nullptr);
  if (reading.darkParity < 0) {
    reading.reason = "the bed colours do not show which segments are dark";
    return reading;
  }
  // 3. Printed numbers, sector by sector.
  const Ink ink = findInk(rectified, inside, grid, params);
  double middleRadius = 0.0;
  const std::vector<int> glyphSector = glyphSectors(ink, grid, params, &middleRadius);
  std::array<Sector, kSectors> sectors = readSectors(ink, glyphSector, grid, params);
  // Has to follow readSectors, which returns a fresh array with inPicture unset, and needs the
  // middle radius found from the glyphs.
  markSectorsInPicture(sectors, inside, grid, middleRadius, params.bandHalfWidthMm);
  for (const Sector& s : sectors) reading.sectorsRead += s.inPicture ? 1 : 0;
  if (middleRadius <= 0.0 || reading.sectorsRead < params.minSectors) {
    reading.reason = "too little of the number ring is in the picture";
    return reading;
  }
  // 4. The dark sector whose neighbours read as the printed order.
  scoreCandidates(sectors, params, reading);
  return reading;
}

cv::Mat drawReading(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                    const Reading& reading, const ReadingParams& params) {
  if (!boardFrame.valid || frame.empty()) return cv::Mat();
  cv::Mat picture =
      board_rectification::rectify(frame, boardFrame, params.bandOuterMm, params.pxPerMm);
  // Same middle as in polarGrid, so the lines drawn through pixel fall on the sector limits used
  // for reading.
  const double c = 0.5 * (picture.cols - 1);
  const auto pixel = [&](double angleDeg, double radiusMm) {
    const cv::Point2d mm = board_rectification::polarPoint(angleDeg, radiusMm);
    return cv::Point(cvRound(c + mm.x * params.pxPerMm), cvRound(c - mm.y * params.pxPerMm));
  };
  const cv::Scalar lineColour(200, 200, 0);
  for (int k = 0; k < kSectors; ++k)
    cv::line(picture, pixel(kSectorDeg * k, 16.0), pixel(kSectorDeg * k, params.bandOuterMm),
             lineColour, 1);
  const bool accepted = reading.wedge20WireIndex >= 0;
  const cv::Scalar labelColour = accepted ? cv::Scalar(0, 220, 0) : cv::Scalar(0, 140, 255);
  if (reading.bestCandidate >= 0) {
    for (int k = 0; k < kSectors; ++k) {
      const int number = numberAt(k - reading.bestCandidate);
      const cv::Point at = pixel(kSectorDeg * (k + 0.5), 135.0) + cv::Point(-12, 8);
      // Drawn twice: the thick black text goes first and shows as an outline around the thinner
      // coloured one, which keeps it legible on light and dark beds.
      cv::putText(picture, std::to_string(number), at, cv::FONT_HERSHEY_SIMPLEX, 0.8,
                  cv::Scalar(0, 0, 0), 4);
      cv::putText(picture, std::to_string(number), at, cv::FONT_HERSHEY_SIMPLEX, 0.8, labelColour,
                  2);
    }
  }
  const std::string summary = (accepted ? "ACCEPTED" : "NOT ACCEPTED") + std::string(" | best ") +
                              std::to_string(reading.bestCandidate) + " score " +
                              cv::format("%.3f", reading.bestScore) + " margin " +
                              cv::format("%.3f", reading.margin) + " | dark " +
                              std::to_string(reading.darkParity);
  cv::putText(picture, summary, cv::Point(10, 25), cv::FONT_HERSHEY_SIMPLEX, 0.6,
              cv::Scalar(0, 0, 0), 4);
  cv::putText(picture, summary, cv::Point(10, 25), cv::FONT_HERSHEY_SIMPLEX, 0.6, labelColour, 1);
  if (!reading.reason.empty())
    cv::putText(picture, reading.reason, cv::Point(10, 50), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                labelColour, 1);
  return picture;
}

}  // namespace number_reading
