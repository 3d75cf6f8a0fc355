// Renders what a simulated camera sees: the board on its wall through the camera's pinhole and
// lens, anti-aliased by drawing at a multiple of the frame size, with darts or a hand in front,
// the light on the scene and the sensor's fixed vignette, noise, colour and JPEG coding.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/camera_rig.h"
#include "sim/dart_model.h"

namespace board_renderer {

struct RenderOptions {
  int supersample = 3;                // drawing scale before the area reduction to the frame size
  std::string numberStyle =
      "plain";  // numbers: printed "plain", "bold" or "serif", or "wire" (standing along their sectors)
  bool logo = false;                  // print a maker's logo in the number ring below the 3
  double noiseSigma = 2.0;  // fixed sensor noise, grey levels (0 = none); same every frame
  double frameNoiseSigma =
      0.0;  // noise of each frame on its own (a webcam's temporal noise), grey levels (0 = none)
  double vignette = 0.22;   // brightness lost in the frame corners, fraction
  unsigned seed = 1;        // seed of the fixed sensor noise
  // What real rigs show; the defaults give the clean simulated board.
  std::string boardStyle = "standard";  // board make, a board_model::boardStyles() name
  std::string palette = "room";         // bed colours, a palettes() name
  std::string surround =
      "plain";  // ring around the board: "plain" (grey), "foam" (black foam), "none" (bare board)
  std::string backdrop =
      "brick";  // behind the board: "brick", "white" (painted wall), "cabinet" (wooden cabinet in a dark room)
  double exposure = 1.0;   // gain on the light reaching the sensor (above 1 blows out the creams)
  double blackLift = 0.0;  // stray light added everywhere, grey levels (turns blacks grey)
  double warmth =
      0.0;  // white balance from -1 (cool) to 1 (warm): red gain 1 + 0.2 w, blue gain 1 - 0.2 w
  double sideLight =
      0.0;  // brightness difference between the lit and the far edge of the frame, fraction
  double lightFromDeg =
      90.0;  // edge of the frame the light comes from, clockwise from the top, degrees
  double wireGlare =
      0.0;  // ring-light glare on the wires, 0 (none) to 1 (white where it is strongest)
  double shadow = 0.0;  // depth of the soft shadows across the frame, fraction of the light
  double blurPx = 0.0;  // lens softness, Gaussian sigma in pixels (0 = sharp)
  int jpegQuality = 0;  // JPEG quality each picture is coded at, 1-100 (0 = no coding)
};

// Names accepted by RenderOptions::numberStyle.
std::vector<std::string> numberStyles();

// Names accepted by RenderOptions::palette: "room" (the clean board), "orange" (orange reds,
// dark greens), "deep" (deep reds, saturated greens), "faded" (pale reds, dull greens).
std::vector<std::string> palettes();

// Names accepted by RenderOptions::surround and RenderOptions::backdrop.
std::vector<std::string> surrounds();
std::vector<std::string> backdrops();

// How far a recorded frame's picture has moved from where the camera stood at its first frame.
struct FrameMotion {
  cv::Point2d shiftPx{0.0, 0.0};  // displacement, pixels (right, down)
  double turnDeg = 0.0;           // turn about the frame centre, degrees (counter-clockwise)
};

// Holds one camera's drawn empty board so many frames can be made from it cheaply.
class BoardRenderer {
 public:
  // Throws std::invalid_argument for an unknown name in the options or supersample below 1.
  BoardRenderer(const camera_rig::CameraModel& camera, const RenderOptions& options);

  // The scene before the sensor, at the frame size: board, darts and extra pieces (a hand).
  cv::Mat renderScene(const std::vector<dart_model::Dart>& darts,
                      const std::vector<dart_model::Piece>& extraPieces = {}) const;

  // What the sensor records of a scene picture moved by motion, as frame number frame: with
  // the fixed vignette and noise, and that frame's own noise, BGR 8-bit.
  cv::Mat expose(const cv::Mat& scene, const FrameMotion& motion = {}, int frame = 0) const;

  // True when every frame carries noise of its own, so no two frames are alike.
  bool noisyFrames() const { return options_.frameNoiseSigma > 0.0; }

  // renderScene followed by expose without shake.
  cv::Mat render(const std::vector<dart_model::Dart>& darts = {}) const;

  const camera_rig::CameraModel& camera() const { return camera_; }

 private:
  camera_rig::CameraModel camera_;
  RenderOptions options_;
  cv::Mat emptySuper_;  // empty board and wall at supersample x frame size
  cv::Mat
      gain_;  // per-pixel light and colour factor (vignette, side light, shadows, exposure, white balance), CV_32FC3
  cv::Mat noise_;  // fixed sensor noise plus stray light, grey levels, CV_32FC3
};

// One picture of a camera's view: empty board, or with darts. BGR 8-bit, camera size.
cv::Mat renderBoard(const camera_rig::CameraModel& camera, const RenderOptions& options,
                    const std::vector<dart_model::Dart>& darts = {});

}  // namespace board_renderer
