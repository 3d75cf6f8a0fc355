// View registration: where a picture of the board lies on an earlier one of the same camera, as
// the board plane's homography; a tripod or a camera mount moves by a few pixels.
#pragma once

#include <opencv2/core.hpp>

#include "runtime/light_matching.h"

namespace view_registration {

struct RegistrationParams {
  double scale = 0.5;     // share of the picture's size the coarse registration works at
  int iterations = 100;   // most ECC iterations
  double epsilon = 1e-5;  // ECC stops when the warp changes by less than this
  int smoothing = 5;      // Gaussian aperture ECC smooths both pictures with, px (odd)
};

// How a picture lies on an earlier reference picture of the same camera.
struct Registration {
  cv::Matx33d warp = cv::Matx33d::eye();  // reference px -> current px (the board plane's
                                          // homography)
  double shift = 0.0;                     // how far the warp moves the board's centre, px
  double turn = 0.0;                      // rotation of the warp, degrees
  bool converged = false;  // false: ECC failed and the phase correlation's shift is used
};

// Where `current` (8-bit grey) lies on `reference` (8-bit grey, same size), fitted on `region`
// (8-bit mask of the reference) only: on photos the board region, as the room around a board
// changes more between photos than the board does.
Registration registerToReference(const cv::Mat& reference, const cv::Mat& current,
                                 const cv::Mat& region, const RegistrationParams& params);

// A reference pixel where the registration finds it in the current picture.
cv::Point2f toCurrent(const Registration& registration, cv::Point2f at);

// `current` resampled into the reference picture's pixels.
cv::Mat alignedPicture(const cv::Mat& current, const Registration& registration);

// The smallest light-matched difference of `aligned` (8-bit grey) to `reference` shifted by up
// to `tolerance` px either way: no registration is exact, and wires and holes would otherwise
// outline themselves.
cv::Mat toleratedDifference(const cv::Mat& reference, const cv::Mat& aligned, int tolerance,
                            const light_matching::LightParams& light);

// Per pixel of `reference` (8-bit grey), the largest difference that the misalignment left
// after a registration and a whole-pixel tolerance, up to half a pixel, can make there: half of
// the reference's contrast within one pixel. Zero on flat beds, high on wires and ring edges.
cv::Mat misalignmentResidue(const cv::Mat& reference);

}  // namespace view_registration
