// View registration: where a picture of the board lies on an earlier one of the same camera
// (phase correlation for the shift, refined by ECC: rigid at half size, then as a homography).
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

// `warp` (full-size pixels) as it acts on pictures at `scale` of full size, and back.
cv::Matx33d atScale(const cv::Matx33d& warp, double scale) {
  const cv::Matx33d s(scale, 0, 0, 0, scale, 0, 0, 0, 1);
  return s * warp * s.inv();
}

// ECC's warp (reference px -> current px) of kind `motion` on pictures at `scale` of full size,
// started from and returned as a full-size warp.
cv::Matx33d eccWarp(const cv::Mat& reference, const cv::Mat& current, const cv::Mat& region,
                    const cv::Matx33d& start, double scale, int motion,
                    const RegistrationParams& params) {
  const bool plane = motion == cv::MOTION_HOMOGRAPHY;
  cv::Mat warp;
  cv::Mat(atScale(start, scale)).rowRange(0, plane ? 3 : 2).convertTo(warp, CV_32F);
  cv::Mat scaledRegion;
  cv::resize(region, scaledRegion, reference.size(), 0, 0, cv::INTER_NEAREST);
  const cv::TermCriteria stop(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, params.iterations,
                              params.epsilon);
  cv::findTransformECC(reference, current, warp, motion, stop, scaledRegion, params.smoothing);
  cv::Matx33d found = cv::Matx33d::eye();
  for (int r = 0; r < warp.rows; ++r)
    for (int c = 0; c < 3; ++c) found(r, c) = warp.at<float>(r, c);
  return atScale(found, 1.0 / scale);
}

cv::Matx33d shiftWarp(const cv::Point2d& shift) {
  return cv::Matx33d(1, 0, shift.x, 0, 1, shift.y, 0, 0, 1);
}

void describeWarp(Registration& registration, const cv::Point2d& centre) {
  const cv::Matx33d& w = registration.warp;
  registration.shift = cv::norm(cv::Point2d(toCurrent(registration, centre)) - centre);
  registration.turn = std::atan2(w(1, 0), w(0, 0)) * 180.0 / CV_PI;
}

}  // namespace

cv::Point2f toCurrent(const Registration& registration, cv::Point2f at) {
  const cv::Vec3d mapped = registration.warp * cv::Vec3d(at.x, at.y, 1.0);
  return cv::Point2f(static_cast<float>(mapped[0] / mapped[2]),
                     static_cast<float>(mapped[1] / mapped[2]));
}

Registration registerToReference(const cv::Mat& reference, const cv::Mat& current,
                                 const cv::Mat& region, const RegistrationParams& params) {
  Registration registration;
  const cv::Mat smallReference = scaled(reference, params.scale);
  const cv::Mat smallCurrent = scaled(current, params.scale);
  const cv::Point2d shift = phaseShift(smallReference, smallCurrent) * (1.0 / params.scale);
  registration.warp = shiftWarp(shift);
  try {
    // Coarse and rigid first, for reach; then at full size as the board plane seen from the
    // moved camera (a homography), for the last fraction of a pixel that thin wires show as
    // changes: a camera that moved also looks at the board from a slightly other angle.
    registration.warp = eccWarp(smallReference, smallCurrent, region, registration.warp,
                                params.scale, cv::MOTION_EUCLIDEAN, params);
    registration.warp =
        eccWarp(reference, current, region, registration.warp, 1.0, cv::MOTION_HOMOGRAPHY, params);
    registration.converged = true;
  } catch (const cv::Exception& error) {
    LOG_WARN("Registration: ECC did not converge (" + error.msg + "); using the shift alone");
    registration.warp = shiftWarp(shift);
  }
  describeWarp(registration, centreOf(region));
  return registration;
}

cv::Mat alignedPicture(const cv::Mat& current, const Registration& registration) {
  cv::Mat aligned;
  cv::warpPerspective(current, aligned, cv::Mat(registration.warp), current.size(),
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

cv::Mat misalignmentResidue(const cv::Mat& reference) {
  // Share of an edge's contrast that half a pixel of misalignment can change an edge pixel by.
  const double halfPixelShare = 0.5;
  cv::Mat highest, lowest;
  cv::dilate(reference, highest, cv::Mat());
  cv::erode(reference, lowest, cv::Mat());
  cv::Mat residue;
  cv::Mat(highest - lowest).convertTo(residue, CV_8U, halfPixelShare);
  return residue;
}

}  // namespace view_registration
