// Board-number reading pieces that can be worked out by hand: the number order around the
// board and the dark segments told by the bed colours of a drawn face-on board.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "calibration/board_rectification.h"
#include "calibration/number_reading.h"

namespace {

TEST(NumberReading_At, FollowsThePrintedOrderClockwiseFromTwenty) {
  EXPECT_EQ(number_reading::numberAt(0), 20);
  EXPECT_EQ(number_reading::numberAt(1), 1);
  EXPECT_EQ(number_reading::numberAt(5), 6);
  EXPECT_EQ(number_reading::numberAt(10), 3);
  EXPECT_EQ(number_reading::numberAt(19), 5);
  EXPECT_EQ(number_reading::numberAt(20), 20);
  EXPECT_EQ(number_reading::numberAt(-1), 5);
}

const number_reading::ReadingParams kParams;

// Face-on picture as board_rectification::rectify lays it out: sector k (clockwise from +y,
// 18 degrees each) gets black singles and red rings when dark, cream and green otherwise.
cv::Mat drawnBoard(int darkParity, int blankSector = -1) {
  const int size = 2 * static_cast<int>(std::ceil(kParams.bandOuterMm * kParams.pxPerMm)) + 1;
  const double c = 0.5 * (size - 1);
  cv::Mat picture(size, size, CV_8UC3, cv::Scalar(30, 30, 30));
  for (int v = 0; v < size; ++v)
    for (int u = 0; u < size; ++u) {
      const cv::Point2d mm((u - c) / kParams.pxPerMm, (c - v) / kParams.pxPerMm);
      const double r = std::hypot(mm.x, mm.y);
      if (r > 170.0 || r < 16.0) continue;
      const int sector = static_cast<int>(board_rectification::clockwiseAngleDeg(mm) / 18.0) % 20;
      const bool dark = sector % 2 == darkParity;
      const bool ring = (r > 99.0 && r < 107.0) || r > 162.0;
      cv::Vec3b colour = ring ? (dark ? cv::Vec3b(48, 42, 178) : cv::Vec3b(62, 132, 42))
                              : (dark ? cv::Vec3b(32, 33, 36) : cv::Vec3b(196, 222, 234));
      if (sector == blankSector) colour = cv::Vec3b(120, 120, 120);
      picture.at<cv::Vec3b>(v, u) = colour;
    }
  return picture;
}

cv::Mat allInside(const cv::Mat& picture) {
  return cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255));
}

TEST(NumberReading_DarkParity, ReadsWhichSectorsAreDarkFromTheBeds) {
  for (int parity : {0, 1}) {
    const cv::Mat board = drawnBoard(parity);
    double agreement = 0.0;
    EXPECT_EQ(number_reading::darkParity(board, allInside(board), kParams, &agreement), parity);
    EXPECT_DOUBLE_EQ(agreement, 1.0);
  }
}

TEST(NumberReading_DarkParity, OneGreySectorDoesNotChangeTheAnswer) {
  const cv::Mat board = drawnBoard(1, 6);
  EXPECT_EQ(number_reading::darkParity(board, allInside(board), kParams), 1);
}

TEST(NumberReading_DarkParity, NoAnswerWithoutAlternatingColoursOrWithTooLittleInThePicture) {
  const cv::Mat grey(drawnBoard(0).size(), CV_8UC3, cv::Scalar(90, 90, 90));
  EXPECT_EQ(number_reading::darkParity(grey, allInside(grey), kParams), -1);
  // Only the left half of the board in the picture: 10 sectors, fewer than the 14 needed.
  const cv::Mat board = drawnBoard(0);
  cv::Mat leftHalf = cv::Mat::zeros(board.size(), CV_8UC1);
  leftHalf.colRange(0, board.cols / 2).setTo(255);
  EXPECT_EQ(number_reading::darkParity(board, leftHalf, kParams), -1);
}

TEST(NumberReading_ReadOrientation, NoAnswerWithoutAFittedBoard) {
  const number_reading::Reading reading =
      number_reading::readOrientation(drawnBoard(0), board_rectification::BoardFrame{}, kParams);
  EXPECT_EQ(reading.wedge20WireIndex, -1);
  EXPECT_EQ(reading.bestCandidate, -1);
  EXPECT_FALSE(reading.reason.empty());
}

}  // namespace
