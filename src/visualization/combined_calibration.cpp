// Assembles the stage pictures that calibration wrote in debug mode into one grid.
#include "visualization/combined_calibration.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/logging.h"

namespace debug {
namespace {

// Builds one large grid picture from stage images that already lie on disk. Camera 0's picture of
// the first stage is read first and sets the cell size for the whole grid; without it a small
// black picture is returned. The canvas is then sized for all cameras and stages, the headings are
// drawn, and fillCell loads each picture into its cell or paints a grey placeholder. The row table
// supplies both the titles and the file names.
struct StageRow {
  const char* title;
  const char* prefix;
};

// A file name is the prefix, the camera number from 0 and ".jpg", as in
// "roi_processing/roi_frame_0.jpg".
const StageRow kRows[] = {
    {"1. ROI Processing", "roi_processing/roi_frame_"},
    {"2. Color Processing", "color_processing/red_green_frame_"},
    {"3. Bull Processing", "bull_processing/bull_detection_"},
    {"4. Mask Processing", "mask_processing/mask_grid_"},
    {"6. Ellipse Processing", "ellipse_processing/ellipse_result_"},
    {"7. Wire Processing", "wire_processing/ensemble_average_result_"},
    {"8. Orientation Processing", "orientation_processing/orientation_result_"},
    {"9. Final Calibration", "geometry_calibration/calibration_camera_"},
};
// Must equal the number of entries in kRows, since it sizes the canvas and bounds the loop over
// the table.
const int kRowCount = 8;
const int kHeaderHeight = 40;
const int kGap = 10;
const cv::Scalar kWhite(255, 255, 255);

void putText(cv::Mat& canvas, const std::string& text, cv::Point origin, double scale,
             const cv::Scalar& colour, int thickness) {
  cv::putText(canvas, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_8);
}

void fillCell(cv::Mat& canvas, const cv::Rect& cell, const std::string& path) {
  cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  // imread reports a missing or unreadable file as an empty picture, so one absent stage costs one
  // grey cell and a warning, not the whole grid.
  if (picture.empty()) {
    cv::rectangle(canvas, cell, cv::Scalar(100, 100, 100), cv::FILLED);
    putText(canvas, "Missing Image", {cell.x + 20, cell.y + cell.height / 2}, 0.6, kWhite, 1);
    LOG_WARN("Missing image: " + path);
    return;
  }
  // Stretches to the cell without keeping the aspect ratio; copyTo below needs the sizes to match.
  if (picture.size() != cell.size()) {
    cv::resize(picture, picture, cell.size(), 0, 0, cv::INTER_LINEAR);
  }
  // Taking a sub-picture that reaches past the canvas throws, so a cell is copied when it lies
  // wholly inside.
  if ((cell & cv::Rect(0, 0, canvas.cols, canvas.rows)) == cell) picture.copyTo(canvas(cell));
}

}  // namespace

cv::Mat createCombinedCalibrationVisualization(int cameraCount, const std::string& baseDir) {
  const cv::Mat reference = cv::imread(baseDir + "/" + kRows[0].prefix + "0.jpg", cv::IMREAD_COLOR);
  if (reference.empty()) {
    LOG_ERROR("Could not load debug images for combined visualization");
    return cv::Mat::zeros(480, 640, CV_8UC3);
  }
  const int w = reference.cols;
  const int h = reference.rows;
  // For three cameras at 1280x720 this is 3880 wide and 6210 high; the last cell ends at 3870 and
  // 6200, leaving a 10 pixel margin.
  cv::Mat canvas((h + kHeaderHeight + kGap) * kRowCount + 50, (w + kGap) * cameraCount + kGap,
                 CV_8UC3, cv::Scalar(50, 50, 50));
  putText(canvas, "Veltrax Calibration Pipeline - All Cameras", {20, 30}, 1.0, kWhite, 2);
  for (int c = 0; c < cameraCount; ++c) {
    const int x = (w + kGap) * c + kGap;
    putText(canvas, "Camera " + std::to_string(c), {x + w / 2 - 50, 60}, 0.8, kWhite, 2);
  }
  for (int j = 0; j < kRowCount; ++j) {
    // The first 50 is the strip for the main heading. The second is kHeaderHeight + kGap, the row
    // pitch used for the canvas height, so these must change together.
    const int y = 50 + (h + 50) * j;
    putText(canvas, kRows[j].title, {20, y + 35}, 0.7, cv::Scalar(0, 255, 255), 2);
    for (int c = 0; c < cameraCount; ++c) {
      const cv::Rect cell((w + kGap) * c + kGap, y + kHeaderHeight, w, h);
      fillCell(canvas, cell, baseDir + "/" + kRows[j].prefix + std::to_string(c) + ".jpg");
    }
  }
  return canvas;
}

}  // namespace debug
