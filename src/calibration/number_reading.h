// Reads which way the board is turned from the board itself: the colours of the beds tell the
// dark segments (segment 20 is one of them), and the printed numbers around the doubles tell
// which dark segment is 20, by how much ink, how many glyphs and how wide each number is.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_rectification.h"

namespace number_reading {

struct ReadingParams {
  double pxPerMm = 2.0;  // scale of the face-on picture the board is read from, px per mm
  double bandInnerMm =
      174.0;  // ink is looked for from this radius outwards (clear of the doubles' wire), mm
  double bandOuterMm = 245.0;  // ... up to this radius, mm
  double bandHalfWidthMm =
      14.0;  // glyphs centred farther than this from the numbers' middle radius are not numbers (logos, board edge), mm
  double minGlyphMm2 = 4.0;    // smaller ink specks are noise, mm²
  double maxGlyphMm2 = 900.0;  // larger bright pieces are not digits (wires, reflections), mm²
  int minSectors = 14;         // sectors that must lie in the picture for an answer
  double minColourAgreement =
      0.8;  // share of sectors whose bed colours must follow the dark/light alternation
  // Acceptance, from 1011 simulated views (every preset, both sizes, every turn, number style,
  // logo, roll): the best candidate was never wrong; right readings scored 0.95 or more (one
  // 0.88) with leads from 0.30, while mirrored boards and boards turned by half a sector, where
  // no answer is right, scored at most 0.83 (leads up to 0.28, at scores below 0.3). Both
  // limits must hold, so a wrong answer needs a fit no impostor came near.
  double minBestScore =
      0.90;  // the best candidate's agreement with the printed order (-1..1) needed
  double acceptMargin = 0.28;  // lead of the best candidate over the next needed for an answer
};

// Candidate k: segment 20 is sector k, the sector between calibrated wires k and k + 1.
struct Reading {
  int wedge20WireIndex = -1;        // the accepted answer, or -1
  int bestCandidate = -1;           // the best dark candidate, accepted or not (-1: not read)
  double bestScore = 0.0;           // its agreement with the printed numbers, -1..1
  double margin = 0.0;              // its lead over the next dark candidate
  int darkParity = -1;              // sectors k with k % 2 == darkParity are dark; -1 undecided
  int sectorsRead = 0;              // sectors of the number ring inside the picture
  int sectorsUnderCover = 0;        // sectors whose digits a flight or a barrel lies over
  std::array<double, 20> scores{};  // agreement of every candidate (light ones 0)
  std::string reason;               // why there is no answer (empty with an answer)
};

// Dark parity from the bed colours of a face-on picture (see board_rectification::rectify),
// -1 when the colours do not alternate clearly. `agreement` receives the share of sectors that
// follow the alternation.
int darkParity(const cv::Mat& rectified, const cv::Mat& inside, const ReadingParams& params,
               double* agreement = nullptr);

// The whole reading on a calibration frame whose board frame was fitted.
Reading readOrientation(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                        const ReadingParams& params = {});

// Debug picture: the face-on board with the sector lines, the numbers of the best candidate
// (green when accepted, orange when not) and the reading's figures.
cv::Mat drawReading(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                    const Reading& reading, const ReadingParams& params = {});

// The printed number of the sector that lies `step` sectors clockwise from segment 20.
int numberAt(int step);

// Takes the best of the dark candidates' `reading.scores` (sectors k with k % 2 ==
// reading.darkParity) and its lead over the next; the answer when it reaches minBestScore and
// leads by acceptMargin, otherwise the reason.
void decideTurn(Reading& reading, double minBestScore, double acceptMargin);

// What a printed number looks like, whatever the font's size.
struct Look {
  double ink = 0.0;     // stroke length, digit heights (or ink area as seen)
  double glyphs = 0.0;  // digits (or pieces of ink as seen)
  double width = 0.0;   // ink width along the line of digits over their height
};

// The look a plain font gives the number.
Look expectedLook(int number);

// Mean correlation (-1..1) of what was seen in the sectors with what a turn of the board puts
// there, over ink, glyphs and width alike.
double lookAgreement(const std::vector<Look>& seen, const std::vector<Look>& expected);

}  // namespace number_reading
