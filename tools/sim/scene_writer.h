// Synthetic scenes of one to three cameras: a seeded series of throws and takeouts played out as
// synchronised video files, empty-board stills and a truth.json with the ground truth.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/dart_model.h"
#include "sim/scene_options.h"

namespace scene_writer {

struct SceneOptions {
  std::string outDir;               // directory for cam0.mp4 .. cam2.mp4, stills and truth.json
  int cameras = 3;                  // cameras 0 .. cameras-1 of the preset are written (1 to 3);
                                    // each camera's files are the same whatever the count
  int rounds = 1;                   // rounds of three darts, each ended by a takeout
  int width = 1280;                 // frame width, pixels (even)
  int height = 720;                 // frame height, pixels (even)
  int fps = 15;                     // frames per second of the videos
  unsigned seed = 1;                // seed of the dart targets and the sensor noise
  int rotationDeg = 0;              // board turned clockwise, degrees (multiple of 18)
  double rollDeg = 0.0;             // cameras turned about their optical axes, degrees
  std::string preset = "standard";  // camera placement preset
  double emptySeconds = 4.0;        // still empty board after the synchronised start, seconds
  int stillFrames = 160;            // still frames after every dart and every takeout
  board_renderer::RenderOptions render;  // number style, logo, noise; seed is taken from above
  std::vector<LightChange> light;        // changes of light, none by default
  Knock knock;                           // a camera knocked at the first takeout, none by default
  Drift drift;                           // every camera's slow drift, none by default
  std::string dartStyle = "plain";       // look of the darts, a dart_model::dartStyles() name
};

// The light of one frame relative to the light at calibration.
struct LightState {
  double room = 0.0;       // change over the whole picture, fraction
  double lampLeft = 0.0;   // light of a lamp left of the board, as a fraction of the room's
                           // light at the board's edge nearest to it (less farther away):
                           // positive when switched on since calibration, negative when off
  double lampRight = 0.0;  // the same for a lamp right of the board
  std::array<double, 3> exposure{0.0, 0.0, 0.0};  // change of each camera's exposure, fraction
  bool operator==(const LightState& other) const;
  bool operator!=(const LightState& other) const { return !(*this == other); }
};

// What happens in one frame of the shared timeline (after each camera's lead-in).
struct FrameSpec {
  int boardState = 0;                 // index of the darts on the board (see Timeline)
  cv::Point2d shakePx{0.0, 0.0};      // whole-picture displacement, pixels
  double handProgress = -1.0;         // takeout progress 0..1 of the hand, -1 without hand
  cv::Point2d grabPointMm{0.0, 0.0};  // where the hand reaches during a takeout, board mm
  LightState light;                   // light of this frame
  std::array<board_renderer::FrameMotion, kPresetCameras>
      drift{};  // how far each camera has drifted from where it stood at the first frame
};

// One entry of the throw list: a dart, or a takeout ("END").
struct ThrowEvent {
  bool takeout = false;   // true for a takeout
  dart_model::Dart dart;  // the dart (unused for a takeout)
  std::string score;      // score text, "END" for a takeout
  int frame = 0;          // timeline frame of the impact, or of the pull for a takeout
  int settledFrame = 0;   // first timeline frame of the still period that follows
};

// A light change placed on the timeline.
struct PlacedLightChange {
  LightChange change;
  int startFrame = 0;  // first timeline frame with (part of) the change
  int frames = 1;      // frames over which it builds up
};

struct Timeline {
  std::vector<std::vector<dart_model::Dart>> boardStates;  // darts on the board per state
  std::vector<FrameSpec> frames;                           // shared timeline
  std::vector<ThrowEvent> events;                          // throws and takeouts in order
  std::vector<PlacedLightChange> light;                    // light changes as placed
};

// Seeded dart targets: a mix of singles, doubles, trebles, outer bull, bull and misses just
// outside the double ring, each at least 1.5 mm from every wire and ring boundary.
std::vector<dart_model::Dart> chooseDarts(int count, unsigned seed, double rotationDeg);

// The frames and events of a scene for these options. Throws std::invalid_argument when a
// light change cannot be placed (unknown moment, or before the runtime has calibrated).
Timeline buildTimeline(const SceneOptions& options);

// Per-pixel brightness factor of a camera's picture for a frame's light, CV_32FC3; empty when
// the light is as at calibration. lampMaps are the camera's lamp falloffs (see lampFalloff).
cv::Mat lightGain(const LightState& light, int cameraIndex, const std::array<cv::Mat, 2>& lampMaps);

// How the light of a lamp left (side -1) or right (+1) of the board falls on the wall seen by
// the camera: 1 at the board's edge nearest the lamp, less farther away. CV_32FC1, frame size.
cv::Mat lampFalloff(const camera_rig::CameraModel& camera, int side);

// Renders the frames of a timeline for one camera; each distinct picture is drawn once, and
// still frames under one light reuse it.
class FrameSource {
 public:
  FrameSource(const board_renderer::BoardRenderer& renderer, const Timeline& timeline,
              int cameraIndex);
  // The picture the camera records in that frame, BGR 8-bit.
  cv::Mat frame(const FrameSpec& spec);

 private:
  cv::Mat expose(const cv::Mat& scene, const board_renderer::FrameMotion& motion,
                 int number) const;
  const cv::Mat& sceneOf(int state);

  const board_renderer::BoardRenderer& renderer_;
  const Timeline& timeline_;
  int cameraIndex_;
  std::array<cv::Mat, 2> lampMaps_;  // falloff of a lamp left and right of the board
  LightState light_;                 // light of the pictures in exposed_
  cv::Mat gain_;                     // brightness factor of that light, empty for none
  std::map<int, cv::Mat> scenes_;    // drawn scene per board state
  std::map<int, cv::Mat> exposed_;   // recorded still picture per board state under light_
  int framesMade_ = 0;               // frames recorded so far; numbers each frame's own noise
};

// Lead-in frames of empty board for camera i, so that the runtime's seek of video i
// (camera::seekSeconds) lands every camera on the first timeline frame.
int leadInFrames(int cameraIndex, int fps);

// Writes the whole scene; false (with a logged error) when a file cannot be written or an
// option is invalid.
bool writeScene(const SceneOptions& options);

}  // namespace scene_writer
