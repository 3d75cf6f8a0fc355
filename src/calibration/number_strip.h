// Reads which way the board is turned from its number ring unrolled into a strip, angle across
// and radius down. Numbers that stand along their sectors (wire numbers hanging from the ring's
// circular wire, outwards or flipped on the lower half) are upright text there, so their width,
// pieces and ink tell one-digit from two-digit numbers however the picture is turned.
#pragma once

#include <opencv2/core.hpp>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"

namespace number_strip {

struct StripParams {
  double innerMm = 172.0;    // the strip starts here, clear of the doubles' wire, mm
  double outerMm = 245.0;    // ... and ends here, past the numbers, mm
  double mmPerRow = 0.5;     // radial step of the strip, mm
  int columns = 2400;        // angular samples round the board (0.15 degrees each)
  double strokeMaxMm = 6.0;  // bright strokes narrower than this count as print, mm
  double minContrast = 12.0;  // least grey level a stroke stands above its surround
  double wireMinMm = 20.0;    // bright runs along the ring longer than this are its wire, mm
  double minPieceMm2 = 3.0;   // smaller specks are noise, mm²
  double minDigitMm = 6.0;    // digit heights looked for, from ...
  double maxDigitMm = 40.0;   // ... to, mm
  double maxDigitWidth = 3.0;  // a piece wider than this many digit heights is a logo or a dart
  double solidStrokes = 2.0;   // a bright area this many times thicker than the print's own
                               // strokes lies over the ring (a flight, a barrel): its sector is
                               // covered
  int minSectors = 8;          // sectors whose number is read, needed for an answer
  // Acceptance, from augmented views of the tuning pictures (turned any way, tilted, cut by the
  // edges): best turns that were wrong led the next by 0.07 at most, from 6 sectors read up.
  double minBestScore = 0.3;   // the best turn's agreement with the printed order (-1..1)
  double acceptMargin = 0.12;  // its lead over the next dark turn
};

// Candidate k: segment 20 is sector k (between calibrated wires k and k + 1). Only sectors k
// with k % 2 == darkParity are candidates; without a parity (-1) there is no answer.
number_reading::Reading readOrientation(const cv::Mat& frame,
                                        const board_rectification::BoardFrame& boardFrame,
                                        int darkParity, const StripParams& params = {});

// Debug picture: the strip with the pieces read as digits (green) and as cover (red boxes), the
// bright areas too thick for print (filled red), the numbers' band, and under each sector the
// number the reading's best turn puts there.
cv::Mat drawStrip(const cv::Mat& frame, const board_rectification::BoardFrame& boardFrame,
                  const number_reading::Reading& reading, const StripParams& params = {});

}  // namespace number_strip
