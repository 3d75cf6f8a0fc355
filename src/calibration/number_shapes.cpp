// Number shapes against every turn of the board: upright cut-outs of the number ring compared
// with drawn numbers by normalised correlation.
#include "calibration/number_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/dartboard.h"

namespace number_shapes {
namespace {

constexpr int kSectors = dartboard::kSegmentCount;
constexpr double kSectorDeg = 18.0;

// Where the numbers are looked for: their middle radius and digit height, mm.
struct Band {
  double radiusMm;
  double heightMm;
};

cv::Size patchSize(const ShapeParams& params) {
  return {cvRound(params.patchWidth * params.digitPx),
          cvRound(params.patchHeight * params.digitPx)};
}

double blurSigma(const ShapeParams& params) { return params.blurShare * params.digitPx; }

// The number drawn white on black, cropped to its ink with a small margin, blurred.
cv::Mat drawnNumber(int number, const ShapeParams& params) {
  const std::string text = std::to_string(number);
  const int thickness = std::max(1, cvRound(params.strokeShare * params.digitPx));
  const double scale = params.digitPx / 22.0;  // the font's digits are 22 px tall at scale 1
  int baseline = 0;
  const cv::Size size =
      cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  const int margin = thickness + 3;
  cv::Mat canvas = cv::Mat::zeros(size.height + 2 * margin, size.width + 2 * margin, CV_32F);
  cv::putText(canvas, text, cv::Point(margin, margin + size.height), cv::FONT_HERSHEY_SIMPLEX,
              scale, cv::Scalar(1.0), thickness, cv::LINE_AA);
  cv::GaussianBlur(canvas, canvas, cv::Size(), blurSigma(params));
  return canvas;
}

std::array<cv::Mat, kSectors> drawnNumbers(const ShapeParams& params) {
  std::array<cv::Mat, kSectors> drawn;
  for (int step = 0; step < kSectors; ++step) {
    drawn[step] = drawnNumber(number_reading::numberAt(step), params);
  }
  return drawn;
}

// Which way the numbers' tops point: all to the board's top, or along their own sector, outwards
// or inwards (boards print them each way).
enum class Stance { UPRIGHT, OUTWARD, INWARD };

// Board direction (clockwise degrees) of the top of sector s's number, for a board whose
// segment 20 is sector c.
double topDirection(Stance stance, int s, int c) {
  switch (stance) {
    case Stance::UPRIGHT: return kSectorDeg * (c + 0.5);
    case Stance::OUTWARD: return kSectorDeg * (s + 0.5);
    case Stance::INWARD: break;
  }
  return kSectorDeg * (s + 0.5) + 180.0;
}

// Sector s's number band cut out of the grey picture, its top towards the board direction
// topDeg; empty when part of it lies outside the picture.
cv::Mat cutOut(const cv::Mat& grey, const board_rectification::BoardFrame& boardFrame, int sector,
               double topDeg, const Band& band, const ShapeParams& params) {
  const cv::Size size = patchSize(params);
  const double mmPerPx = band.heightMm / params.digitPx;
  const cv::Point2d centre =
      board_rectification::polarPoint(kSectorDeg * (sector + 0.5), band.radiusMm);
  const cv::Point2d upward = board_rectification::polarPoint(topDeg, 1.0);
  const cv::Point2d rightward = board_rectification::polarPoint(topDeg + 90.0, 1.0);
  // Cut-out pixel -> board mm is affine and board -> picture a homography, so one warp does it.
  const cv::Point2d origin =
      centre - rightward * (0.5 * size.width * mmPerPx) + upward * (0.5 * size.height * mmPerPx);
  const cv::Matx33d cutToBoard(rightward.x * mmPerPx, -upward.x * mmPerPx, origin.x,
                               rightward.y * mmPerPx, -upward.y * mmPerPx, origin.y, 0, 0, 1);
  const cv::Matx33d cutToPicture = boardFrame.boardToPicture * cutToBoard;
  const cv::Rect picture(0, 0, grey.cols, grey.rows);
  for (const cv::Point2d corner :
       {cv::Point2d(0, 0), cv::Point2d(size.width - 1, 0), cv::Point2d(0, size.height - 1),
        cv::Point2d(size.width - 1, size.height - 1)}) {
    const cv::Vec3d q = cutToPicture * cv::Vec3d(corner.x, corner.y, 1.0);
    if (q[2] <= 0 || !picture.contains(cv::Point(cvFloor(q[0] / q[2]), cvFloor(q[1] / q[2]))))
      return cv::Mat();
  }
  cv::Mat cut;
  cv::warpPerspective(grey, cut, cv::Mat(cutToPicture), size,
                      cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
  cv::GaussianBlur(cut, cut, cv::Size(), blurSigma(params));
  return cut;
}

// Best correlation of the drawn number over placements near the cut-out's middle: a number sits
// in the middle of its sector, and letting it slide further finds it in a neighbour's digits.
double likeness(const cv::Mat& cut, const cv::Mat& drawn, const ShapeParams& params) {
  cv::Mat result;
  cv::matchTemplate(cut, drawn, result, cv::TM_CCOEFF_NORMED);
  const int slack = cvRound(params.maxShift * params.digitPx);
  const cv::Point middle(result.cols / 2, result.rows / 2);
  const cv::Rect near(middle - cv::Point(slack, slack), cv::Size(2 * slack + 1, 2 * slack + 1));
  double best = 0.0;
  cv::minMaxLoc(result(near & cv::Rect(0, 0, result.cols, result.rows)), nullptr, &best);
  return best;
}

// Likeness of one cut-out with every number, standardised over the numbers: how much better the
// expected number fits than the others, which a logo or a glare fits all alike.
std::array<double, kSectors> standardisedLikeness(const cv::Mat& cut,
                                                  const std::array<cv::Mat, kSectors>& drawn,
                                                  const ShapeParams& params) {
  std::array<double, kSectors> values{};
  double sum = 0.0, squares = 0.0;
  for (int step = 0; step < kSectors; ++step) {
    values[step] = likeness(cut, drawn[step], params);
    sum += values[step];
    squares += values[step] * values[step];
  }
  const double mean = sum / kSectors;
  const double spread = std::sqrt(std::max(squares / kSectors - mean * mean, 1e-6));
  for (double& v : values) v = (v - mean) / spread;
  return values;
}

// Scores of the dark candidates for one stance and band. With `standardised` each sector's
// likeness is measured against every number's, otherwise it is the plain likeness of the
// expected number (cheaper, for finding the band). sectorsRead receives how many sectors lay in
// the picture.
std::array<double, kSectors> candidateScores(const cv::Mat& grey,
                                             const board_rectification::BoardFrame& boardFrame,
                                             int darkParity, const Band& band, Stance stance,
                                             bool standardised,
                                             const std::array<cv::Mat, kSectors>& drawn,
                                             const ShapeParams& params, int& sectorsRead) {
  std::array<double, kSectors> scores{};
  for (int c = darkParity; c < kSectors; c += 2) {
    double sum = 0.0;
    sectorsRead = 0;
    for (int s = 0; s < kSectors; ++s) {
      const cv::Mat cut = cutOut(grey, boardFrame, s, topDirection(stance, s, c), band, params);
      if (cut.empty()) continue;
      const int step = (s - c + kSectors) % kSectors;
      sum += standardised ? standardisedLikeness(cut, drawn, params)[step]
                          : likeness(cut, drawn[step], params);
      ++sectorsRead;
    }
    scores[c] = sectorsRead > 0 ? sum / sectorsRead : 0.0;
  }
  return scores;
}

double bestOf(const std::array<double, kSectors>& scores, int darkParity) {
  double best = -HUGE_VAL;
  for (int c = darkParity; c < kSectors; c += 2) best = std::max(best, scores[c]);
  return best;
}

// The band where some turn's numbers fit best, for one stance.
Band bestBand(const cv::Mat& grey, const board_rectification::BoardFrame& boardFrame,
              int darkParity, Stance stance, const std::array<cv::Mat, kSectors>& drawn,
              const ShapeParams& params) {
  Band best{params.numberRadiiMm[0], params.digitHeightsMm[0]};
  double bestScore = -HUGE_VAL;
  for (double radius : params.numberRadiiMm) {
    for (double height : params.digitHeightsMm) {
      int sectorsRead = 0;
      const double score = bestOf(candidateScores(grey, boardFrame, darkParity, {radius, height},
                                                  stance, false, drawn, params, sectorsRead),
                                  darkParity);
      if (score > bestScore) {
        bestScore = score;
        best = {radius, height};
      }
    }
  }
  return best;
}

// A reading with the stance and band its best turn was read in.
struct ShapeReading {
  number_reading::Reading reading;
  Stance stance = Stance::UPRIGHT;
  Band band{0.0, 0.0};
};

// For each way the numbers may stand: find their band, then score every turn by how much better
// its numbers fit than the others; the stance whose best turn stands out most gives the reading
// (not yet accepted or refused). grey is the picture as floats in 0..1.
ShapeReading bestReading(const cv::Mat& grey, const board_rectification::BoardFrame& boardFrame,
                         int darkParity, const std::array<cv::Mat, kSectors>& drawn,
                         const ShapeParams& params) {
  ShapeReading best;
  number_reading::Reading& reading = best.reading;
  reading.darkParity = darkParity;
  for (Stance stance : {Stance::UPRIGHT, Stance::OUTWARD, Stance::INWARD}) {
    const Band band = bestBand(grey, boardFrame, darkParity, stance, drawn, params);
    int sectorsRead = 0;
    const std::array<double, kSectors> scores = candidateScores(
        grey, boardFrame, darkParity, band, stance, true, drawn, params, sectorsRead);
    for (int c = darkParity; c < kSectors; c += 2) {
      if (reading.bestCandidate >= 0 && scores[c] <= reading.bestScore) continue;
      reading.bestCandidate = c;
      reading.bestScore = scores[c];
      reading.scores = scores;
      reading.sectorsRead = sectorsRead;
      best.stance = stance;
      best.band = band;
    }
  }
  double second = -HUGE_VAL;
  for (int c = darkParity; c < kSectors; c += 2) {
    if (c != reading.bestCandidate) second = std::max(second, reading.scores[c]);
  }
  reading.margin = reading.bestScore - second;
  return best;
}

cv::Mat greyOf(const cv::Mat& frame) {
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(grey, CV_32F, 1.0 / 255.0);
  return grey;
}

// The best score the picture's mirror image reads with: a real board's numbers read better the
// right way round than mirrored, while a picture that only resembles numbers reads about as
// well either way. Mirroring the picture and the board plane together keeps the board frame
// right-handed; it turns sector k into sector 19 - k, so the dark parity flips.
double mirroredScore(const cv::Mat& grey, const board_rectification::BoardFrame& boardFrame,
                     int darkParity, const std::array<cv::Mat, kSectors>& drawn,
                     const ShapeParams& params) {
  cv::Mat mirrored;
  cv::flip(grey, mirrored, 1);
  const cv::Matx33d flipPicture(-1, 0, grey.cols - 1.0, 0, 1, 0, 0, 0, 1);
  const cv::Matx33d flipBoard(-1, 0, 0, 0, 1, 0, 0, 0, 1);
  board_rectification::BoardFrame mirroredFrame = boardFrame;
  mirroredFrame.boardToPicture = flipPicture * boardFrame.boardToPicture * flipBoard;
  mirroredFrame.pictureToBoard = mirroredFrame.boardToPicture.inv();
  return bestReading(mirrored, mirroredFrame, 1 - darkParity, drawn, params).reading.bestScore;
}

std::string figure(double value) { return cv::format("%.2f", value); }

}  // namespace

number_reading::Reading readOrientation(const cv::Mat& frame,
                                        const board_rectification::BoardFrame& boardFrame,
                                        int darkParity, const ShapeParams& params) {
  number_reading::Reading reading;
  reading.darkParity = darkParity;
  if (!boardFrame.valid || frame.empty() || darkParity < 0) {
    reading.reason = "the board could not be rectified or its dark segments were not seen";
    return reading;
  }
  // 1. The picture as floats, and the numbers to look for.
  const cv::Mat grey = greyOf(frame);
  const std::array<cv::Mat, kSectors> drawn = drawnNumbers(params);
  // 2. The best turn and how far it leads.
  reading = bestReading(grey, boardFrame, darkParity, drawn, params).reading;
  if (reading.sectorsRead < params.minSectors) {
    reading.reason = "too little of the number ring is in the picture";
    return reading;
  }
  if (reading.bestScore < params.minBestScore || reading.margin < params.acceptMargin) {
    reading.reason = "the numbers' shapes single out no turn of the board";
    return reading;
  }
  // 3. The numbers must read better the right way round than mirrored.
  const double contrast =
      reading.bestScore - mirroredScore(grey, boardFrame, darkParity, drawn, params);
  if (contrast < params.minMirrorContrast) {
    reading.reason = "the shapes read about as well mirrored (contrast " + figure(contrast) +
                     "), so they may not be numbers";
    return reading;
  }
  reading.wedge20WireIndex = reading.bestCandidate;
  return reading;
}

cv::Mat drawCutOuts(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                    const number_reading::Reading& reading, const ShapeParams& params) {
  if (!boardFrame.valid || frame.empty() || reading.darkParity < 0) return cv::Mat();
  const cv::Mat grey = greyOf(frame);
  const std::array<cv::Mat, kSectors> drawn = drawnNumbers(params);
  const ShapeReading best = bestReading(grey, boardFrame, reading.darkParity, drawn, params);
  const int c = best.reading.bestCandidate;
  const cv::Size cell = patchSize(params);
  cv::Mat sheet = cv::Mat::zeros(2 * cell.height, kSectors * cell.width, CV_32F);
  for (int s = 0; s < kSectors; ++s) {
    const cv::Rect top(s * cell.width, 0, cell.width, cell.height);
    const cv::Mat cut =
        cutOut(grey, boardFrame, s, topDirection(best.stance, s, c), best.band, params);
    if (!cut.empty()) cut.copyTo(sheet(top));
    const cv::Mat& number = drawn[(s - c + kSectors) % kSectors];
    const cv::Rect inCell(0, 0, std::min(number.cols, cell.width),
                          std::min(number.rows, cell.height));
    number(inCell).copyTo(sheet(top + cv::Point(0, cell.height))(inCell));
  }
  cv::Mat picture;
  sheet.convertTo(picture, CV_8U, 255.0);
  cv::resize(picture, picture, cv::Size(), 3.0, 3.0, cv::INTER_NEAREST);
  return picture;
}

}  // namespace number_shapes
