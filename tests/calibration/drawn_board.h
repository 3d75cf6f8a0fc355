// A dartboard drawn in code for the wire and orientation tests: twenty sectors alternating dark
// and cream, red and green rings, bull, thin bright radial wires, and a number ring of white
// blocks. The wire directions are known exactly, so the expected results can be worked out.
#pragma once

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/dartboard_calibration.h"

namespace drawn_board {

struct BoardLayout {
  cv::Size frameSize{640, 480};
  cv::Point2f center{320.0f, 240.0f};
  float radius = 180.0f;                // outer double radius on the board's x axis, px
  float yScale = 1.0f;                  // < 1 squashes the board vertically (a tilted view)
  float firstWireDegrees = -99.0f;      // direction of wire 0 on the unsquashed board
  std::vector<int> creamInsteadOfDark;  // dark sectors (even k) drawn cream instead
  bool numbers = true;                  // white blocks in the number ring, one per sector
};

struct DrawnBoard {
  cv::Mat frame;                     // BGR picture of the board
  cv::Mat colorFrame;                // matching colour-segmentation picture
  DartboardCalibration calibration;  // bull, ellipses as the earlier stages would give them
  std::vector<float> wireDegrees;    // every drawn wire's direction in the picture, degrees
};

inline constexpr float kPi = 3.14159265358979f;

// Board point at radius r (fraction of the outer double radius) and board angle (degrees).
inline cv::Point2f boardPoint(const BoardLayout& layout, float r, float degrees) {
  const float a = degrees * kPi / 180.0f;
  return layout.center + cv::Point2f(layout.radius * r * std::cos(a),
                                     layout.radius * r * std::sin(a) * layout.yScale);
}

inline void fillAnnularSector(cv::Mat& picture, const BoardLayout& layout, float inner, float outer,
                              float fromDegrees, float toDegrees, const cv::Scalar& colour) {
  const int shift = 4;
  const auto fixed = [&](cv::Point2f p) {
    return cv::Point(cvRound(p.x * (1 << shift)), cvRound(p.y * (1 << shift)));
  };
  std::vector<cv::Point> polygon;
  for (float d = fromDegrees; d < toDegrees; d += 0.25f)
    polygon.push_back(fixed(boardPoint(layout, outer, d)));
  polygon.push_back(fixed(boardPoint(layout, outer, toDegrees)));
  for (float d = toDegrees; d > fromDegrees; d -= 0.25f)
    polygon.push_back(fixed(boardPoint(layout, inner, d)));
  polygon.push_back(fixed(boardPoint(layout, inner, fromDegrees)));
  cv::fillPoly(picture, std::vector<std::vector<cv::Point>>{polygon}, colour, cv::LINE_8, shift);
}

inline bool isDark(const BoardLayout& layout, int sector) {
  if (sector % 2 != 0) return false;
  for (int cream : layout.creamInsteadOfDark) {
    if (cream == sector) return false;
  }
  return true;
}

inline cv::RotatedRect boardEllipse(const BoardLayout& layout, float r) {
  return cv::RotatedRect(
      layout.center, cv::Size2f(2.0f * layout.radius * r, 2.0f * layout.radius * r * layout.yScale),
      0.0f);
}

inline float pictureDegrees(const BoardLayout& layout, float boardDegrees) {
  const cv::Point2f p = boardPoint(layout, 1.0f, boardDegrees) - layout.center;
  return std::atan2(p.y, p.x) * 180.0f / kPi;
}

inline DrawnBoard drawBoard(const BoardLayout& layout) {
  const cv::Scalar dark(25, 25, 25), cream(200, 225, 235), red(30, 30, 200), green(80, 160, 20);
  const cv::Scalar metal(190, 190, 190), white(255, 255, 255);
  DrawnBoard board;
  board.frame = cv::Mat(layout.frameSize, CV_8UC3, cv::Scalar(90, 110, 120));
  board.colorFrame = cv::Mat::zeros(layout.frameSize, CV_8UC3);
  const float ringRadii[] = {99.0f / 170, 107.0f / 170, 162.0f / 170, 1.0f};
  const float outerBull = 15.9f / 170, bullseye = 6.35f / 170;

  fillAnnularSector(board.frame, layout, 1.0f, 1.37f, -180.0f, 180.0f, dark);
  for (int k = 0; k < 20; ++k) {
    const float from = layout.firstWireDegrees + 18.0f * k, to = from + 18.0f;
    const bool darkSector = isDark(layout, k);
    fillAnnularSector(board.frame, layout, 0.0f, 1.0f, from, to, darkSector ? dark : cream);
    for (int ring = 0; ring < 4; ring += 2) {
      const float inner = ringRadii[ring], outer = ringRadii[ring + 1];
      fillAnnularSector(board.frame, layout, inner, outer, from, to, darkSector ? red : green);
      fillAnnularSector(board.colorFrame, layout, inner, outer, from, to,
                        darkSector ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 0));
    }
    if (layout.numbers) {
      fillAnnularSector(board.frame, layout, 1.12f, 1.30f, from + 5.0f, to - 5.0f, white);
    }
  }
  fillAnnularSector(board.frame, layout, 0.0f, outerBull, -180.0f, 180.0f, green);
  fillAnnularSector(board.colorFrame, layout, 0.0f, outerBull, -180.0f, 180.0f,
                    cv::Scalar(0, 255, 0));
  fillAnnularSector(board.frame, layout, 0.0f, bullseye, -180.0f, 180.0f, red);
  fillAnnularSector(board.colorFrame, layout, 0.0f, bullseye, -180.0f, 180.0f,
                    cv::Scalar(0, 0, 255));

  for (int k = 0; k < 20; ++k) {
    const float degrees = layout.firstWireDegrees + 18.0f * k;
    // A wire between two cream sectors shows no edge and cannot be found.
    if (!isDark(layout, k) && !isDark(layout, (k + 19) % 20)) continue;
    cv::line(board.frame, boardPoint(layout, outerBull, degrees), boardPoint(layout, 1.0f, degrees),
             metal, 1, cv::LINE_AA);
    // The colour stage paints the wire pixels inside the coloured rings grey.
    for (int ring = 0; ring < 4; ring += 2) {
      cv::line(board.colorFrame, boardPoint(layout, ringRadii[ring], degrees),
               boardPoint(layout, ringRadii[ring + 1], degrees), cv::Scalar(80, 80, 80), 1);
    }
    board.wireDegrees.push_back(pictureDegrees(layout, degrees));
  }

  DartboardCalibration& calibration = board.calibration;
  calibration.cameraIndex = 0;
  calibration.bullCenter = cv::Point(cvRound(layout.center.x), cvRound(layout.center.y));
  calibration.frameWidth = layout.frameSize.width;
  calibration.frameHeight = layout.frameSize.height;
  calibration.ellipses.outerDouble = boardEllipse(layout, 1.0f);
  calibration.ellipses.innerDouble = boardEllipse(layout, ringRadii[2]);
  calibration.ellipses.outerBull = boardEllipse(layout, outerBull);
  calibration.ellipses.bullseye = boardEllipse(layout, bullseye);
  calibration.ellipses.doublesValid = true;
  return board;
}

// Smallest difference between two directions, degrees.
inline float angularDistance(float aDegrees, float bDegrees) {
  float d = std::fmod(std::abs(aDegrees - bDegrees), 360.0f);
  return d > 180.0f ? 360.0f - d : d;
}

inline float degreesFrom(cv::Point2f center, cv::Point2f p) {
  return std::atan2(p.y - center.y, p.x - center.x) * 180.0f / kPi;
}

// Largest distance from any found point's direction to its nearest expected direction.
inline float worstDirectionError(const std::vector<cv::Point2f>& found, cv::Point2f center,
                                 const std::vector<float>& expectedDegrees) {
  float worst = 0.0f;
  for (const cv::Point2f& p : found) {
    float nearest = 360.0f;
    for (float e : expectedDegrees)
      nearest = std::min(nearest, angularDistance(degreesFrom(center, p), e));
    worst = std::max(worst, nearest);
  }
  return worst;
}

}  // namespace drawn_board
