// Calibration overlay: ring ellipses, wires, segment-20 highlight, numbers and a text panel.
#include "visualization/calibration_overlay.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <opencv2/imgproc.hpp>

#include "common/dartboard.h"
#include "common/logging.h"

namespace dartboard_visualization {
namespace {

// Paints one camera's calibration result onto a copy of its frame. drawCalibrationOverlay at the
// end is the entry: an empty frame goes straight back, a result without a valid doubles ring gets
// a failure mark, and otherwise rings, wires and the optional text panel are laid on in that
// order. The helpers draw straight into the picture they are given, so later layers cover earlier
// ones. The segment tint and numbers need a wedge 20 wire index that is not negative, which
// drawWires checks for them.
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kGreen(0, 255, 0);
// OpenCV takes these scalars in blue, green, red order, so full blue plus full green gives cyan.
const cv::Scalar kCyan(255, 255, 0);
const cv::Scalar kYellow(0, 255, 255);
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kOrange(0, 165, 255);

void putText(cv::Mat& picture, const std::string& text, cv::Point origin, double scale,
             const cv::Scalar& colour, int thickness) {
  cv::putText(picture, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness,
              cv::LINE_8);
}

// Does not depend on showText, so a failure is marked on the picture even when the panel is
// switched off.
void drawFailure(cv::Mat& picture, const DartboardCalibration& calibration) {
  putText(picture, "CALIBRATION FAILED", {20, 40}, 1.2, kRed, 3);
  cv::circle(picture, calibration.bullCenter, 10, kRed, 3);
}

void drawEllipses(cv::Mat& picture, const ellipse_processing::EllipseBoundaryData& e) {
  cv::ellipse(picture, e.outerDouble, kCyan, 4);
  cv::ellipse(picture, e.innerDouble, kCyan, 3);
  cv::ellipse(picture, e.outerTriple, kGreen, 3);
  cv::ellipse(picture, e.innerTriple, kGreen, 3);
  cv::ellipse(picture, e.outerBull, kRed, 3);
  cv::ellipse(picture, e.bullseye, kRed, 3);
}

void drawWireLines(cv::Mat& picture, const DartboardCalibration& calibration) {
  // A negative index matches no i below, so all twenty wires are then drawn in the plain yellow
  // style.
  const int wedge20 = calibration.orientation.wedge20WireIndex;
  for (int i = 0; i < 20; ++i) {
    const cv::Point2f& end = calibration.wires.wirePoints[i];
    const bool isWedge20 = i == wedge20;
    cv::line(picture, calibration.bullCenter, end, isWedge20 ? kRed : kYellow, isWedge20 ? 5 : 2);
    cv::circle(picture, end, isWedge20 ? 6 : 3, isWedge20 ? kRed : kYellow, cv::FILLED);
  }
}

// Needs an index of 0 or more. The segment lies between the wedge 20 wire and the next one; index
// 19 pairs wires 19 and 0.
void tintSegment20(cv::Mat& picture, const DartboardCalibration& calibration) {
  const int u = calibration.orientation.wedge20WireIndex % 20;
  const int v = (u + 1) % 20;
  const auto& wires = calibration.wires.wirePoints;
  const std::vector<cv::Point> triangle = {calibration.bullCenter, cv::Point(wires[u]),
                                           cv::Point(wires[v])};
  cv::Mat tinted = picture.clone();
  cv::fillConvexPoly(tinted, triangle, kRed);
  // Outside the triangle both pictures are equal, so the blend changes nothing there. Inside, a
  // grey pixel of 100 drops to 70 in blue and green and rises to about 146 in red.
  cv::addWeighted(picture, 0.7, tinted, 0.3, 0.0, picture);
}

void drawSegmentNumbers(cv::Mat& picture, const DartboardCalibration& calibration) {
  const cv::Point2f bull(calibration.bullCenter);
  const auto& wires = calibration.wires.wirePoints;
  for (int k = 0; k < 20; ++k) {
    // Segment k lies between wires a and b, counted from the wedge 20 wire: with index 18, k = 3
    // gives wires 1 and 2.
    const int a = (calibration.orientation.wedge20WireIndex + k) % 20;
    const int b = (a + 1) % 20;
    const cv::Point2f da = wires[a] - bull;
    const cv::Point2f db = wires[b] - bull;
    const double alpha = std::atan2(da.y, da.x);
    double beta = std::atan2(db.y, db.x);
    // atan2 jumps from 180 to -180 degrees. For wires at 175 and -170 degrees, beta becomes 190
    // and the middle 182.5; without this step it would be 2.5, on the opposite side of the board.
    if (beta < alpha) beta += 2.0 * CV_PI;
    const double direction = (alpha + beta) / 2.0;
    // Puts the label 15 percent beyond the end of wire a: 460 pixels from the bull for a wire of
    // 400.
    const double distance = 1.15 * std::hypot(da.x, da.y);
    const cv::Point2f label(bull.x + static_cast<float>(distance * std::cos(direction)),
                            bull.y + static_cast<float>(distance * std::sin(direction)));
    // putText takes the lower left corner of the text, so the shift left and down roughly centres
    // the number on its point.
    const cv::Point origin(static_cast<int>(label.x - 8), static_cast<int>(label.y + 4));
    const std::string number = std::to_string(dartboard::kSegmentNumbers[k]);
    // The thicker black pass must come first; it leaves a dark rim around the coloured digits.
    putText(picture, number, origin, 0.8, kBlack, 3);
    putText(picture, number, origin, 0.8, dartboard::kSegmentNumbers[k] == 20 ? kRed : kYellow, 2);
  }
}

void drawWires(cv::Mat& picture, const DartboardCalibration& calibration) {
  LOG_DEBUG("Drawing " + CYAN(std::to_string(20)) + " detected wires");
  drawWireLines(picture, calibration);
  // In C++ -1 % 20 is -1, so without this return the helpers below would index before the first
  // wire.
  if (calibration.orientation.wedge20WireIndex < 0) return;
  // Tinting blends the whole picture, so the numbers follow it to keep their full colours.
  tintSegment20(picture, calibration);
  drawSegmentNumbers(picture, calibration);
}

void drawMissingWires(cv::Mat& picture) {
  LOG_WARN("No valid wire data to draw");
  putText(picture, "NO WIRE DATA", {20, picture.rows - 20}, 0.8, kRed, 2);
}

// Which side the camera sits on, judged from the doubles ring's offset from the bull.
std::string offsetSide(const ellipse_processing::EllipseBoundaryData& e) {
  // The larger offset decides the side; equal offsets fall through to the vertical answer.
  if (std::abs(e.offsetX) > std::abs(e.offsetY)) {
    return e.offsetX > 0 ? " (Camera LEFT)" : " (Camera RIGHT)";
  }
  return e.offsetY > 0 ? " (Camera HIGH)" : " (Camera LOW)";
}

void drawOffsetLine(cv::Mat& picture, const ellipse_processing::EllipseBoundaryData& e) {
  // An offset of exactly 5 is left out. Above 50 the line turns orange and names the camera side;
  // the printed value is cut to whole pixels, so 5.9 reads 5px.
  if (!(e.offsetMagnitude > 5)) return;
  std::string text = "Offset: " + std::to_string(static_cast<int>(e.offsetMagnitude)) + "px";
  cv::Scalar colour = kYellow;
  if (e.offsetMagnitude > 50) {
    colour = kOrange;
    text += offsetSide(e);
  }
  putText(picture, text, {20, 160}, 0.6, colour, 2);
}

// Anchored to the lower right corner: the last row sits 20 pixels above the bottom edge and the
// text starts 180 pixels from the right edge.
void drawLegend(cv::Mat& picture) {
  const int w = picture.cols;
  const int y = picture.rows - 100;
  putText(picture, "Legend:", {w - 180, y}, 0.5, kWhite, 1);
  struct Row {
    int r;
    cv::Scalar colour;
    int thickness;
    const char* label;
  };
  const Row rows[] = {{20, kCyan, 3, "Doubles"},
                      {40, kGreen, 3, "Triples"},
                      {60, kRed, 3, "Bulls"},
                      {80, kYellow, 2, "Wires"}};
  for (const Row& row : rows) {
    cv::line(picture, {w - 170, y + row.r}, {w - 150, y + row.r}, row.colour, row.thickness);
    putText(picture, row.label, {w - 145, y + row.r + 5}, 0.4, kWhite, 1);
  }
}

// Reached with a valid doubles ring, which is what the success heading stands for; the state of
// wires, triples and bulls is reported on lines of their own.
void drawTextPanel(cv::Mat& picture, const DartboardCalibration& calibration) {
  const auto& e = calibration.ellipses;
  putText(picture, "CALIBRATION SUCCESS", {20, 40}, 1.0, kGreen, 3);
  putText(picture, "Camera " + std::to_string(calibration.cameraIndex), {20, 70}, 0.7, kWhite, 2);
  putText(picture,
          "Bull: (" + std::to_string(calibration.bullCenter.x) + "," +
              std::to_string(calibration.bullCenter.y) + ")",
          {20, 100}, 0.6, kWhite, 2);
  putText(picture, "Wires: " + std::to_string(20) + "/??", {20, 130}, 0.6,
          calibration.wires.isValid ? kGreen : kRed, 2);
  drawOffsetLine(picture, e);
  const std::string rings = std::string("Rings: ") +
                            (e.doublesValid ? "Doubles (YES) " : "Doubles(NO) ") +
                            (e.triplesValid ? "Triples(YES) " : "Triples(NO) ") +
                            (e.bullsValid ? "Bulls(YES)" : "Bulls(NO)");
  putText(picture, rings, {20, picture.rows - 40}, 0.6, kWhite, 2);
  drawLegend(picture);
}

}  // namespace

cv::Mat drawCalibrationOverlay(const cv::Mat& frame, const DartboardCalibration& calibration,
                               bool showText) {
  cv::Mat picture = frame.clone();
  if (picture.empty()) return picture;
  if (!calibration.ellipses.doublesValid) {
    drawFailure(picture, calibration);
    return picture;
  }
  drawEllipses(picture, calibration.ellipses);
  if (calibration.wires.isValid) {
    drawWires(picture, calibration);
  } else {
    drawMissingWires(picture);
  }
  if (showText) drawTextPanel(picture, calibration);
  return picture;
}

}  // namespace dartboard_visualization
