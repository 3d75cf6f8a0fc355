// Doubles ray trace and ring ellipse fitting on masks drawn in the test: edge searches along a
// ray, the width validation (including rings of perfectly even width), the point-count and
// area-ratio limits, the fallbacks, and the perspective offset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/ellipse_processing.h"
#include "stage_test_support.h"

namespace {

using ellipse_processing::EllipseParams;

// The tests draw 8-bit masks from chosen radii, so the expected edges, widths and diameters can be
// worked out by hand. The ray trace tests pass one mask through trace(), which gathers the results
// in a Trace; the ellipse tests fill a MaskBundle and pass it through fit() or straight to
// processEllipse. Tests that check messages create their LogCapture before the call and then
// search its text, because some branches show up in the log alone. The tests share constants and
// helpers but no changing state, so they can run in any order.
const cv::Size kCanvas(800, 600);
// From here the last pixel to the right is at radius 399 and the last one downward at 299. Helpers
// that write pixels by radius must stay within this, because at<> does not check bounds in release
// builds.
const cv::Point kCentre(400, 300);

cv::Mat clearMask() { return cv::Mat::zeros(kCanvas, CV_8UC1); }

// Pixels at a distance in [inner, outer] from centre and at a picture angle (degrees, clockwise
// from the right, -180..180) in [fromDeg, toDeg].
cv::Mat ringMask(const cv::Point& centre, double inner, double outer, double fromDeg = -180.0,
                 double toDeg = 180.0) {
  // The angle window does not wrap. A sector across the leftward direction, say 170 to -170, would
  // match no pixel, since no angle is both at least 170 and at most -170.
  cv::Mat mask = clearMask();
  for (int y = 0; y < mask.rows; ++y) {
    for (int x = 0; x < mask.cols; ++x) {
      const double d = std::hypot(x - centre.x, y - centre.y);
      // The y axis points down, so atan2 grows clockwise on screen. Pixels exactly to the left
      // give +180, which the default window includes.
      const double a = std::atan2(y - centre.y, x - centre.x) * 180.0 / CV_PI;
      if (d >= inner && d <= outer && a >= fromDeg && a <= toDeg)
        mask.at<unsigned char>(y, x) = 255;
    }
  }
  return mask;
}

// inner, outer and valid are indexed by ray number, so entry k belongs to the ray at k times the
// angle step. accepted is a compact list of outer edge points and cannot be indexed by ray once a
// ray has been dropped.
struct Trace {
  std::vector<cv::Point> accepted;
  std::vector<cv::Point> inner;
  std::vector<cv::Point> outer;
  std::vector<bool> valid;
};

// The default parameters send out 120 rays, 3 degrees apart, with ray 0 pointing right.
Trace trace(const cv::Mat& mask, const cv::Point& centre,
            const EllipseParams& params = EllipseParams()) {
  Trace t;
  t.accepted =
      ellipse_processing::performDoubleRayTrace(mask, centre, params, t.inner, t.outer, t.valid);
  return t;
}

int countTrue(const std::vector<bool>& flags) {
  int n = 0;
  for (bool f : flags) n += f;
  return n;
}

// The result is a plain copy, so a test can go on to change other limits, such as maxRayRadius or
// minBoundaryPoints, without affecting other tests.
EllipseParams withoutValidation() {
  EllipseParams params;
  params.minValidRays = 1000;  // never enough: every measured ray is passed on as it is
  return params;
}

// ---- Ray trace ---------------------------------------------------------------------------------

TEST(EllipseProcessing_DoubleRayTrace, CleanAnnulusIsMeasuredOnEveryRay) {
  stage_test::LogCapture log;
  const Trace t = trace(ringMask(kCentre, 200, 230), kCentre);
  // This has to be an ASSERT: the loop below indexes 120 entries and would read past the end of
  // shorter vectors.
  ASSERT_EQ(t.valid.size(), 120u);
  EXPECT_NE(log.text().find("Double ray trace completed. Found 120 valid rays"), std::string::npos);
  for (size_t k = 0; k < 120; ++k) {
    // Ray samples land on whole pixels, so an edge can lie about a pixel from the drawn radius;
    // 1.5 allows for that.
    EXPECT_NEAR(cv::norm(t.inner[k] - kCentre), 200.0, 1.5) << "ray " << k;
    EXPECT_NEAR(cv::norm(t.outer[k] - kCentre), 230.0, 1.5) << "ray " << k;
  }
  // All 120 rays are measured, but width validation may still drop some whose rounded widths
  // stray, so the accepted list only has a lower bound.
  EXPECT_GE(t.accepted.size(), 60u);
  for (const cv::Point& p : t.accepted) EXPECT_NEAR(cv::norm(p - kCentre), 230.0, 1.5);
}

// The centre is 39 pixels from the last column, so the ring's true outer edge at x = 960 is
// outside the picture. Ray 0 meets the ring at 760 + 20 = 780 and is still set at 799, which
// becomes the outer edge and keeps the ray valid.
TEST(EllipseProcessing_DoubleRayTrace, RayLeavingThePictureInsideTheRingEndsAtTheEdge) {
  const cv::Point centre(760, 300);
  const Trace t = trace(ringMask(centre, 20, 200), centre, withoutValidation());
  EXPECT_TRUE(t.valid[0]);
  EXPECT_EQ(t.inner[0], cv::Point(780, 300));
  EXPECT_EQ(t.outer[0], cv::Point(799, 300));
}

TEST(EllipseProcessing_DoubleRayTrace, PixelsInsideTheMinimumRadiusAreNeverSampled) {
  // The small disc is a decoy. Were its pixels sampled, ray 0 would take its inner edge at a
  // radius of 9 or less instead of 50.
  cv::Mat mask = ringMask(kCentre, 50, 70) | ringMask(kCentre, 0, 9);
  const Trace t = trace(mask, kCentre, withoutValidation());
  EXPECT_EQ(t.inner[0], cv::Point(450, 300));
  EXPECT_EQ(t.outer[0], cv::Point(470, 300));
}

// Set samples along ray 0 (straight right) at the given radii; no other ray meets them.
cv::Mat samplesOnRayZero(const std::vector<std::pair<int, int>>& runs) {
  cv::Mat mask = clearMask();
  for (const auto& [from, to] : runs) {
    for (int r = from; r <= to; ++r) mask.at<unsigned char>(kCentre.y, kCentre.x + r) = 255;
  }
  return mask;
}

// A ray is valid when it has both edges. An edge that was not found stays at the centre point,
// which -1 stands for here, so a ray can report an inner edge and still be invalid.
struct RayCase {
  const char* what;
  std::vector<std::pair<int, int>> runs;  // set radii, inclusive
  bool valid;
  int innerRadius;  // -1: none (centre)
  int outerRadius;  // -1: none (centre)
};

class EllipseProcessing_RayZero : public ::testing::TestWithParam<RayCase> {};

// Validation is switched off because a single measured ray could not supply width statistics. The
// accepted list therefore holds one point when ray 0 is valid and is empty otherwise.
TEST_P(EllipseProcessing_RayZero, EdgesFollowTheSamples) {
  const RayCase& c = GetParam();
  const Trace t = trace(samplesOnRayZero(c.runs), kCentre, withoutValidation());
  const auto at = [](int r) { return r < 0 ? kCentre : kCentre + cv::Point(r, 0); };
  EXPECT_EQ(t.valid[0], c.valid);
  EXPECT_EQ(t.inner[0], at(c.innerRadius));
  EXPECT_EQ(t.outer[0], at(c.outerRadius));
  EXPECT_EQ(t.accepted.size(), c.valid ? 1u : 0u);
}

// The first set sample is the inner edge, and a later set sample is needed for the outer one.
// Clear samples end the ring only once an outer edge exists: after 100 alone, the gap up to 150 is
// bridged. After 110, clear samples 111 to 114 are four and the ring goes on to 120; 111 to 115
// are five and it ends at 110.
INSTANTIATE_TEST_SUITE_P(
    Samples, EllipseProcessing_RayZero,
    ::testing::Values(
        RayCase{"nothing", {}, false, -1, -1},
        RayCase{"one sample thick", {{100, 100}}, false, 100, -1},
        RayCase{"one sample and a farther one", {{100, 100}, {150, 150}}, true, 100, 150},
        RayCase{"ring of width ten", {{100, 110}}, true, 100, 110},
        RayCase{"four clear samples do not end the ring", {{100, 110}, {115, 120}}, true, 100, 120},
        RayCase{"the fifth clear sample does", {{100, 110}, {116, 120}}, true, 100, 110},
        RayCase{"one sample at the picture edge", {{399, 399}}, false, 399, -1},
        RayCase{"ring running off the picture", {{390, 399}}, true, 390, 399}),
    [](const ::testing::TestParamInfo<RayCase>& info) {
      // GoogleTest requires unique names within a suite, so the texts in "what" must stay
      // distinct.
      return stage_test::testName(info.param.what);
    });

// The largest radius acts differently from the picture edge. A ring still set at the last pixel of
// the picture keeps that pixel as its outer edge, while one still set at maxRayRadius gets none,
// and the ray is invalid.
TEST(EllipseProcessing_DoubleRayTrace, RingCutByTheLargestRadiusHasNoOuterEdge) {
  EllipseParams params = withoutValidation();
  params.maxRayRadius = 105;
  const Trace t = trace(samplesOnRayZero({{100, 110}}), kCentre, params);
  EXPECT_FALSE(t.valid[0]);
  EXPECT_EQ(t.inner[0], cv::Point(500, 300));
  EXPECT_EQ(t.outer[0], kCentre);
}

TEST(EllipseProcessing_DoubleRayTrace, TooFewRaysArePassedOnUnvalidated) {
  // Rays 0, 3, ..., 54 degrees cross the sector: 19 valid rays, one short of the 20 needed.
  stage_test::LogCapture log;
  // The sector reaches half a step past its first and last rays, about 5 pixels at radius 200, so
  // pixel rounding cannot change the count of 19.
  const Trace t = trace(ringMask(kCentre, 200, 230, -1.5, 55.5), kCentre);
  EXPECT_NE(log.text().find("Insufficient ring width measurements, using all valid rays"),
            std::string::npos);
  EXPECT_EQ(t.accepted.size(), 19u);
  EXPECT_EQ(countTrue(t.valid), 19);
  // Ray 18 points at 54 degrees, inside the sector; ray 19 at 57 degrees is past its end at 55.5.
  EXPECT_TRUE(t.valid[18]);
  EXPECT_FALSE(t.valid[19]);
}

// Four rays (0, 90, 180, 270 degrees) crossing rings of exact widths drawn along the axes.
cv::Mat axisRings(const std::vector<int>& widths) {
  cv::Mat mask = clearMask();
  const cv::Point directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (size_t k = 0; k < widths.size(); ++k) {
    for (int r = 100; r <= 100 + widths[k]; ++r)
      mask.at<unsigned char>(kCentre + directions[k] * r) = 255;
  }
  return mask;
}

// Widths are listed in ray order, which matters because the baseline is updated from one ray to
// the next.
struct WidthCase {
  const char* what;
  std::vector<int> widths;
  std::vector<bool> accepted;
};

class EllipseProcessing_WidthValidation : public ::testing::TestWithParam<WidthCase> {};

// A 90 degree step gives four rays, and minValidRays of 4 is just met, so validation runs. It also
// rewrites t.valid: a ray that was measured but rejected ends up false there.
TEST_P(EllipseProcessing_WidthValidation, RaysAgreeWithMedianAndBaseline) {
  EllipseParams params;
  params.rayAngleStep = 90.0;
  params.minValidRays = 4;
  const Trace t = trace(axisRings(GetParam().widths), kCentre, params);
  EXPECT_EQ(t.valid, GetParam().accepted);
  EXPECT_EQ(t.accepted.size(), static_cast<size_t>(countTrue(GetParam().accepted)));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, EllipseProcessing_WidthValidation,
    ::testing::Values(
        // median 32, spread 6: z = 2.0 passes, but 12 px from the baseline does not.
        WidthCase{
            "jump from the baseline is rejected", {20, 32, 32, 32}, {false, true, true, true}},
        // median 32, spread 5: z = 2.0 and a deviation of exactly 10 both pass.
        WidthCase{"both limits are inclusive", {22, 32, 32, 32}, {true, true, true, true}},
        // after accepting 24 the baseline is 29.6, so 40 is 10.4 away although only 8 from 32.
        WidthCase{
            "the baseline moves with accepted rays", {24, 40, 32, 32}, {true, false, true, true}},
        // every width equal: spread 0; each ray sits exactly on the median and passes.
        WidthCase{"even widths all pass", {32, 32, 32, 32}, {true, true, true, true}},
        WidthCase{"a rejected ray leaves the baseline alone",
                  {32, 32, 32, 20},
                  {true, true, true, false}}),
    [](const ::testing::TestParamInfo<WidthCase>& info) {
      return stage_test::testName(info.param.what);
    });

// Same widths as the first case above, so the 20 is the one ray missing from the three validated.
TEST(EllipseProcessing_DoubleRayTrace, ReportsWidthStatisticsAndTheResult) {
  EllipseParams params;
  params.rayAngleStep = 90.0;
  params.minValidRays = 4;
  stage_test::LogCapture log;
  trace(axisRings({20, 32, 32, 32}), kCentre, params);
  const std::string text = log.text();
  EXPECT_NE(text.find("Starting double ray trace from (400,300)"), std::string::npos);
  EXPECT_NE(text.find("Global ring width stats - median: 32.000000, stdDev: 6.000000"),
            std::string::npos);
  EXPECT_NE(text.find("Rolling baseline validation result: 3 validated rays from 4 total rays"),
            std::string::npos);
}

// ---- Ellipse fitting ----------------------------------------------------------------------------

mask_processing::MaskBundle emptyBundle() { return mask_processing::MaskBundle(); }

// The rings are concentric and clear of each other. Fitted axes are full diameters, so a ring
// drawn to radius 230 should measure 460.
mask_processing::MaskBundle drawnBundle() {
  mask_processing::MaskBundle masks;
  masks.doublesMask = ringMask(kCentre, 200, 230);
  masks.triplesMask = ringMask(kCentre, 120, 135);
  masks.outerBullMask = ringMask(kCentre, 15, 25);
  masks.bullMask = ringMask(kCentre, 0, 8);
  return masks;
}

// Only the bull position, masks and parameters vary here; the camera index is 0 and the debug
// picture is off.
ellipse_processing::EllipseBoundaryData fit(const mask_processing::MaskBundle& masks,
                                            const cv::Point& bull = kCentre,
                                            const EllipseParams& params = EllipseParams()) {
  const cv::Mat frame(kCanvas, CV_8UC3, cv::Scalar(40, 40, 40));
  return ellipse_processing::processEllipse(frame, masks, bull, kCentre, 0, false, params);
}

// A RotatedRect may hold its longer axis as either width or height, depending on its angle, so the
// axes are compared by length.
double major(const cv::RotatedRect& e) { return std::max(e.size.width, e.size.height); }
double minor(const cv::RotatedRect& e) { return std::min(e.size.width, e.size.height); }

TEST(EllipseProcessing_ProcessEllipse, EmptyMasksLeaveEverythingUnset) {
  stage_test::LogCapture log;
  const auto result = fit(emptyBundle());
  const std::string text = log.text();
  EXPECT_NE(text.find("Ellipse processing camera 0 starting..."), std::string::npos);
  // The search is case sensitive: the starting message has a lower-case "processing" and does not
  // match, so a hit would mean that work on some ring had begun.
  EXPECT_EQ(text.find("Processing"), std::string::npos);
  EXPECT_FALSE(result.doublesValid || result.triplesValid || result.bullsValid || result.isValid);
  EXPECT_EQ(result.outerDouble.size.area(), 0.0f);
  EXPECT_EQ(result.offsetX, 0.0);
  EXPECT_EQ(result.offsetMagnitude, 0.0);
}

TEST(EllipseProcessing_ProcessEllipse, DrawnBoardGivesEveryRing) {
  const auto result = fit(drawnBundle());
  ASSERT_TRUE(result.isValid);
  EXPECT_LE(cv::norm(cv::Point2d(result.outerDouble.center) - cv::Point2d(kCentre)), 0.6);
  EXPECT_NEAR(major(result.outerDouble), 460.0, 3.0);
  EXPECT_NEAR(minor(result.outerDouble), 460.0, 3.0);
  EXPECT_NEAR(major(result.innerDouble), 400.0, 3.0);
  EXPECT_GE(result.outerDoublePointCount, 50);
  EXPECT_GE(result.innerDoublePointCount, result.outerDoublePointCount);
  EXPECT_NEAR(major(result.outerTriple), 270.0, 3.0);
  EXPECT_NEAR(major(result.innerTriple), 240.0, 3.0);
  EXPECT_NEAR(major(result.outerBull), 50.0, 3.0);
  EXPECT_NEAR(major(result.bullseye), 16.0, 3.0);
  // Exact zero can be expected although the fitted centre may be a fraction of a pixel off,
  // because the centre is rounded to whole pixels before the bull is subtracted.
  EXPECT_EQ(result.offsetX, 0.0);
  EXPECT_EQ(result.offsetY, 0.0);
}

// 37 x 27 = 999 set pixels are counted and reported, but the ray trace does not start, so its
// opening message must be missing.
TEST(EllipseProcessing_ProcessEllipse, SmallDoublesMaskIsNotTraced) {
  cv::Mat doubles = clearMask();
  doubles(cv::Rect(100, 100, 37, 27)).setTo(255);  // 999 pixels
  mask_processing::MaskBundle masks;
  masks.doublesMask = doubles;
  stage_test::LogCapture log;
  const auto result = fit(masks);
  const std::string text = log.text();
  EXPECT_NE(text.find("Doubles mask has 999 white pixels"), std::string::npos);
  EXPECT_EQ(text.find("Starting double ray trace"), std::string::npos);
  EXPECT_FALSE(result.doublesValid);
}

// With 3 degree rays starting at 0, the sector end sets the number of points: up to 148.5 the last
// ray is 147, giving 147 / 3 + 1 = 50; up to 145.5 it is 144, giving 49; up to 10.5 it is 9,
// giving 4.
struct PointCountCase {
  const char* what;
  double toDeg;  // the sector starts at -1.5 degrees
  int minBoundaryPoints;
  bool doublesValid;
  const char* message;
};

class EllipseProcessing_DoublesPointCount : public ::testing::TestWithParam<PointCountCase> {};

// Validation is off so that every measured ray supplies a boundary point and the count depends on
// the sector alone. Lowering minBoundaryPoints to 4 lets the four-point case past the count check
// and on to the fit itself.
TEST_P(EllipseProcessing_DoublesPointCount, DecidesTheFit) {
  EllipseParams params = withoutValidation();
  params.minBoundaryPoints = GetParam().minBoundaryPoints;
  mask_processing::MaskBundle masks;
  masks.doublesMask = ringMask(kCentre, 200, 230, -1.5, GetParam().toDeg);
  stage_test::LogCapture log;
  const auto result = fit(masks, kCentre, params);
  EXPECT_EQ(result.doublesValid, GetParam().doublesValid);
  EXPECT_NE(log.text().find(GetParam().message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, EllipseProcessing_DoublesPointCount,
    ::testing::Values(
        PointCountCase{"fifty points fit", 148.5, 50, true,
                       "SUCCESS - Fitted outer double ellipse from 50 boundary points"},
        PointCountCase{"forty nine do not", 145.5, 50, false,
                       "Not enough boundary points for doubles: 49"},
        // Below five points OpenCV refuses the fit; the failure is caught and reported.
        PointCountCase{"four points cannot be fitted", 10.5, 4, false,
                       "Double ellipse fitting failed: "}),
    [](const ::testing::TestParamInfo<PointCountCase>& info) {
      return stage_test::testName(info.param.what);
    });

// A filled disc has one contour, so the outer ellipse is fitted but nothing is left for the inner
// one. The trebles need both, and their failure clears the overall isValid while doubles and bulls
// keep their own flags.
TEST(EllipseProcessing_ProcessEllipse, FilledTreblesMaskHasNoInnerEdge) {
  mask_processing::MaskBundle masks = drawnBundle();
  masks.triplesMask = ringMask(kCentre, 0, 135);
  stage_test::LogCapture log;
  const auto result = fit(masks);
  EXPECT_NE(log.text().find("FAILED - No suitable inner contour found, all contours too similar"),
            std::string::npos);
  EXPECT_GT(result.outerTriple.size.area(), 0.0f);
  EXPECT_FALSE(result.triplesValid);
  EXPECT_TRUE(result.doublesValid);
  EXPECT_TRUE(result.bullsValid);
  EXPECT_FALSE(result.isValid);
}

// A filled rectangle of w x h pixels without its top-left and bottom-right corner pixels: six
// contour points and a contour area of (w - 1)(h - 1) - 1.
void cutRectangle(cv::Mat& mask, int x, int y, int w, int h) {
  mask(cv::Rect(x, y, w, h)).setTo(255);
  mask.at<unsigned char>(y, x) = 0;
  mask.at<unsigned char>(y + h - 1, x + w - 1) = 0;
}

// Contours are numbered from the largest area down, and the inner ring is chosen by area ratio,
// not by nesting: these shapes lie side by side. A ratio of exactly 0.90 is refused, so the search
// moves on to contour 2.
TEST(EllipseProcessing_ProcessEllipse, InnerTrebleNeedsLessThanNinetyPercentOfTheLargestArea) {
  cv::Mat triples = clearMask();
  cutRectangle(triples, 100, 100, 20, 40);  // area 740
  cutRectangle(triples, 200, 100, 24, 30);  // area 666 = 0.90 x 740: too similar
  cutRectangle(triples, 300, 100, 22, 31);  // area 629 = 0.85 x 740: taken
  mask_processing::MaskBundle masks;
  masks.triplesMask = triples;
  stage_test::LogCapture log;
  const auto result = fit(masks);
  const std::string text = log.text();
  EXPECT_NE(text.find("Contour 0 area: 740.000000"), std::string::npos);
  EXPECT_NE(text.find("Checking contour 1 - area ratio: 0.900000"), std::string::npos);
  EXPECT_NE(text.find("SUCCESS - Fitted inner triple ellipse from contour 2 (area: 629.000000)"),
            std::string::npos);
  EXPECT_TRUE(result.triplesValid);
  // The third rectangle covers columns 300 to 321, so a centre near 310.5 shows that its contour
  // was the one fitted.
  EXPECT_NEAR(result.innerTriple.center.x, 310.5, 1.0);
}

// Unlike the trebles, the bulls need just one of their two ellipses. The overall result still
// fails because doubles and trebles are missing.
TEST(EllipseProcessing_ProcessEllipse, BullseyeAloneMakesTheBullsValid) {
  mask_processing::MaskBundle masks;
  masks.bullMask = ringMask(kCentre, 0, 8);
  const auto result = fit(masks);
  EXPECT_TRUE(result.bullsValid);
  EXPECT_EQ(result.outerBull.size.area(), 0.0f);
  EXPECT_FALSE(result.isValid);
}

// The offset is ring centre minus bull: (412 - 400, 302 - 300) = (12, 2). Its length is sqrt(148)
// = 12.1655 and its angle atan2(2, 12) = 9.4623 degrees, clockwise on screen because y points
// down.
TEST(EllipseProcessing_ProcessEllipse, OffsetIsFromTheBullToTheRoundedRingCentre) {
  mask_processing::MaskBundle masks;
  masks.doublesMask = ringMask(cv::Point(412, 302), 200, 230);
  stage_test::LogCapture log;
  const auto result = fit(masks, kCentre);
  ASSERT_TRUE(result.doublesValid);
  EXPECT_EQ(result.offsetX, 12.0);
  EXPECT_EQ(result.offsetY, 2.0);
  EXPECT_NEAR(result.offsetMagnitude, 12.1655, 1e-4);
  EXPECT_NEAR(result.offsetAngle, 9.4623, 1e-4);
  EXPECT_NE(log.text().find("Perspective offset - X=12.000000, Y=2.000000, magnitude=12.16552"),
            std::string::npos);
}

TEST(EllipseProcessing_ProcessEllipse, OffsetsStayZeroWithoutDoubles) {
  mask_processing::MaskBundle masks = drawnBundle();
  masks.doublesMask = cv::Mat();
  // The bull is 20 and 10 pixels away from the drawn centre, so zeros here show that the offset
  // was not worked out from the trebles instead.
  const auto result = fit(masks, cv::Point(380, 290));
  EXPECT_FALSE(result.doublesValid);
  EXPECT_TRUE(result.triplesValid);
  EXPECT_EQ(result.offsetX, 0.0);
  EXPECT_EQ(result.offsetAngle, 0.0);
}

TEST(EllipseProcessing_ProcessEllipse, DebugPictureOnlyWithTheFlag) {
  stage_test::ScratchDirectory scratch;
  const cv::Mat frame(kCanvas, CV_8UC3, cv::Scalar(40, 40, 40));
  // The run without the flag must come first: a folder left by the other run would make the check
  // below fail. The scratch directory is created before both because the debug path is relative.
  // Camera index 2 reappears in the file name.
  ellipse_processing::processEllipse(frame, drawnBundle(), kCentre, kCentre, 2, false,
                                     EllipseParams());
  EXPECT_FALSE(stage_test::fileExists("debug_frames"));
  ellipse_processing::processEllipse(frame, drawnBundle(), kCentre, kCentre, 2, true,
                                     EllipseParams());
  EXPECT_TRUE(stage_test::fileExists("debug_frames/ellipse_processing/ellipse_result_2.jpg"));
}

}  // namespace
