// Decides, per camera, the wire at which segment 20 begins, from the best source at hand: the
// user's point inside segment 20, the printed numbers read off the board, the clip-wire rule of
// the orientation stage, or else the plain assumption of an upright camera and board.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "calibration/number_reading.h"

namespace orientation_decision {

enum class Source {
  USER_POINT,       // the user's point inside segment 20
  BOARD_NUMBERS,    // the printed numbers, read with a clear margin
  CLIP_WIRES,       // the orientation stage's clip-wire rule
  UPRIGHT_DEFAULT,  // assumed: upright camera, segment 20 the dark segment nearest the top
  NO_BOARD,         // no calibrated board or fewer than twenty wires: nothing to decide
};

// "override", "board numbers", "clip wires", "upright default" or "none".
std::string sourceName(Source source);

// The number shapes are the weakest reading of the numbers: where the numbers along the ring
// were read round enough sectors to prefer a turn (`strip.bestCandidate`, accepted or not), a
// shapes answer naming another turn contradicts them and is not taken. Where they prefer no turn
// and found flights or barrels over the ring, the shapes, which would read those as digits, are
// not taken either.
number_reading::Reading unlessContradicted(number_reading::Reading shapes,
                                           const number_reading::Reading& strip);

struct Decision {
  int wedge20WireIndex = -1;         // wire at which segment 20 begins, -1 without wires
  Source source = Source::NO_BOARD;  // what decided it
  int stageWedge20WireIndex = -1;    // the orientation stage's own answer, -1 undetermined
  bool pointRefused = false;         // a user point was given but lies off the board
  number_reading::Reading reading;   // what the board's numbers said
};

struct DecisionParams {
  number_reading::ReadingParams reading;  // reading of colours and numbers
  double numberRingScale =
      1.37;  // a user point may lie out to this multiple of the outer double radius (on the printed numbers)
};

// Segment index k (segment between wires k and k + 1, the walk scoring uses) holding the point,
// or -1 when it lies in the bull or off the board (beyond the numbers).
int sectorAtPoint(const DartboardCalibration& calibration, cv::Point2f point,
                  double numberRingScale = 1.37);

// The upright default: the dark sector (any sector when the colours are unclear) whose middle,
// seen on the face-on board, points most nearly to the top of the picture.
int uprightSector(const DartboardCalibration& calibration, int darkParity);

// `calibration` holds the orientation stage's result; frame is the calibration frame.
// Logs the deciding source at INFO and, for the default, one WARN naming the override. With
// debug, the board-number reading is drawn to
// "debug_frames/orientation_processing/board_numbers_" + camera index + ".jpg".
Decision decideWedge20(const cv::Mat& frame, const DartboardCalibration& calibration,
                       const std::optional<cv::Point2f>& segment20Point, bool debug = false,
                       const DecisionParams& params = {});

}  // namespace orientation_decision
