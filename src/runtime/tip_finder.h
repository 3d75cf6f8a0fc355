// Tip finder: on the mask of one new dart, its pieces, its long axis turned towards the thin end
// and the walk that follows the point into the unfiltered difference where the cleaning erased
// it. The board-state stage and the dart finding on still pictures both call it.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace tip_finder {

// Tip and centre (centroid of the largest piece) of a binary mask of the newest dart; (0, 0)
// means "not found". The tip is the thin end of the dart's long axis; with the unfiltered grey
// difference the mask came from (optional, 8-bit), the point is followed beyond the mask where
// the cleaning erased it. `residue` (optional, 8-bit, for registered pictures) is, per pixel, the
// difference that leftover misalignment explains: such pixels do not end the axis or the point,
// nor do pixels on a wire's trace that crosses the point instead of running along it, and
// fragments made mostly of them are not the dart's. `singlePictures`: the difference is of single
// pictures (stills), whose noise leaves specks past a gap that averaged frames do not. In debug
// mode appends a tip picture.
std::pair<cv::Point2f, cv::Point2f> detectTipAndCenter(const cv::Mat& mask, bool debug,
                                                       int cameraIndex,
                                                       std::vector<cv::Mat>& tipPictures,
                                                       const cv::Mat& difference = cv::Mat(),
                                                       const cv::Mat& residue = cv::Mat(),
                                                       bool singlePictures = false);

}  // namespace tip_finder
