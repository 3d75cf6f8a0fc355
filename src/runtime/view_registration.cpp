// View registration: where a picture of the board lies on an earlier one of the same camera,
// as a rigid warp (phase correlation for the shift, refined by ECC).
#include "runtime/view_registration.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "common/logging.h"

namespace view_registration {
namespace {

cv::Mat scaled(const cv::Mat& picture, double scale) {
  cv::Mat out;
  cv::resize(picture, out, cv::Size(), scale, scale, cv::INTER_AREA);
  return out;
}

cv::Point2d centreOf(const cv::Mat& region) {
  const cv::Moments m = cv::moments(region, true);
  if (m.m00 == 0.0) return cv::Point2d(region.cols / 2.0, region.rows / 2.0);
  return cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
}

// The translation that best lines the two pictures up, reference px -> current px.
cv::Point2d phaseShift(const cv::Mat& reference, const cv::Mat& current) {
  cv::Mat a, b, window;
  reference.convertTo(a, CV_32F);
  current.convertTo(b, CV_32F);
  cv::createHanningWindow(window, a.size(), CV_32F);
  return cv::phaseCorrelate(a, b, window);
}

// ECC's rigid warp (reference px -> current px) on pictures at `scale` of full size, started
// from and returned as a full-size warp (only the translation scales).
cv::Matx23d eccWarp(const cv::Mat& reference, const cv::Mat& current, const cv::Mat& region,
                    const cv::Matx23d& start, double scale, const RegistrationParams& params) {
  cv::Mat warp(2, 3, CV_32F);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      warp.at<float>(r, c) = static_cast<float>(start(r, c) * (c == 2 ? scale : 1.0));
  cv::Mat scaledRegion;
  cv::resize(region, scaledRegion, reference.size(), 0, 0, cv::INTER_NEAREST);
  const cv::TermCriteria stop(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, params.iterations,
                              params.epsilon);
  cv::findTransformECC(reference, current, warp, cv::MOTION_EUCLIDEAN, stop, scaledRegion,
                       params.smoothing);
  cv::Matx23d full;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) full(r, c) = warp.at<float>(r, c) / (c == 2 ? scale : 1.0);
  return full;
}

void describeWarp(Registration& registration, const cv::Point2d& centre) {
  const cv::Matx23d& w = registration.warp;
  registration.shift = cv::norm(cv::Point2d(toCurrent(registration, centre)) - centre);
  registration.turn = std::atan2(w(1, 0), w(0, 0)) * 180.0 / CV_PI;
}

}  // namespace

cv::Point2f toCurrent(const Registration& registration, cv::Point2f at) {
  const cv::Matx23d& w = registration.warp;
  return cv::Point2f(static_cast<float>(w(0, 0) * at.x + w(0, 1) * at.y + w(0, 2)),
                     static_cast<float>(w(1, 0) * at.x + w(1, 1) * at.y + w(1, 2)));
}

Registration registerToReference(const cv::Mat& reference, const cv::Mat& current,
                                 const cv::Mat& region, const RegistrationParams& params) {
  Registration registration;
  const cv::Mat smallReference = scaled(reference, params.scale);
  const cv::Mat smallCurrent = scaled(current, params.scale);
  const cv::Point2d shift = phaseShift(smallReference, smallCurrent) * (1.0 / params.scale);
  registration.warp = cv::Matx23d(1, 0, shift.x, 0, 1, shift.y);
  try {
    // Coarse first, for reach; then at full size, for the last fraction of a pixel that thin
    // wires show as changes.
    registration.warp = eccWarp(smallReference, smallCurrent, region, registration.warp,
                                params.scale, params);
    registration.warp = eccWarp(reference, current, region, registration.warp, 1.0, params);
    registration.converged = true;
  } catch (const cv::Exception& error) {
    LOG_WARN("Registration: ECC did not converge (" + error.msg + "); using the shift alone");
    registration.warp = cv::Matx23d(1, 0, shift.x, 0, 1, shift.y);
  }
  describeWarp(registration, centreOf(region));
  return registration;
}

cv::Mat alignedPicture(const cv::Mat& current, const Registration& registration) {
  cv::Mat aligned;
  cv::warpAffine(current, aligned, cv::Mat(registration.warp), current.size(),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return aligned;
}

cv::Mat toleratedDifference(const cv::Mat& reference, const cv::Mat& aligned, int tolerance,
                            const light_matching::LightParams& light) {
  cv::Mat smallest;
  for (int dy = -tolerance; dy <= tolerance; ++dy) {
    for (int dx = -tolerance; dx <= tolerance; ++dx) {
      const cv::Matx23d shift(1, 0, dx, 0, 1, dy);
      cv::Mat shifted;
      cv::warpAffine(reference, shifted, cv::Mat(shift), reference.size(), cv::INTER_NEAREST,
                     cv::BORDER_REPLICATE);
      const cv::Mat difference = light_matching::matchedDifference(shifted, aligned, light);
      smallest = smallest.empty() ? difference : cv::min(smallest, difference);
    }
  }
  return smallest;
}

}  // namespace view_registration
