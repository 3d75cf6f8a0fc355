// Synthetic three-camera scenes: a seeded series of throws and takeouts played out as three
// synchronised video files, empty-board stills and a truth.json with the ground truth.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/board_renderer.h"
#include "sim/dart_model.h"

namespace scene_writer {

struct SceneOptions {
  std::string outDir;            // directory for cam0.mp4 .. cam2.mp4, stills and truth.json
  int rounds = 1;                // rounds of three darts, each ended by a takeout
  int width = 1280;              // frame width, pixels (even)
  int height = 720;              // frame height, pixels (even)
  int fps = 15;                  // frames per second of the videos
  unsigned seed = 1;             // seed of the dart targets and the sensor noise
  int rotationDeg = 0;           // board turned clockwise, degrees (multiple of 18)
  double rollDeg = 0.0;          // cameras turned about their optical axes, degrees
  std::string preset = "standard";  // camera placement preset
  double emptySeconds = 4.0;     // still empty board after the synchronised start, seconds
  int stillFrames = 160;         // still frames after every dart and every takeout
  board_renderer::RenderOptions render;  // number style, logo, noise; seed is taken from above
};

// What happens in one frame of the shared timeline (after each camera's lead-in).
struct FrameSpec {
  int boardState = 0;                 // index of the darts on the board (see Timeline)
  cv::Point2d shakePx{0.0, 0.0};      // whole-picture displacement, pixels
  double handProgress = -1.0;         // takeout progress 0..1 of the hand, -1 without hand
  cv::Point2d grabPointMm{0.0, 0.0};  // where the hand reaches during a takeout, board mm
};

// One entry of the throw list: a dart, or a takeout ("END").
struct ThrowEvent {
  bool takeout = false;      // true for a takeout
  dart_model::Dart dart;     // the dart (unused for a takeout)
  std::string score;         // score text, "END" for a takeout
  int frame = 0;             // timeline frame of the impact, or of the pull for a takeout
  int settledFrame = 0;      // first timeline frame of the still period that follows
};

struct Timeline {
  std::vector<std::vector<dart_model::Dart>> boardStates;  // darts on the board per state
  std::vector<FrameSpec> frames;                           // shared timeline
  std::vector<ThrowEvent> events;                          // throws and takeouts in order
};

// Seeded dart targets: a mix of singles, doubles, trebles, outer bull, bull and misses just
// outside the double ring, each at least 1.5 mm from every wire and ring boundary.
std::vector<dart_model::Dart> chooseDarts(int count, unsigned seed, double rotationDeg);

// The frames and events of a scene for these options.
Timeline buildTimeline(const SceneOptions& options);

// Lead-in frames of empty board for camera i, so that the runtime's seek of 3.0 - 0.18 i
// seconds lands every camera on the first timeline frame.
int leadInFrames(int cameraIndex, int fps);

// Writes the whole scene; false (with a logged error) when a file cannot be written or an
// option is invalid.
bool writeScene(const SceneOptions& options);

}  // namespace scene_writer
