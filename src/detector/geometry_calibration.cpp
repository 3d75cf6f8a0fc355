// Calibration driver: the stage order and the parameter values the stages are run with.
#include "detector/geometry_calibration.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "calibration/board_finder.h"
#include "calibration/bull_processing.h"
#include "calibration/color_processing.h"
#include "calibration/ellipse_processing.h"
#include "calibration/mask_processing.h"
#include "calibration/orientation_processing.h"
#include "calibration/perspective_processing.h"
#include "calibration/roi_processing.h"
#include "calibration/wire_candidates.h"
#include "calibration/wire_processing.h"
#include "common/debug_folder.h"
#include "common/logging.h"
#include "detector/orientation_override.h"
#include "visualization/calibration_overlay.h"
#include "visualization/combined_calibration.h"

namespace math {

cv::Point calculateFrameCenter(const cv::Mat& frame) { return {frame.cols / 2, frame.rows / 2}; }

}  // namespace math

namespace geometry_calibration {
namespace {

// Outer edge of the printed numbers over the outer double radius, on a standard board.
constexpr double kNumberRingScale = 1.33;

const std::string kSummaryPath =
    std::string(debug_folder::kRoot) + "/calibration_summary_all_cameras.jpg";

std::string cyan(int value) { return CYAN(std::to_string(value)); }

DartboardCalibration identifiedRecord(const cv::Mat& frame, int cameraIndex) {
  DartboardCalibration record;
  record.cameraIndex = cameraIndex;
  record.frameWidth = frame.cols;
  record.frameHeight = frame.rows;
  record.timestamp = std::time(nullptr);
  record.frameCenter = math::calculateFrameCenter(frame);
  return record;
}

cv::Point bullOf(const board_view::BoardView& board) {
  const cv::Point2d bull = board_view::project(board, {0.0, 0.0});
  return {cvRound(bull.x), cvRound(bull.y)};
}

// The region of interest: the found board out to its number ring, wherever it sits and however
// large it is; the fixed centred window only when no board was found.
roi_processing::ROIParams regionAround(const board_view::BoardView& board, const cv::Size& size) {
  if (!board.found) return {};
  const cv::Rect box =
      board_view::circleEllipse(board, board.rings.outerDouble * kNumberRingScale).boundingRect();
  roi_processing::ROIParams params;
  params.scale = 1.0f;
  params.center = (box.tl() + box.br()) / 2;
  params.widthFactor = static_cast<float>(box.width) / static_cast<float>(size.width);
  params.heightFactor = static_cast<float>(box.height) / static_cast<float>(size.height);
  return params;
}

void writeOverlayPicture(const cv::Mat& frame, const DartboardCalibration& record,
                         int cameraIndex) {
  const cv::Mat overlay = dartboard_visualization::drawCalibrationOverlay(frame, record, true);
  debug_folder::makeStageDirectory("geometry_calibration");
  debug_folder::writeStagePicture("geometry_calibration", "calibration_camera_", cameraIndex,
                                  overlay);
}

void writeSummaryPicture(int cameraCount) {
  LOG_DEBUG("Creating combined calibration visualization");
  const cv::Mat summary =
      debug::createCombinedCalibrationVisualization(cameraCount, debug_folder::kRoot);
  if (summary.empty()) return;
  const int status = std::system((std::string("mkdir -p ") + debug_folder::kRoot).c_str());
  (void)status;  // a failed write below is ignored just the same
  if (!debug_folder::writePictureFile(kSummaryPath, summary)) return;
  LOG_DEBUG(std::string("Saved combined calibration visualization: ") + kSummaryPath);
}

}  // namespace

std::vector<DartboardCalibration> calibrateMultipleCameras(
    const std::vector<cv::Mat>& frames, bool debug, int /*width*/, int /*height*/,
    std::vector<orientation_decision::Decision>* decisions,
    const Segment20Points& segment20Points) {
  LOG_DEBUG("DARTBOARD CALIBRATION STARTED");
  std::vector<DartboardCalibration> records;
  if (frames.empty()) {
    LOG_ERROR("No frames provided for calibration");
    return records;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    const int index = static_cast<int>(i);
    if (frames[i].empty()) {
      LOG_WARN("Empty frame from camera " + cyan(index + 1));
      continue;
    }
    orientation_decision::Decision decision;
    records.push_back(
        calibrateSingleCamera(frames[i], index, debug, &decision,
                              orientation_override::segment20PointFor(segment20Points, index)));
    if (decisions) decisions->push_back(decision);
    if (debug) writeOverlayPicture(frames[i], records.back(), index);
  }
  if (debug && !records.empty()) writeSummaryPicture(static_cast<int>(frames.size()));
  LOG_DEBUG("DARTBOARD CALIBRATION COMPLETED");
  return records;
}

DartboardCalibration calibrateSingleCamera(const cv::Mat& frame, int cameraIndex, bool debug,
                                           orientation_decision::Decision* decision,
                                           const std::optional<cv::Point2f>& segment20Point) {
  // 1. Announce the camera; an empty frame gives an all-default record.
  LOG_INFO("Calibrating camera " + cyan(cameraIndex + 1));
  if (frame.empty()) {
    LOG_ERROR("Empty frame from camera " + cyan(cameraIndex + 1));
    return DartboardCalibration{};
  }
  // 2. Identify the record and keep a working copy of the frame.
  DartboardCalibration record = identifiedRecord(frame, cameraIndex);
  const cv::Mat work = frame.clone();
  // 3. The board wherever it sits; region of interest, then the four-valued colour picture.
  const board_view::BoardView board = board_finder::findBoard(work, cameraIndex, debug, {});
  const cv::Mat region =
      roi_processing::processROI(work, debug, cameraIndex, regionAround(board, work.size()));
  const cv::Mat colors =
      color_processing::processColors(region, cameraIndex, debug, color_processing::ColorParams{});
  // 4. Bull and ring ellipses: the fitted board's, or else from the ring masks.
  if (board.found) {
    record.bullCenter = bullOf(board);
    record.ellipses = ellipse_processing::ellipsesFromBoard(board, record.bullCenter);
  } else {
    record.bullCenter =
        bull_processing::processBull(colors, record.frameCenter, cameraIndex, debug, {});
    const mask_processing::MaskBundle masks =
        mask_processing::processMask(colors, record.bullCenter, cameraIndex, debug, kMaskParams);
    record.ellipses = ellipse_processing::processEllipse(
        work, masks, record.bullCenter, record.frameCenter, cameraIndex, debug, {});
  }
  // 5. Wires (the fitted board's, or else found), perspective (debug pictures only), orientation.
  record.wires = board.found
                     ? wire_processing::wiresFromBoard(board, cameraIndex)
                     : wire_processing::processWires(work, colors, record, debug, kWireConfig);
  perspective_processing::processPerspective(work, record, debug, kBoardSpec);
  record.orientation =
      orientation_processing::processOrientation(work, colors, record, debug, kOrientationParams);
  // 6. Segment 20: the user's point, the board's numbers, the stage's rule or the default.
  const orientation_decision::Decision decided =
      orientation_decision::decideWedge20(work, record, segment20Point, debug);
  record.orientation.wedge20WireIndex = decided.wedge20WireIndex;
  if (decision) *decision = decided;
  return record;
}

}  // namespace geometry_calibration
