// The built-in geometry detector: calibrates every camera from averaged frames at start-up, then
// runs motion, board state and scoring on each frame set and reports scored darts.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "calibration/dartboard_calibration.h"
#include "common/detector_interface.h"
#include "detector/event_publisher.h"
#include "service/streamer.h"

class GeometryDetector : public DetectorInterface {
 public:
  GeometryDetector(bool debug, int width, int height, int fps);
  ~GeometryDetector() override = default;

  // Starts the raw stream on port 8081, averages 30 capture passes per camera, calibrates each
  // camera and writes the calibration cache. True when at least one camera has a record.
  bool initialize(std::vector<cv::VideoCapture>& cameras) override;
  bool isInitialized() const override;
  // Shows the frame set on the raw stream and, once calibrated, runs the runtime stages on it.
  DetectorResult process(const std::vector<cv::Mat>& frames) override;

  // One record per camera position, for inspection (a camera without a board view has a record
  // whose validity flags are false).
  const std::vector<DartboardCalibration>& cameraCalibrations() const { return calibrations; }

 private:
  bool initialized = false;                        // returned by isInitialized()
  bool calibrated = false;                         // records and reference frames are present
  bool debug;                                      // debug mode, handed to every stage
  int width;                                       // requested capture width, px
  int height;                                      // requested capture height, px
  int fps;                                         // requested capture rate, frames per second
  std::vector<DartboardCalibration> calibrations;  // one per camera position, in camera order
  std::vector<cv::Mat> backgroundFrames;           // averaged empty-board frames, camera order
  std::vector<cv::Size> refusedSizes;              // per camera, the frame size being left out
  EventPublisher events;                           // what happens, for the "/events" stream
  std::unique_ptr<streamer> rawStreamer;           // MJPEG stream of the raw frame sets, 8081
  // Declared last so it is destroyed first: its network thread stops before the data goes.

  void pushRawMosaic(const std::vector<cv::Mat>& frames);
  // The frame set with every frame whose size or type differs from its camera's reference
  // left out (empty), or an empty set when none is left; logs when a camera's frames stop or
  // start fitting.
  std::vector<cv::Mat> framesOfCalibratedSize(const std::vector<cv::Mat>& frames);
  bool fail(const char* message);
};
