// Realistic rigs: named bundles of camera placements (framing, lens) and a look (light, colour,
// sensor, board make, surroundings) that reproduce what real webcams and phones show.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"

namespace rig_presets {

struct Rig {
  std::string name;                                  // name given to --rig and makeCamera
  std::string reproduces;                            // the real rig it stands for, one line
  std::vector<camera_rig::CameraPlacement> cameras;  // the three cameras
  board_renderer::RenderOptions look;  // light, colour, sensor, board and surroundings
};

// Framing and lens settings that replace a preset's own for all its cameras; unset ones stay.
struct FramingOverride {
  std::optional<double> heightFill;  // outer double ring's share of the frame height
  std::optional<cv::Point2d>
      bullOffset;            // bull from the frame centre, fractions of width and height
  std::optional<double> k1;  // radial lens distortion (camera_rig::LensDistortion)
};

// The realistic rigs, in the order they are listed.
const std::vector<Rig>& rigs();

// Their names, in the same order.
std::vector<std::string> rigNames();

// The rig of that name, or nullptr.
const Rig* findRig(const std::string& name);

// Name of a preset with the override applied to every camera of preset: preset itself when
// nothing is overridden, otherwise a preset made under the name "<preset>+framing".
// Throws std::invalid_argument for an unknown preset.
std::string withFraming(const std::string& preset, const FramingOverride& framing);

}  // namespace rig_presets
