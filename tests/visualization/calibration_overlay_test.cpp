// Calibration overlay: what a person sees for failed, unoriented and oriented calibrations.
#include <gtest/gtest.h>

#include <cmath>

#include "visualization/calibration_overlay.h"

namespace {

// OpenCV stores channels as blue, green, red, so {0, 0, 255} below is red and {255, 255, 0} is
// cyan. Grey is far from every colour searched for: it differs from red by 128 + 128 + 127 = 383.
const cv::Vec3b kGrey(128, 128, 128);

// A round board of radius 150 px centred in a 640x480 frame, wires every 18 degrees.
DartboardCalibration roundBoard() {
  DartboardCalibration c;
  c.cameraIndex = 0;
  c.bullCenter = {320, 240};
  // RotatedRect takes full axis lengths, so 300 means a radius of 150 px, the same radius at which
  // the wire points are placed.
  c.ellipses.outerDouble = cv::RotatedRect({320, 240}, {300, 300}, 0);
  c.ellipses.innerDouble = cv::RotatedRect({320, 240}, {280, 280}, 0);
  c.ellipses.outerTriple = cv::RotatedRect({320, 240}, {190, 190}, 0);
  c.ellipses.innerTriple = cv::RotatedRect({320, 240}, {175, 175}, 0);
  c.ellipses.outerBull = cv::RotatedRect({320, 240}, {28, 28}, 0);
  c.ellipses.bullseye = cv::RotatedRect({320, 240}, {12, 12}, 0);
  c.ellipses.doublesValid = c.ellipses.triplesValid = c.ellipses.bullsValid = true;
  for (int i = 0; i < 20; ++i) {
    // With y pointing down, -90 degrees is straight up. Wire 0 lies at -99 and wire 1 at -81
    // degrees, so the segment between them is centred on the top of the board, and the rightmost
    // point (0 degrees) falls midway between wires 5 and 6.
    const double a = (i * 18.0 - 99.0) * CV_PI / 180.0;
    c.wires.wirePoints[i] = {static_cast<float>(320 + 150 * std::cos(a)),
                             static_cast<float>(240 + 150 * std::sin(a))};
  }
  c.wires.isValid = true;
  return c;
}

// Mat takes rows before columns, so this is 640 wide and 480 high.
cv::Mat greyFrame() { return cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128)); }

// Pixels in a band that carry (nearly) the given colour.
int countColour(const cv::Mat& picture, cv::Rect band, cv::Vec3b colour) {
  // The band must lie inside the picture, because the loops do not clip it.
  int count = 0;
  for (int y = band.y; y < band.y + band.height; ++y) {
    for (int x = band.x; x < band.x + band.width; ++x) {
      const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
      // The uchar channels are promoted to int before subtracting, so negative differences survive
      // until abs. Yellow and orange differ by 90 in green, so the limit of 30 keeps them apart.
      if (std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) <
          30) {
        ++count;
      }
    }
  }
  return count;
}

// Middle of the segment between wires 0 and 1, halfway out.
cv::Point segmentMiddle() {
  // Gives (320, 120). A radius of 120 px lies between the outer triple ring at 95 and the inner
  // double ring at 140, clear of the ring lines.
  const double a = (-90.0) * CV_PI / 180.0;
  return {static_cast<int>(320 + 120 * std::cos(a)), static_cast<int>(240 + 120 * std::sin(a))};
}

TEST(CalibrationOverlay_Draw, FailedCalibrationShowsOnlyFailureTextAndBull) {
  DartboardCalibration c = roundBoard();
  // Only the doubles flag is cleared; the ellipse itself stays filled in, so the grey check at x =
  // 470 shows that the flag suppresses the drawing.
  c.ellipses.doublesValid = false;
  const cv::Mat frame = greyFrame();
  const cv::Mat picture = dartboard_visualization::drawCalibrationOverlay(frame, c, true);
  EXPECT_GT(countColour(picture, {20, 10, 300, 35}, {0, 0, 255}), 100);  // failure text
  EXPECT_EQ(picture.at<cv::Vec3b>(240, 330), cv::Vec3b(0, 0, 255));      // circle, radius 10
  // Indexed as (row, column): x = 470 is 320 + 150, the rightmost point of the outer double ring,
  // where no wire ends.
  EXPECT_EQ(picture.at<cv::Vec3b>(240, 470), kGrey);                     // no doubles ellipse
  EXPECT_EQ(countColour(frame, {0, 0, 640, 480}, kGrey), 640 * 480);     // input untouched
}

TEST(CalibrationOverlay_Draw, Segment20IsTintedOnlyWhenOrientationIsKnown) {
  DartboardCalibration c = roundBoard();
  const cv::Point middle = segmentMiddle();
  const cv::Mat unoriented = dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, false);
  // roundBoard never sets the orientation, so this relies on the default wedge20WireIndex meaning
  // unknown.
  EXPECT_EQ(unoriented.at<cv::Vec3b>(middle), kGrey);
  EXPECT_EQ(unoriented.at<cv::Vec3b>(240, 470), cv::Vec3b(255, 255, 0));  // doubles in cyan

  // Segment 20 then spans wires 0 and 1, which puts segmentMiddle() inside it.
  c.orientation.wedge20WireIndex = 0;
  const cv::Mat oriented = dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, false);
  const cv::Vec3b tinted = oriented.at<cv::Vec3b>(middle);
  // The blend gives about 166 in red, against 128 for untouched grey.
  EXPECT_GT(tinted[2], 160);  // 0.7 * 128 + 0.3 * 255
  // Blue falls to 0.7 * 128, about 90, so a tint that only raised red would fail here.
  EXPECT_LT(tinted[0], 100);
  // The "20" label sits beyond the wire ends above the board: red text there.
  EXPECT_GT(countColour(oriented, {300, 50, 40, 30}, {0, 0, 255}), 10);
}

struct OffsetCase {
  double x, y;
  int yellow, orange;  // whether the offset line shows in that colour
};

class CalibrationOverlay_OffsetLine : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(CalibrationOverlay_OffsetLine, ColourFollowsMagnitude) {
  DartboardCalibration c = roundBoard();
  c.ellipses.offsetX = GetParam().x;
  c.ellipses.offsetY = GetParam().y;
  // Magnitude is a separate field and has to be kept consistent with the x and y offsets by hand.
  c.ellipses.offsetMagnitude = std::hypot(GetParam().x, GetParam().y);
  const cv::Mat picture = dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, true);
  // The band ends at x = 159, before the outer double ring begins at x = 170, so ring pixels
  // cannot be counted as text.
  const cv::Rect line(20, 145, 140, 20);  // left of the board
  EXPECT_EQ(countColour(picture, line, {0, 255, 255}) > 20, GetParam().yellow != 0);
  EXPECT_EQ(countColour(picture, line, {0, 165, 255}) > 20, GetParam().orange != 0);
}

// The magnitudes are 5, 50 and about 60.8: neither colour, yellow, then orange. They place the
// change to orange above 50 and no higher than 60.8.
INSTANTIATE_TEST_SUITE_P(Magnitudes, CalibrationOverlay_OffsetLine,
                         ::testing::Values(OffsetCase{5, 0, 0, 0}, OffsetCase{30, 40, 1, 0},
                                           OffsetCase{60, -10, 0, 1}));

TEST(CalibrationOverlay_Draw, OffsetSideTextNamesTheCameraSide) {
  // Same magnitude, different side: the appended side text differs in length.
  auto orangeWidth = [](double x, double y) {
    DartboardCalibration c = roundBoard();
    c.ellipses.offsetX = x;
    c.ellipses.offsetY = y;
    c.ellipses.offsetMagnitude = std::hypot(x, y);
    const cv::Mat picture = dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, true);
    int right = 0;
    // Scans one-pixel columns and keeps the last one holding orange, which is the right end of the
    // text; the result stays 0 if none is found.
    for (int x0 = 20; x0 < 400; ++x0) {
      if (countColour(picture, {x0, 145, 1, 20}, {0, 165, 255}) > 0) right = x0;
    }
    return right;
  };
  // " (Camera LOW)" is shorter than " (Camera RIGHT)".
  EXPECT_LT(orangeWidth(0, -60), orangeWidth(-60, 0));
}

TEST(CalibrationOverlay_Draw, TextPanelOnlyWhenAsked) {
  const DartboardCalibration c = roundBoard();
  // The band ends at y = 44, well above the top of the board at y = 90.
  const cv::Rect title(20, 15, 300, 30);
  EXPECT_EQ(countColour(dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, false),
                        title, {0, 255, 0}),
            0);
  EXPECT_GT(countColour(dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, true),
                        title, {0, 255, 0}),
            100);
}

TEST(CalibrationOverlay_Draw, MissingWiresAreReported) {
  DartboardCalibration c = roundBoard();
  // The ellipses stay valid and the text panel is off, so the warning has to appear independently
  // of both.
  c.wires.isValid = false;
  const cv::Mat picture = dartboard_visualization::drawCalibrationOverlay(greyFrame(), c, false);
  EXPECT_GT(countColour(picture, {20, 440, 200, 25}, {0, 0, 255}), 50);  // "NO WIRE DATA"
}

TEST(CalibrationOverlay_Draw, EmptyFrameGivesEmptyPicture) {
  // The calibration is valid and the panel is requested, so only the empty frame can account for
  // the empty result.
  EXPECT_TRUE(
      dartboard_visualization::drawCalibrationOverlay(cv::Mat(), roundBoard(), true).empty());
}

}  // namespace
