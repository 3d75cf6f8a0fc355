// Scoring stage: classifies each camera's dart tip against that camera's calibration (ring by
// the ring ellipses, segment by the wires and orientation) and lets the cameras vote.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/dartboard_calibration.h"
#include "runtime/dart_processing.h"

namespace score_processing {

// One camera's own score of the newest dart; only cameras that found a tip and can score vote.
struct CameraVote {
  std::string score;  // that camera's score text
  int camera = -1;    // the voting camera
};

struct ScoreResult {
  std::string score = "MISS";        // "T20", "D16", "S5", "BULL", "OUTER", "MISS" or "END"
  cv::Point2f point{-1.0f, -1.0f};   // tip of the chosen camera, frame px
  cv::Point2f tip{-1.0f, -1.0f};     // the same tip; reported as the dart position
  cv::Point2f center{-1.0f, -1.0f};  // centroid of the newest dart's largest piece, px
  float confidence = 0.0f;           // 0.9 consensus, 0.7 one camera, 0.5 MISS, 1.0 END
  int cameraIndex = -1;              // camera whose tip was used; -1 for END and unvoted MISS
  bool valid = false;                // this frame produced a result to report
  std::vector<CameraVote> votes;     // each voting camera's score, camera order; empty for END
                                     // and for a MISS no camera voted
};

// True when point lies inside or on the ellipse; a zero-size ellipse contains nothing.
bool isPointInEllipse(cv::Point2f point, const cv::RotatedRect& ellipse);

// The score text of a frame point as this camera's calibration sees the board.
std::string getScoreAtPoint(cv::Point2f point, const DartboardCalibration& calibration);

// The report that the darts were pulled: "END", confidence 1, no camera, no tip.
ScoreResult endResult();

// Once per frame set: a score when the agreed board state changed, otherwise valid == false.
ScoreResult processScore(const std::vector<cv::Mat>& frames,
                         const dart_processing::DartStateResult& dartState,
                         const std::vector<DartboardCalibration>& calibrations, bool debug);

}  // namespace score_processing
