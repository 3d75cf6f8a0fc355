// The number ring unrolled into a strip, its digits told apart from the ring's wire, logos and
// darts, and every turn of the board scored by the one- and two-digit numbers it puts where.
#include "calibration/number_strip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/dartboard.h"

namespace number_strip {
namespace {

constexpr int kSectors = dartboard::kSegmentCount;
// The strip's columns are measured in mm at this radius, near the numbers' middle.
constexpr double kWidthRadiusMm = 200.0;

struct Strip {
  cv::Mat grey;    // CV_8U, row 0 at the outer radius
  cv::Mat inside;  // 255 where the board point lies in the picture
  double mmPerColumn = 0.0;
};

int rows(const StripParams& params) {
  return static_cast<int>(std::lround((params.outerMm - params.innerMm) / params.mmPerRow));
}

double angleOfColumn(double column, const StripParams& params) {
  return (column + 0.5) * 360.0 / params.columns;
}

double radiusOfRow(double row, const StripParams& params) {
  return params.outerMm - (row + 0.5) * params.mmPerRow;
}

Strip unroll(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
             const StripParams& params) {
  const cv::Size size(params.columns, rows(params));
  cv::Mat mapX(size, CV_32F), mapY(size, CV_32F);
  Strip strip;
  strip.inside = cv::Mat::zeros(size, CV_8U);
  for (int v = 0; v < size.height; ++v) {
    for (int u = 0; u < size.width; ++u) {
      const cv::Point2d px = board_rectification::toPicture(
          boardFrame, dartboard::polarPoint(angleOfColumn(u, params), radiusOfRow(v, params)));
      mapX.at<float>(v, u) = static_cast<float>(px.x);
      mapY.at<float>(v, u) = static_cast<float>(px.y);
      if (px.x >= 0.0 && px.y >= 0.0 && px.x <= frame.cols - 1.0 && px.y <= frame.rows - 1.0)
        strip.inside.at<uchar>(v, u) = 255;
    }
  }
  cv::Mat colour;
  cv::remap(frame, colour, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::cvtColor(colour, strip.grey, cv::COLOR_BGR2GRAY);
  strip.mmPerColumn = kWidthRadiusMm * 2.0 * CV_PI / params.columns;
  return strip;
}

cv::Mat squareKernel(int side) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side | 1, side | 1));
}

struct Print {
  cv::Mat mask;           // CV_8U, 255 on the strokes
  double contrast = 0.0;  // grey levels a stroke stands above its surround
};

// Bright strokes (print and wire numbers) above their dark surround, less the long runs along
// the ring that are its circular wire and the board's edge.
Print findPrint(const Strip& strip, const StripParams& params) {
  cv::Mat tophat;
  cv::morphologyEx(strip.grey, tophat, cv::MORPH_TOPHAT,
                   squareKernel(cvRound(params.strokeMaxMm / params.mmPerRow)));
  cv::Mat inside;
  cv::erode(strip.inside, inside, squareKernel(3));
  std::vector<uchar> values;
  for (int v = 0; v < tophat.rows; ++v)
    for (int u = 0; u < tophat.cols; ++u)
      if (inside.at<uchar>(v, u)) values.push_back(tophat.at<uchar>(v, u));
  if (values.empty()) return {cv::Mat::zeros(tophat.size(), CV_8U), 0.0};
  cv::Mat row(1, static_cast<int>(values.size()), CV_8UC1, values.data()), unused;
  const double otsu = cv::threshold(row, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const double contrast = std::max(otsu, params.minContrast);
  const cv::Mat print = (tophat > contrast) & inside;
  const int wireColumns = cvRound(params.wireMinMm / strip.mmPerColumn);
  cv::Mat runs;
  cv::morphologyEx(print, runs, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(wireColumns, 1)));
  cv::dilate(runs, runs, squareKernel(3));
  return {print & ~runs, contrast};
}

struct Piece {
  cv::Rect box;  // strip pixels
  double areaMm2 = 0.0;
  double centreColumn = 0.0;
  double halfStroke = 0.0;  // half its thickest stroke, strip pixels
};

// Distance of each marked pixel to the nearest unmarked one: half the stroke's thickness there.
cv::Mat halfThickness(const cv::Mat& mask) {
  cv::Mat distance;
  cv::distanceTransform(mask, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
  return distance;
}

std::vector<Piece> piecesOf(const cv::Mat& print, const Strip& strip, const StripParams& params) {
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(print, labels, stats, centroids, 8, CV_32S);
  const cv::Mat distance = halfThickness(print);
  std::vector<double> halfStroke(count, 0.0);
  for (int v = 0; v < labels.rows; ++v)
    for (int u = 0; u < labels.cols; ++u) {
      double& most = halfStroke[labels.at<int>(v, u)];
      most = std::max(most, static_cast<double>(distance.at<float>(v, u)));
    }
  const double mm2PerPixel = params.mmPerRow * strip.mmPerColumn;
  std::vector<Piece> pieces;
  for (int label = 1; label < count; ++label) {
    Piece piece;
    piece.box =
        cv::Rect(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                 stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
    piece.areaMm2 = stats.at<int>(label, cv::CC_STAT_AREA) * mm2PerPixel;
    piece.centreColumn = centroids.at<double>(label, 0);
    piece.halfStroke = halfStroke[label];
    if (piece.areaMm2 >= params.minPieceMm2) pieces.push_back(piece);
  }
  return pieces;
}

// The rows the numbers fill: every digit of a number standing along its sector spans the same
// rows, so the area-weighted medians of the pieces' tops and bottoms give them.
struct Band {
  int top = 0;
  int bottom = -1;
  int height() const { return bottom - top + 1; }
};

Band numbersBand(const std::vector<Piece>& pieces, const StripParams& params) {
  std::vector<std::pair<double, double>> tops, bottoms;
  for (const Piece& p : pieces) {
    const double heightMm = p.box.height * params.mmPerRow;
    if (heightMm < params.minDigitMm || heightMm > params.maxDigitMm) continue;
    tops.emplace_back(p.box.y, p.areaMm2);
    bottoms.emplace_back(p.box.y + p.box.height - 1, p.areaMm2);
  }
  if (tops.empty()) return {};
  return {static_cast<int>(math::weightedMedian(tops)),
          static_cast<int>(math::weightedMedian(bottoms))};
}

int sectorOfColumn(double column, const StripParams& params) {
  const int sector = static_cast<int>(column * kSectors / params.columns);
  return std::min(kSectors - 1, std::max(0, sector));
}

int overlapRows(const cv::Rect& box, const Band& band) {
  return std::min(box.y + box.height - 1, band.bottom) - std::max(box.y, band.top) + 1;
}

// A digit stands in the numbers' rows, at least half as tall as they are.
bool inBand(const Piece& p, const Band& band, double mmPerColumn, const StripParams& params) {
  const double widthMm = p.box.width * mmPerColumn;
  return overlapRows(p.box, band) >= 0.6 * p.box.height && p.box.height >= 0.5 * band.height() &&
         p.box.height <= 1.5 * band.height() &&
         widthMm <= params.maxDigitWidth * band.height() * params.mmPerRow;
}

// A piece across the numbers' rows that is no digit: a dart, a flight, a logo.
bool covers(const Piece& p, const Band& band, double mmPerColumn, const StripParams& params) {
  return overlapRows(p.box, band) > 0.5 * band.height() && p.box.height > 0.5 * band.height() &&
         !inBand(p, band, mmPerColumn, params);
}

// Pieces mostly above one another along the ring are one digit the threshold broke.
struct Digit {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  double areaMm2 = 0.0;
};

std::vector<Digit> digitsOf(std::vector<Piece> pieces) {
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.box.x < b.box.x; });
  std::vector<Digit> runs;
  for (const Piece& p : pieces) {
    const int right = p.box.x + p.box.width - 1, bottom = p.box.y + p.box.height - 1;
    const int overlap = runs.empty() ? 0 : std::min(runs.back().right, right) - p.box.x + 1;
    if (!runs.empty() &&
        overlap >= 0.5 * std::min(p.box.width, runs.back().right - runs.back().left + 1)) {
      Digit& d = runs.back();
      d.right = std::max(d.right, right);
      d.top = std::min(d.top, p.box.y);
      d.bottom = std::max(d.bottom, bottom);
      d.areaMm2 += p.areaMm2;
    } else {
      runs.push_back({p.box.x, right, p.box.y, bottom, p.areaMm2});
    }
  }
  return runs;
}

struct SectorSeen {
  bool read = false;
  bool underCover = false;  // a digit touches a bright area too thick for print
  number_reading::Look look;
};

number_reading::Look lookOf(const std::vector<Digit>& digits, double digitMm, double mmPerColumn) {
  number_reading::Look look;
  if (digits.empty()) return look;
  for (const Digit& d : digits) look.ink += d.areaMm2 / (digitMm * digitMm);
  look.glyphs = static_cast<double>(digits.size());
  look.width = (digits.back().right - digits.front().left + 1) * mmPerColumn / digitMm;
  return look;
}

// The print's own stroke: the median of the digits' thickest strokes, in half strip pixels.
double typicalHalfStroke(const std::vector<Piece>& pieces, const Band& band, double mmPerColumn,
                         const StripParams& params) {
  std::vector<std::pair<double, double>> strokes;
  for (const Piece& p : pieces)
    if (inBand(p, band, mmPerColumn, params)) strokes.emplace_back(p.halfStroke, 1.0);
  return strokes.empty() ? 0.0 : math::weightedMedian(strokes);
}

// Bright areas in the numbers' rows far thicker than the print's strokes: the squares of a
// checked flight, a barrel, a reflection. Measured above the ring's dark ground over the band's
// height, so that squares the print's narrow filter hollows out still count whole.
cv::Mat solidCover(const Strip& strip, const Print& print, const Band& band, double halfStroke,
                   const StripParams& params) {
  cv::Mat tophat;
  cv::morphologyEx(strip.grey, tophat, cv::MORPH_TOPHAT, squareKernel(band.height()));
  const cv::Mat bright = (tophat > print.contrast) & strip.inside;
  cv::Mat solid = halfThickness(bright) > params.solidStrokes * std::max(halfStroke, 1.0);
  cv::Mat outsideBand = cv::Mat::ones(solid.size(), CV_8U) * 255;
  outsideBand.rowRange(band.top, band.bottom + 1).setTo(0);
  solid.setTo(0, outsideBand);
  return solid;
}

// The sectors whose numbers lie whole in the picture, uncovered, with digits to read. A digit
// that touches a solid area is a flight's square or lies under one: its sector is covered.
std::array<SectorSeen, kSectors> readSectors(const std::vector<Piece>& pieces, const Band& band,
                                             const Strip& strip, const cv::Mat& solid,
                                             const StripParams& params) {
  std::array<std::vector<Piece>, kSectors> inSector;
  std::array<bool, kSectors> covered{};
  std::array<bool, kSectors> underCover{};
  for (const Piece& p : pieces) {
    if (covers(p, band, strip.mmPerColumn, params)) {
      for (int u = p.box.x; u < p.box.x + p.box.width; u += params.columns / kSectors / 4)
        covered[sectorOfColumn(u, params)] = true;
    } else if (inBand(p, band, strip.mmPerColumn, params)) {
      const int sector = sectorOfColumn(p.centreColumn, params);
      inSector[sector].push_back(p);
      if (cv::countNonZero(solid(p.box)) > 0) covered[sector] = underCover[sector] = true;
    }
  }
  const double digitMm = band.height() * params.mmPerRow;
  const cv::Mat inside = strip.inside(cv::Rect(0, band.top, params.columns, band.height()));
  const int perSector = params.columns / kSectors;
  std::array<SectorSeen, kSectors> sectors{};
  for (int s = 0; s < kSectors; ++s) {
    const double seen = cv::countNonZero(inside.colRange(s * perSector, (s + 1) * perSector));
    const bool whole = seen >= 0.98 * perSector * band.height();
    sectors[s].look = lookOf(digitsOf(inSector[s]), digitMm, strip.mmPerColumn);
    sectors[s].read = whole && !covered[s] && sectors[s].look.glyphs > 0.0;
    sectors[s].underCover = underCover[s];
  }
  return sectors;
}

number_reading::Look expectedAt(int sector, int candidate) {
  return number_reading::expectedLook(
      number_reading::numberAt((sector - candidate + kSectors) % kSectors));
}

void scoreCandidates(const std::array<SectorSeen, kSectors>& sectors, const StripParams& params,
                     number_reading::Reading& reading) {
  for (int candidate = reading.darkParity; candidate < kSectors; candidate += 2) {
    std::vector<number_reading::Look> seen, expected;
    for (int s = 0; s < kSectors; ++s) {
      if (!sectors[s].read) continue;
      seen.push_back(sectors[s].look);
      expected.push_back(expectedAt(s, candidate));
    }
    reading.scores[candidate] = number_reading::lookAgreement(seen, expected);
  }
  number_reading::decideTurn(reading, params.minBestScore, params.acceptMargin);
}

struct StripReading {
  Strip strip;
  std::vector<Piece> pieces;
  Band band;
  cv::Mat solid;  // bright areas too thick for print, in the numbers' rows
  std::array<SectorSeen, kSectors> sectors{};
};

StripReading readStrip(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                       const StripParams& params) {
  StripReading read;
  read.strip = unroll(frame, boardFrame, params);
  const Print print = findPrint(read.strip, params);
  read.pieces = piecesOf(print.mask, read.strip, params);
  read.band = numbersBand(read.pieces, params);
  if (read.band.height() <= 0) return read;
  const double halfStroke =
      typicalHalfStroke(read.pieces, read.band, read.strip.mmPerColumn, params);
  read.solid = solidCover(read.strip, print, read.band, halfStroke, params);
  read.sectors = readSectors(read.pieces, read.band, read.strip, read.solid, params);
  return read;
}

}  // namespace

number_reading::Reading readOrientation(const cv::Mat& frame,
                                        const board_rectification::BoardFrame& boardFrame,
                                        int darkParity, const StripParams& params) {
  number_reading::Reading reading;
  reading.darkParity = darkParity;
  if (!boardFrame.valid || frame.empty() || darkParity < 0) {
    reading.reason = "no board frame or dark segments to read the numbers against";
    return reading;
  }
  const StripReading read = readStrip(frame, boardFrame, params);
  for (const SectorSeen& s : read.sectors) {
    reading.sectorsRead += s.read ? 1 : 0;
    reading.sectorsUnderCover += s.underCover ? 1 : 0;
  }
  if (reading.sectorsRead < params.minSectors) {
    reading.reason = "too few numbers along the ring could be read";
    return reading;
  }
  scoreCandidates(read.sectors, params, reading);
  return reading;
}

cv::Mat drawStrip(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                  const number_reading::Reading& reading, const StripParams& params) {
  if (!boardFrame.valid || frame.empty()) return cv::Mat();
  const StripReading read = readStrip(frame, boardFrame, params);
  cv::Mat picture;
  cv::cvtColor(read.strip.grey, picture, cv::COLOR_GRAY2BGR);
  cv::copyMakeBorder(picture, picture, 0, 40, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  for (const Piece& p : read.pieces) {
    const bool digit = inBand(p, read.band, read.strip.mmPerColumn, params);
    const bool cover = covers(p, read.band, read.strip.mmPerColumn, params);
    if (digit || cover)
      cv::rectangle(picture, p.box, digit ? cv::Scalar(0, 220, 0) : cv::Scalar(0, 0, 255), 1);
  }
  if (!read.solid.empty())
    picture.rowRange(0, read.solid.rows).setTo(cv::Scalar(0, 0, 255), read.solid);
  const int perSector = params.columns / kSectors;
  cv::line(picture, {0, read.band.top}, {picture.cols - 1, read.band.top}, {255, 200, 0}, 1);
  cv::line(picture, {0, read.band.bottom}, {picture.cols - 1, read.band.bottom}, {255, 200, 0}, 1);
  const cv::Scalar label =
      reading.wedge20WireIndex >= 0 ? cv::Scalar(0, 220, 0) : cv::Scalar(0, 140, 255);
  for (int s = 0; s < kSectors; ++s) {
    cv::line(picture, {s * perSector, 0}, {s * perSector, picture.rows - 1}, {200, 200, 0}, 1);
    const std::string text =
        reading.bestCandidate >= 0
            ? std::to_string(number_reading::numberAt(s - reading.bestCandidate))
            : std::string("?");
    cv::putText(picture, text + (read.sectors[s].read ? "" : " -"),
                {s * perSector + 10, picture.rows - 12}, cv::FONT_HERSHEY_SIMPLEX, 0.7, label, 2);
  }
  return picture;
}

}  // namespace number_strip
