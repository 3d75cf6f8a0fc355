// Debug pictures of the wire, orientation and perspective stages: written under
// "debug_frames/<stage>/" with the camera index in the name only when asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/orientation_processing.h"
#include "calibration/perspective_processing.h"
#include "calibration/wire_processing.h"
#include "detector/geometry_calibration.h"
#include "drawn_board.h"
#include "stage_test_support.h"

namespace {

using geometry_calibration::kOrientationParams;
using geometry_calibration::kWireConfig;
const perspective_processing::DartboardSpec kSpec{6.35f, 15.9f, 99.0f, 107.0f, 162.0f, 170.0f, 800};

// Runs the three stages on a drawn board seen by camera 2.
void runStages(bool debug) {
  drawn_board::DrawnBoard b = drawn_board::drawBoard(drawn_board::BoardLayout());
  // Set before any stage runs, since all three stages are handed this calibration; the 2 is the
  // number that ends the file names in kPictures.
  b.calibration.cameraIndex = 2;
  // The wires are stored in the calibration before the next two stages run, because that structure
  // is how the wires can reach them.
  b.calibration.wires =
      wire_processing::processWires(b.frame, b.colorFrame, b.calibration, debug, kWireConfig);
  perspective_processing::processPerspective(b.frame, b.calibration, debug, kSpec);
  orientation_processing::processOrientation(b.frame, b.colorFrame, b.calibration, debug,
                                             kOrientationParams);
}

// Relative paths ending in the camera index set in runStages: change one and the other must
// follow.
const std::vector<std::string> kPictures = {
    "debug_frames/wire_processing/ensemble_average_result_2.jpg",
    "debug_frames/wire_processing/wire_result_2.jpg",
    "debug_frames/wire_processing/wire_edges_2.jpg",
    "debug_frames/perspective_processing/rectified_2.jpg",
    "debug_frames/perspective_processing/intersections_2.jpg",
    "debug_frames/orientation_processing/number_region_2.jpg",
    "debug_frames/orientation_processing/bright_region_2.jpg",
    "debug_frames/orientation_processing/binary_text_2.jpg",
    "debug_frames/orientation_processing/clip_wires_2.jpg",
    "debug_frames/orientation_processing/orientation_result_2.jpg"};

TEST(CalibrationDebugPictures_Written, DebugWritesEveryStagePicture) {
  // Declared before the run so that it is in place both when the stages write their relative paths
  // and when the checks look them up.
  stage_test::ScratchDirectory scratch;
  runStages(true);
  for (const std::string& picture : kPictures) {
    // EXPECT lets the loop go on after a failure, so one run names each missing picture.
    EXPECT_TRUE(stage_test::fileExists(picture)) << picture;
  }
  // The ensemble runs its finders without their own pictures.
  EXPECT_FALSE(stage_test::fileExists("debug_frames/wire_processing/hough_lines_result_2.jpg"));
  EXPECT_FALSE(stage_test::fileExists("debug_frames/wire_processing/all_contours_2.jpg"));
}

TEST(CalibrationDebugPictures_Written, FindersWriteTheirOwnPicturesWhenAskedDirectly) {
  stage_test::ScratchDirectory scratch;
  drawn_board::DrawnBoard b = drawn_board::drawBoard(drawn_board::BoardLayout());
  // Camera 1 here, not the 2 of runStages, so the names below end in _1.
  b.calibration.cameraIndex = 1;
  // The finders are called without processWires in between, with their debug flag set. The names
  // below are checked as one set, whichever finder wrote each.
  wire_processing::findWiresByHoughLines(b.frame, b.colorFrame, b.calibration, true, kWireConfig);
  wire_processing::findWiresByColorTransitions(b.frame, b.colorFrame, b.calibration, true);
  for (const char* name : {"hough_lines_result_1.jpg", "hough_edges_1.jpg", "all_contours_1.jpg",
                           "wire_processing_result_1.jpg", "wire_process_frame_result_1.jpg"}) {
    EXPECT_TRUE(stage_test::fileExists(std::string("debug_frames/wire_processing/") + name))
        << name;
  }
}

TEST(CalibrationDebugPictures_Written, WithoutDebugNothingIsWritten) {
  stage_test::ScratchDirectory scratch;
  runStages(false);
  // Looks for the top folder instead of single pictures, so a file under any name, or even an
  // empty stage folder, would fail the test.
  EXPECT_FALSE(stage_test::fileExists("debug_frames"));
}

}  // namespace
