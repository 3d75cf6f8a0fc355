// Region of interest: elliptical window mask copied through onto a black picture.
#include "calibration/roi_processing.h"

#include <opencv2/imgproc.hpp>

#include "common/debug_folder.h"

namespace roi_processing {

namespace {

cv::Point windowCenter(const cv::Mat& frame, const ROIParams& params) {
  if (params.center.x < 0) return cv::Point(frame.cols / 2, frame.rows / 2);
  return params.center;
}

// Full window length along one axis; the float arithmetic and both truncations are deliberate
// so the window is reproducible to the pixel.
int windowLength(int frameLength, float scale, float axisFactor, float sizeMultiplier) {
  const int length = static_cast<int>(static_cast<float>(frameLength) * scale * axisFactor);
  return static_cast<int>(static_cast<float>(length) * sizeMultiplier);
}

cv::Mat windowMask(const cv::Mat& frame, const ROIParams& params) {
  const int width =
      windowLength(frame.cols, params.scale, params.widthFactor, params.sizeMultiplier);
  const int height =
      windowLength(frame.rows, params.scale, params.heightFactor, params.sizeMultiplier);
  cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8UC1);
  cv::ellipse(mask, windowCenter(frame, params), cv::Size(width / 2, height / 2), 0, 0, 360,
              cv::Scalar(255), -1, cv::LINE_8, 0);
  return mask;
}

void writeDebugPicture(const cv::Mat& result, int cameraIndex) {
  debug_folder::makeStageDirectory("roi_processing");
  debug_folder::writeStagePicture("roi_processing", "roi_frame_", cameraIndex, result);
}

}  // namespace

cv::Mat processROI(const cv::Mat& frame, bool debug, int cameraIndex, const ROIParams& params) {
  // 1. Window mask from the frame size alone.
  const cv::Mat mask = windowMask(frame, params);
  // 2. Copy through the mask; a freshly allocated target is zeroed, so outside stays black.
  cv::Mat result;
  frame.copyTo(result, mask);
  // 3. Debug picture.
  if (debug) writeDebugPicture(result, cameraIndex);
  return result;
}

}  // namespace roi_processing
