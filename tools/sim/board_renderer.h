// Renders what a simulated camera sees: the board on its wall through a pinhole camera,
// anti-aliased by drawing at a multiple of the frame size, with darts or a hand in front and
// the sensor's fixed vignette and noise.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/camera_rig.h"
#include "sim/dart_model.h"

namespace board_renderer {

struct RenderOptions {
  int supersample = 3;              // drawing scale before the area reduction to the frame size
  std::string numberStyle = "plain";  // printed numbers: "plain", "bold" or "serif"
  bool logo = false;                // print a maker's logo in the number ring below the 3
  double noiseSigma = 2.0;          // fixed sensor noise, grey levels (0 = none); same every frame
  double vignette = 0.22;           // brightness lost in the frame corners, fraction
  unsigned seed = 1;                // seed of the fixed sensor noise
};

// Names accepted by RenderOptions::numberStyle.
std::vector<std::string> numberStyles();

// Holds one camera's drawn empty board so many frames can be made from it cheaply.
class BoardRenderer {
 public:
  // Throws std::invalid_argument for an unknown number style or supersample below 1.
  BoardRenderer(const camera_rig::CameraModel& camera, const RenderOptions& options);

  // The scene before the sensor, at the frame size: board, darts and extra pieces (a hand).
  cv::Mat renderScene(const std::vector<dart_model::Dart>& darts,
                      const std::vector<dart_model::Piece>& extraPieces = {}) const;

  // What the sensor records of a scene picture moved by shakePx pixels: with the fixed
  // vignette and the fixed noise, BGR 8-bit.
  cv::Mat expose(const cv::Mat& scene, const cv::Point2d& shakePx = {0.0, 0.0}) const;

  // renderScene followed by expose without shake.
  cv::Mat render(const std::vector<dart_model::Dart>& darts = {}) const;

  const camera_rig::CameraModel& camera() const { return camera_; }

 private:
  camera_rig::CameraModel camera_;
  RenderOptions options_;
  cv::Mat emptySuper_;  // empty board and wall at supersample x frame size
  cv::Mat gain_;        // per-pixel vignette factor, CV_32FC3
  cv::Mat noise_;       // fixed sensor noise, CV_32FC3
};

// One picture of a camera's view: empty board, or with darts. BGR 8-bit, camera size.
cv::Mat renderBoard(const camera_rig::CameraModel& camera, const RenderOptions& options,
                    const std::vector<dart_model::Dart>& darts = {});

}  // namespace board_renderer
