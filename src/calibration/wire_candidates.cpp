// Wire candidates from the segment-area mask: region edges found as straight radial lines, and
// region extents measured as angles around the bull.
#include "calibration/wire_candidates.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace wire_processing {

namespace {

const char* const kStage = "wire_processing";

std::string cameraText(const DartboardCalibration& calibration) {
  return CYAN(std::to_string(calibration.cameraIndex));
}

cv::RotatedRect scaled(const cv::RotatedRect& ellipse, float factor) {
  return cv::RotatedRect(ellipse.center,
                         cv::Size2f(ellipse.size.width * factor, ellipse.size.height * factor),
                         ellipse.angle);
}

void morph(cv::Mat& mask, int operation, int kernelSize) {
  cv::morphologyEx(mask, mask, operation, math::ellipseKernel(kernelSize), cv::Point(-1, -1), 1,
                   cv::BORDER_CONSTANT);
}

// The frame inside the playing area, in HSV; pixels outside it are black.
cv::Mat hsvInside(const cv::Mat& frame, const cv::Mat& playingArea) {
  cv::Mat masked = cv::Mat::zeros(frame.size(), frame.type());
  frame.copyTo(masked, playingArea);
  cv::Mat hsv;
  cv::cvtColor(masked, hsv, cv::COLOR_BGR2HSV);
  return hsv;
}

cv::Mat greenPixels(const cv::Mat& hsv) {
  cv::Mat green;
  cv::inRange(hsv, cv::Scalar(40, 50, 50), cv::Scalar(80, 255, 255), green);
  return green;
}

// Pixels of the enlarged playing area that are dark, green or red: the segment surfaces,
// leaving out the bright metal and the white parts.
cv::Mat darkOrColouredPixels(const cv::Mat& hsv, const cv::Mat& green, const cv::Mat& playingArea) {
  cv::Mat bright, redLow, redHigh;
  cv::inRange(hsv, cv::Scalar(0, 0, 100), cv::Scalar(180, 255, 255), bright);
  cv::inRange(hsv, cv::Scalar(0, 50, 50), cv::Scalar(15, 255, 255), redLow);
  cv::inRange(hsv, cv::Scalar(165, 50, 50), cv::Scalar(180, 255, 255), redHigh);
  const cv::Mat red = redLow | redHigh;

  const cv::Mat brightUncoloured = bright & ~green & ~red & playingArea;
  return playingArea & ~brightUncoloured;
}

// The colour picture's green and grey pixels (second channel above 50) are not segment area.
cv::Mat greenOrGreyPixels(const cv::Mat& colorFrame) {
  std::vector<cv::Mat> channels;
  cv::split(colorFrame, channels);
  cv::Mat result;
  cv::threshold(channels[1], result, 50, 255, cv::THRESH_BINARY);
  return result;
}

// Keeps only regions larger than 100 square pixels, filled.
cv::Mat withoutSmallRegions(const cv::Mat& mask) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  cv::Mat kept = cv::Mat::zeros(mask.size(), CV_8UC1);
  for (size_t i = 0; i < contours.size(); ++i) {
    if (cv::contourArea(contours[i]) > 100.0) {
      cv::drawContours(kept, contours, static_cast<int>(i), cv::Scalar(255), cv::FILLED);
    }
  }
  return kept;
}

std::vector<std::vector<cv::Point>> externalContours(const cv::Mat& mask) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  return contours;
}

// Distance from center to the infinite line through the segment, or a negative value for a
// segment too short to give a reliable direction.
float distanceOfLineFrom(const cv::Vec4i& line, cv::Point2f center) {
  const cv::Point2f p1(static_cast<float>(line[0]), static_cast<float>(line[1]));
  const cv::Point2f p2(static_cast<float>(line[2]), static_cast<float>(line[3]));
  const float length = static_cast<float>(cv::norm(p2 - p1));
  if (length < 10.0f) return -1.0f;
  const cv::Point2f u = (p2 - p1) / length;
  const cv::Point2f t = center - p1;
  return std::abs(u.y * t.x - u.x * t.y);
}

std::vector<cv::Vec4i> radialLines(const std::vector<cv::Vec4i>& lines, cv::Point2f center,
                                   float tolerance) {
  std::vector<cv::Vec4i> radial;
  for (const cv::Vec4i& line : lines) {
    const float distance = distanceOfLineFrom(line, center);
    if (distance >= 0.0f && distance < tolerance) radial.push_back(line);
  }
  return radial;
}

cv::Point2f fartherEndpoint(const cv::Vec4i& line, cv::Point2f center) {
  const cv::Point2f p1(static_cast<float>(line[0]), static_cast<float>(line[1]));
  const cv::Point2f p2(static_cast<float>(line[2]), static_cast<float>(line[3]));
  return cv::norm(p1 - center) > cv::norm(p2 - center) ? p1 : p2;
}

cv::Point2f candidateOfLine(const cv::Vec4i& line, cv::Point2f center,
                            const cv::RotatedRect& outerDouble) {
  const cv::Point2f offset = fartherEndpoint(line, center) - center;
  const cv::Point2f direction = offset / static_cast<float>(cv::norm(offset));
  return math::intersectRayWithEllipse(center, std::atan2(direction.y, direction.x), outerDouble);
}

// Whether p lies in the outer half of the ellipse: outside the same ellipse at half its size.
bool inOuterHalf(cv::Point2f p, const cv::RotatedRect& ellipse) {
  const float phi = ellipse.angle * static_cast<float>(CV_PI) / 180.0f;
  const cv::Point2f r = p - ellipse.center;
  const float x = r.x * std::cos(phi) + r.y * std::sin(phi);
  const float y = -r.x * std::sin(phi) + r.y * std::cos(phi);
  const float a = ellipse.size.width / 4.0f;
  const float b = ellipse.size.height / 4.0f;
  return x * x / (a * a) + y * y / (b * b) >= 1.0f;
}

// The contour points that measure a region's direction. Near the bull a segment region
// narrows to a few pixels, where one pixel (or a bull centre a few pixels off) spans many
// degrees and would decide the region's extreme directions; so a region is measured on its
// points in the outer half of the board, or on all its points when it has none there.
std::vector<cv::Point> measuringPoints(const std::vector<cv::Point>& contour,
                                       const cv::RotatedRect& outerDouble) {
  std::vector<cv::Point> outer;
  for (const cv::Point& point : contour) {
    if (inOuterHalf(cv::Point2f(point), outerDouble)) outer.push_back(point);
  }
  return outer.empty() ? contour : outer;
}

// Angular extent (start, end) of a region seen from center, running clockwise from start to
// end. A region across straight left is split by the -pi/pi cut; its widest angular gap is
// then the part of the circle it does not cover.
std::pair<float, float> angularExtent(const std::vector<cv::Point>& points, cv::Point2f center) {
  std::vector<float> angles;
  angles.reserve(points.size());
  for (const cv::Point& point : points) {
    angles.push_back(angleAroundCenter(cv::Point2f(point), center));
  }
  std::sort(angles.begin(), angles.end());
  float start = angles.front();
  float end = angles.back();
  if (end - start > static_cast<float>(CV_PI)) {
    size_t widest = 0;
    float widestGap = 0.0f;
    for (size_t k = 1; k < angles.size(); ++k) {
      const float gap = angles[k] - angles[k - 1];
      if (gap > widestGap) {
        widestGap = gap;
        widest = k;
      }
    }
    start = angles[widest];
    end = angles[widest - 1];
  }
  return {start, end};
}

std::string degreesText(float radians) { return CYAN(std::to_string(180.0 * radians / CV_PI)); }

const cv::Scalar kYellow(0, 255, 255);
const cv::Scalar kCyan(255, 255, 0);
const cv::Scalar kWhite(255, 255, 255);

void drawCandidates(cv::Mat& picture, const std::vector<cv::Point2f>& candidates,
                    cv::Point2f center, bool alternate) {
  const cv::Scalar palette[] = {kYellow, cv::Scalar(255, 0, 255)};
  for (size_t i = 0; i < candidates.size(); ++i) {
    const cv::Scalar colour = alternate ? palette[i % 2] : kYellow;
    cv::line(picture, center, candidates[i], colour, 1, cv::LINE_AA);
    cv::circle(picture, candidates[i], 4, colour, cv::FILLED);
    cv::putText(picture, std::to_string(i), candidates[i] + cv::Point2f(6, -6),
                cv::FONT_HERSHEY_SIMPLEX, 0.4, colour, 1);
  }
}

void saveHoughPictures(const cv::Mat& frame, const cv::Mat& edges,
                       const std::vector<cv::Vec4i>& lines, const std::vector<cv::Vec4i>& radial,
                       const std::vector<cv::Point2f>& candidates,
                       const DartboardCalibration& calibration) {
  cv::Mat picture = frame.clone();
  for (const cv::Vec4i& l : lines) {
    cv::line(picture, {l[0], l[1]}, {l[2], l[3]}, cv::Scalar(128, 128, 128), 1);
  }
  for (const cv::Vec4i& l : radial) cv::line(picture, {l[0], l[1]}, {l[2], l[3]}, kCyan, 2);
  drawCandidates(picture, candidates, math::bullPoint(calibration), false);
  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "hough_lines_result_", calibration.cameraIndex, picture);
  debug_folder::writeStagePicture(kStage, "hough_edges_", calibration.cameraIndex, edges);
}

cv::Point contourCentroid(const std::vector<cv::Point>& contour) {
  const cv::Moments m = cv::moments(contour);
  if (m.m00 == 0.0) return contour.front();
  return cv::Point(static_cast<int>(m.m10 / m.m00), static_cast<int>(m.m01 / m.m00));
}

void saveTransitionPictures(const cv::Mat& frame, const cv::Mat& mask,
                            const std::vector<std::vector<cv::Point>>& contours,
                            const std::vector<cv::Point2f>& candidates,
                            const DartboardCalibration& calibration) {
  const cv::Point2f center = math::bullPoint(calibration);
  cv::Mat outlines = cv::Mat::zeros(frame.size(), CV_8UC3);
  for (size_t i = 0; i < contours.size(); ++i) {
    cv::drawContours(outlines, contours, static_cast<int>(i), kWhite, 1);
    if (!contours[i].empty()) {
      cv::putText(outlines, std::to_string(i), contourCentroid(contours[i]),
                  cv::FONT_HERSHEY_SIMPLEX, 0.5, kWhite, 1);
    }
  }

  cv::Mat blueMask = cv::Mat::zeros(frame.size(), CV_8UC3);
  blueMask.setTo(cv::Scalar(255, 80, 0), mask);
  cv::Mat result = blueMask.clone();
  cv::drawContours(result, contours, -1, kWhite, 1);
  drawCandidates(result, candidates, center, true);

  cv::Mat blended;
  cv::addWeighted(frame, 0.7, blueMask, 0.3, 0.0, blended);
  cv::drawContours(blended, contours, -1, kWhite, 1);
  drawCandidates(blended, candidates, center, true);

  debug_folder::makeStageDirectory(kStage);
  const int index = calibration.cameraIndex;
  debug_folder::writeStagePicture(kStage, "all_contours_", index, outlines);
  debug_folder::writeStagePicture(kStage, "wire_processing_result_", index, result);
  debug_folder::writeStagePicture(kStage, "wire_process_frame_result_", index, blended);
}

}  // namespace

float angleAroundCenter(cv::Point2f point, cv::Point2f center) {
  return std::atan2(point.y - center.y, point.x - center.x);
}

void sortByAngle(std::vector<cv::Point2f>& points, cv::Point2f center) {
  std::sort(points.begin(), points.end(), [center](const cv::Point2f& a, const cv::Point2f& b) {
    return angleAroundCenter(a, center) < angleAroundCenter(b, center);
  });
}

cv::Mat detectMetalWires(const cv::Mat& frame, const cv::Mat& colorFrame,
                         const DartboardCalibration& calibration) {
  const cv::RotatedRect& outerDouble = calibration.ellipses.outerDouble;
  const cv::Mat playingArea = math::filledEllipse(frame.size(), scaled(outerDouble, 1.05f));

  const cv::Mat hsv = hsvInside(frame, playingArea);
  const cv::Mat green = greenPixels(hsv);
  cv::Mat mask = darkOrColouredPixels(hsv, green, playingArea);
  morph(mask, cv::MORPH_CLOSE, 5);
  morph(mask, cv::MORPH_OPEN, 3);
  cv::subtract(mask, greenOrGreyPixels(colorFrame), mask);
  // Green ring pixels are no segment area even where the colour picture disagrees: its red,
  // dilated around the bull, covers the green treble a few pixels across a wire, and it misses
  // faint green at ring edges. Left in, either juts out across the wire and drags the region's
  // extreme direction (or joins two dark sectors).
  cv::subtract(mask, green, mask);
  mask &= math::filledEllipse(frame.size(), scaled(outerDouble, 0.95f));

  mask = withoutSmallRegions(mask);
  morph(mask, cv::MORPH_CLOSE, 3);
  return mask & ~math::filledEllipse(frame.size(), calibration.ellipses.outerBull);
}

std::vector<cv::Point2f> findWiresByHoughLines(const cv::Mat& frame, const cv::Mat& colorFrame,
                                               const DartboardCalibration& calibration, bool debug,
                                               const WireDetectionConfig& config) {
  LOG_DEBUG("STARTING HOUGH LINE WIRE DETECTION for camera " + cameraText(calibration));
  const cv::Point2f center = math::bullPoint(calibration);

  const cv::Mat mask = detectMetalWires(frame, colorFrame, calibration);
  cv::Mat edges;
  cv::Canny(mask, edges, config.cannyLowThreshold, config.cannyHighThreshold, 3, false);

  std::vector<cv::Vec4i> lines;
  cv::HoughLinesP(edges, lines, 1, CV_PI / 180, config.houghThreshold, config.minLineLength,
                  config.maxLineGap);
  LOG_DEBUG("Found " + CYAN(std::to_string(lines.size())) + " Hough lines");

  const std::vector<cv::Vec4i> radial = radialLines(lines, center, config.radialTolerance);
  LOG_DEBUG("Filtered to " + CYAN(std::to_string(radial.size())) + " radial lines");

  std::vector<cv::Point2f> candidates;
  for (const cv::Vec4i& line : radial) {
    candidates.push_back(candidateOfLine(line, center, calibration.ellipses.outerDouble));
  }
  sortByAngle(candidates, center);

  if (debug) saveHoughPictures(frame, edges, lines, radial, candidates, calibration);
  LOG_DEBUG("HOUGH LINE DETECTION COMPLETE: Found " + CYAN(std::to_string(candidates.size())) +
            " wire points");
  return candidates;
}

std::vector<cv::Point2f> findWiresByColorTransitions(const cv::Mat& frame,
                                                     const cv::Mat& colorFrame,
                                                     const DartboardCalibration& calibration,
                                                     bool debug) {
  LOG_DEBUG("STARTING WIRE DETECTION for camera " + cameraText(calibration));
  const cv::Point2f center = math::bullPoint(calibration);

  const cv::Mat mask = detectMetalWires(frame, colorFrame, calibration);
  const std::vector<std::vector<cv::Point>> contours = externalContours(mask);
  LOG_DEBUG("Found " + CYAN(std::to_string(contours.size())) + " raw contours");

  std::vector<cv::Point2f> candidates;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (contours[i].empty()) continue;
    LOG_DEBUG("Processing contour " + CYAN(std::to_string(i)) + " with " +
              CYAN(std::to_string(contours[i].size())) + " points");
    const auto [start, end] =
        angularExtent(measuringPoints(contours[i], calibration.ellipses.outerDouble), center);
    candidates.push_back(
        math::intersectRayWithEllipse(center, start, calibration.ellipses.outerDouble));
    candidates.push_back(
        math::intersectRayWithEllipse(center, end, calibration.ellipses.outerDouble));
    LOG_DEBUG("Segment " + CYAN(std::to_string(i)) + " -> wires at " + degreesText(start) +
              "° and " + degreesText(end) + "°");
  }
  sortByAngle(candidates, center);

  if (debug) saveTransitionPictures(frame, mask, contours, candidates, calibration);
  LOG_DEBUG("WIRE DETECTION COMPLETE: Found " + CYAN(std::to_string(candidates.size())) +
            " wire points from " + CYAN(std::to_string(contours.size())) +
            " segments (NO FILTERING)");
  return candidates;
}

}  // namespace wire_processing
