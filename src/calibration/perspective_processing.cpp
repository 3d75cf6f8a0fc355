// Perspective stage of calibration: wire/ring correspondences, pose and rectified board.
#include "calibration/perspective_processing.h"

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/math_utils.h"
#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace perspective_processing {

namespace {

const char* const kStage = "perspective_processing";
const int kWireCount = dartboard::kSegmentCount;
// tan(60 degrees): half of an assumed 120 degree horizontal field of view.
const double kTanHalfFieldOfView = 1.7320508075688767;

std::string cyanNumber(size_t value) { return CYAN(std::to_string(value)); }

// Fixed pinhole camera: principal point at the frame centre, focal length scaled by how many
// pixels the board's outer double radius spans.
cv::Mat cameraMatrixFor(cv::Size frameSize, const cv::RotatedRect& outerDouble) {
  const double halfWidth = frameSize.width / 2.0;
  // With a 1280 px wide frame, 640 / tan(60°) gives a base focal length of about 369.5 px. It is
  // then multiplied by the ellipse's half width in px over the standard outer double radius, so
  // doubling the ellipse width doubles the focal length.
  const double focal = 0.5 * outerDouble.size.width * (halfWidth / kTanHalfFieldOfView) /
                       dartboard::kStandardRings.outerDouble;
  return (cv::Mat_<double>(3, 3) << focal, 0.0, 0.5 * frameSize.width, 0.0, focal,
          0.5 * frameSize.height, 0.0, 0.0, 1.0);
}

// Parallel lists for the pose solver: model[i] and image[i] describe the same point, so both must
// keep the same length and order.
struct FlatCorrespondences {
  std::vector<cv::Point3f> model;
  std::vector<cv::Point2f> image;
};

// Appends both tables row by row in wire order. With a single ring per row, the flat index equals
// the wire index, and the "W" labels of the debug picture rely on that.
FlatCorrespondences flatten(const RingIntersections& table) {
  FlatCorrespondences flat;
  for (size_t i = 0; i < table.imagePoints.size(); ++i) {
    flat.image.insert(flat.image.end(), table.imagePoints[i].begin(), table.imagePoints[i].end());
    flat.model.insert(flat.model.end(), table.modelPoints[i].begin(), table.modelPoints[i].end());
  }
  return flat;
}

// Pairs the points by index, so b needs at least as many entries as a. An empty a yields 0 instead
// of dividing by zero.
double meanDistance(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
  if (a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += cv::norm(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// projected must be in the order of flat.image, since both are read with the same index.
void drawCorrespondences(cv::Mat& picture, const FlatCorrespondences& flat,
                         const std::vector<cv::Point2f>& projected) {
  const cv::Scalar yellow(0, 255, 255), cyan(255, 255, 0), red(0, 0, 255), white(255, 255, 255);
  for (size_t i = 0; i < flat.image.size(); ++i) {
    const cv::Point2f image = flat.image[i];
    cv::line(picture, image, projected[i], red, 1);
    // The detected dot is larger and drawn first, so it stays visible as a yellow rim when the
    // expected point lands right on it.
    cv::circle(picture, image, 5, yellow, cv::FILLED);
    cv::circle(picture, projected[i], 3, cyan, cv::FILLED);
    cv::putText(picture, "W" + std::to_string(i), image + cv::Point2f(7, -7),
                cv::FONT_HERSHEY_SIMPLEX, 0.4, white, 1);
    const double error = cv::norm(image - projected[i]);
    // Only errors above 5 px are written out, and the cast cuts the decimals: 7.9 shows as "7px".
    if (error > 5.0) {
      cv::putText(picture, std::to_string(static_cast<int>(error)) + "px",
                  image + cv::Point2f(7, 8), cv::FONT_HERSHEY_SIMPLEX, 0.4, red, 1);
    }
  }
}

void drawLegend(cv::Mat& picture, const FlatCorrespondences& flat, double averageError) {
  const cv::Scalar white(255, 255, 255), lightGrey(200, 200, 200);
  const auto text = [&picture](const std::string& line, int y, const cv::Scalar& colour) {
    cv::putText(picture, line, cv::Point(20, y), cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 1);
  };
  text("Yellow=Detected, Cyan=Expected, Red=Error", 30, white);
  text("Avg Error: " + std::to_string(averageError) + "px", 60, white);
  text("Wire Count: " + std::to_string(kWireCount), 90, white);
  // Lists at most ten points so the legend stays short. The rows start at y = 120 and are 15 px
  // apart, which puts the tenth at y = 255.
  for (size_t i = 0; i < flat.image.size() && i < 10; ++i) {
    const auto whole = [](float v) { return std::to_string(static_cast<int>(v)); };
    text("W" + std::to_string(i) + ": img(" + whole(flat.image[i].x) + "," +
             whole(flat.image[i].y) + ") <-> model(" + whole(flat.model[i].x) + "," +
             whole(flat.model[i].y) + ")",
         120 + 15 * static_cast<int>(i), lightGrey);
  }
}

void saveDebugPictures(const cv::Mat& frame, const cv::Mat& rectified,
                       const FlatCorrespondences& flat, const cv::Mat& rvec, const cv::Mat& tvec,
                       const cv::Mat& cameraMatrix, const DartboardCalibration& calibration) {
  std::vector<cv::Point2f> projected;
  // Projects the model points back through the estimated pose. Their distance from the detected
  // points shows how well the pose explains the wires, and the mean of it goes into the legend.
  cv::projectPoints(flat.model, rvec, tvec, cameraMatrix, cv::noArray(), projected);

  // Drawing on a clone keeps the overlays out of the caller's frame.
  cv::Mat picture = frame.clone();
  cv::ellipse(picture, calibration.ellipses.outerDouble, cv::Scalar(0, 255, 0), 2);
  for (const cv::Point2f& wire : calibration.wires.wirePoints) {
    cv::line(picture, math::bullPoint(calibration), wire, cv::Scalar(255, 0, 0), 1);
  }
  drawCorrespondences(picture, flat, projected);
  drawLegend(picture, flat, meanDistance(flat.image, projected));

  debug_folder::makeStageDirectory(kStage);
  debug_folder::writeStagePicture(kStage, "rectified_", calibration.cameraIndex, rectified);
  debug_folder::writeStagePicture(kStage, "intersections_", calibration.cameraIndex, picture);
}

}  // namespace

// Each failure path returns a clone of the input, so the result never shares pixels with the
// caller's frame. Such a fallback keeps the frame's size rather than outputSize, and only the log
// tells why it was returned.
cv::Mat processPerspective(const cv::Mat& frame, const DartboardCalibration& calibration,
                           bool debug, const DartboardSpec& spec) {
  LOG_DEBUG("Processing perspective correction for camera " +
            CYAN(std::to_string(calibration.cameraIndex)));
  if (frame.empty()) {
    LOG_ERROR("Empty input image");
    return frame.clone();
  }

  // 1. Wire points on the outer double ellipse paired with the model circle.
  const RingIntersections table = findAllRingWireIntersections(calibration, spec);
  if (!table.isValid) {
    LOG_ERROR("Failed to compute ring-wire intersections");
    return frame.clone();
  }
  const FlatCorrespondences flat = flatten(table);
  LOG_DEBUG("Using " + cyanNumber(flat.model.size()) + " point correspondences for PnP");

  // 2. Pose under the fixed camera.
  const cv::Mat cameraMatrix = cameraMatrixFor(frame.size(), calibration.ellipses.outerDouble);
  cv::Mat rvec, tvec;
  // No distortion is modelled, and the false flag means that rvec and tvec are pure outputs, not a
  // starting guess. The resulting pose takes board coordinates into the camera's, and rectifyBoard
  // must project with the same camera matrix for it to hold.
  if (!cv::solvePnP(flat.model, flat.image, cameraMatrix, cv::noArray(), rvec, tvec, false,
                    cv::SOLVEPNP_ITERATIVE)) {
    LOG_ERROR("PnP calibration failed");
    return frame.clone();
  }
  LOG_DEBUG("PnP calibration successful");

  // 3. Face-on picture.
  const cv::Mat rectified = rectifyBoard(frame, rvec, tvec, cameraMatrix, spec);
  if (debug) saveDebugPictures(frame, rectified, flat, rvec, tvec, cameraMatrix, calibration);
  LOG_DEBUG("Perspective correction completed");
  return rectified;
}

RingIntersections findAllRingWireIntersections(const DartboardCalibration& calibration,
                                               const DartboardSpec& spec) {
  RingIntersections table;
  // Without a valid double ellipse there is nothing to intersect. The table goes back empty with
  // isValid still false, which makes processPerspective give up before the pose step.
  if (!calibration.ellipses.doublesValid) {
    LOG_ERROR("Insufficient calibration data for intersection calculation");
    return table;
  }
  // Only the outer double ring: it is the best fitted boundary.
  const std::vector<std::pair<cv::RotatedRect, float>> rings = {
      {calibration.ellipses.outerDouble, spec.outerDoubleRadius}};
  LOG_DEBUG("Processing " + cyanNumber(rings.size()) + " rings with " +
            cyanNumber(static_cast<size_t>(kWireCount)) + " wires");

  // The bull serves both as the start of the rays and as the reference for the wire angles, so the
  // image point and the model point of a wire share one direction.
  const cv::Point2f center = math::bullPoint(calibration);
  for (const cv::Point2f& wire : calibration.wires.wirePoints) {
    // The wire's angle in the picture is taken over as its angle on the board. Image y points
    // down, so the model's y does too: a wire straight right of the bull gets theta 0 and model
    // point (radius, 0, 0), one straight below gets (0, radius, 0).
    const float theta = std::atan2(wire.y - center.y, wire.x - center.x);
    std::vector<cv::Point2f> imageRow;
    std::vector<cv::Point3f> modelRow;
    for (const auto& [ellipse, radius] : rings) {
      // The wire point only supplies a direction here; the image point used is where that
      // direction meets the ellipse.
      imageRow.push_back(findEllipseLineIntersection(ellipse, center, wire));
      modelRow.emplace_back(radius * std::cos(theta), radius * std::sin(theta), 0.0f);
    }
    table.imagePoints.push_back(imageRow);
    table.modelPoints.push_back(modelRow);
  }
  // Set last, once both tables hold a row for each wire point.
  table.isValid = true;
  LOG_DEBUG("Successfully computed " + cyanNumber(kWireCount * rings.size()) +
            " intersection points");
  return table;
}

cv::Point2f findEllipseLineIntersection(const cv::RotatedRect& ellipse, cv::Point2f from,
                                        cv::Point2f through) {
  // The angle of the difference is that of its unit direction, and stays defined (0) when
  // both points coincide.
  const cv::Point2f direction = through - from;
  // Only the direction of `through` matters, so it may lie inside, on or outside the ellipse.
  return math::intersectRayWithEllipse(from, std::atan2(direction.y, direction.x), ellipse);
}

cv::Mat rectifyBoard(const cv::Mat& frame, const cv::Mat& rvec, const cv::Mat& tvec,
                     const cv::Mat& cameraMatrix, const DartboardSpec& spec) {
  // Half the side of the model square. The board centre lands in the middle of the output and the
  // outer double radius spans a third of its width: at outputSize 900 the radius is 300 px, and
  // the ring reaches from 150 to 750.
  const float s = spec.outerDoubleRadius * 1.5f;
  // Runs top left, top right, bottom right, bottom left, with y pointing down as in the model
  // points. The destination corners must follow the same order, or the picture comes out mirrored,
  // turned or twisted.
  const std::vector<cv::Point3f> corners = {
      {-s, -s, 0.0f}, {s, -s, 0.0f}, {s, s, 0.0f}, {-s, s, 0.0f}};
  std::vector<cv::Point2f> projected;
  cv::projectPoints(corners, rvec, tvec, cameraMatrix, cv::noArray(), projected);

  const float n = static_cast<float>(spec.outputSize);
  const std::vector<cv::Point2f> destination = {{0.0f, 0.0f}, {n, 0.0f}, {n, n}, {0.0f, n}};
  // Four corner pairs determine the homography exactly. It suffices for the whole board because
  // the model is flat (z = 0) and the projection has no lens distortion.
  const cv::Mat homography = cv::getPerspectiveTransform(projected, destination);
  cv::Mat rectified;
  // Parts of the square that fall outside the frame come out black.
  cv::warpPerspective(frame, rectified, homography, cv::Size(spec.outputSize, spec.outputSize),
                      cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return rectified;
}

}  // namespace perspective_processing
