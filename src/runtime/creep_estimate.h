// Creep estimate: how far a camera has slid and turned since its reference picture was taken,
// fitted on small copies of both pictures so that it can run at every judgement. A webcam in a
// clip or a sagging mount creeps by a pixel or a few between throws, and a difference taken
// across such a move outlines every wire and ring edge.
#pragma once

#include <opencv2/core.hpp>

#include "runtime/view_registration.h"

namespace creep_estimate {

struct CreepParams {
  int coarseWidth = 160;         // width of the copies the first estimate works on, px
  int fineWidth = 320;           // width of the copies a found move is refined on, px (never
                                 // more than the picture's own)
  double refineFromPx = 0.3;     // least largest move of the first estimate, px of the whole
                                 // picture, that is refined
  int iterations = 12;           // most Gauss-Newton steps at each scale
  double stopPx = 0.01;          // a step that moves no pixel farther than this, px of the scale,
                                 // ends that scale
  double smoothingPx = 1.0;      // sigma of the Gaussian both copies are smoothed with, px of the
                                 // copy's scale (widens the reach of one step)
  double noiseLevels = 6.0;      // residual always taken for the camera's noise, grey levels
  double reachPx = 2.0;          // largest move a scale is trusted to explain, px of that scale:
                                 // a residual larger than the edge there can make over this reach
                                 // is a dart or a hand, and is left out of the fit
  double settledReachPx = 0.25;  // the same once the fit has settled, px of the scale
};

// The reference's side of the fit at one scale: its small, smoothed copy and how that copy's
// levels change as the whole picture moves (all CV_32F, the copy's size).
struct ReferenceCopy {
  cv::Mat smoothed;  // grey levels
  cv::Mat edge;      // gradient length, levels per px of the copy
  cv::Mat byX;       // levels per px of the whole picture moved across
  cv::Mat byY;       // levels per px of the whole picture moved down
  cv::Mat byTurn;    // levels per radian turned about the whole picture's centre
  double sx = 1.0;   // copy px per px of the whole picture, across
  double sy = 1.0;   // copy px per px of the whole picture, down
};

// A reference picture made ready once, for every judgement until the camera's reference changes:
// the picture itself and its coarse copy (the fine one is only made for a camera that moved).
struct PreparedReference {
  cv::Mat picture;       // 8-bit grey, shared with the caller's
  ReferenceCopy coarse;  // at coarseWidth
};

PreparedReference prepared(const cv::Mat& reference, const CreepParams& params);

// Where `current` (8-bit grey, the reference's size) lies on the reference as a rigid move about
// the picture's centre, under a change of light by a gain and an offset. Always `converged`;
// `shift` is the move of the picture's centre.
view_registration::Registration creepOf(const PreparedReference& reference, const cv::Mat& current,
                                        const CreepParams& params);

// The same for a reference used once.
view_registration::Registration creepOf(const cv::Mat& reference, const cv::Mat& current,
                                        const CreepParams& params);

// How far `warp` (reference px -> current px) moves the farthest corner of a picture of `size`,
// px: a turn moves the corners more than the centre.
double largestMove(const cv::Matx33d& warp, const cv::Size& size);

}  // namespace creep_estimate
