// The truth.json of a scene: per camera its model, bull, wires and outer double ellipse; per
// throw its board point, score, tip pixels and frames; the light changes as placed.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "sim/camera_rig.h"
#include "sim/scene_writer.h"

namespace scene_writer {

// The ground truth of a scene written with these options, timeline and cameras.
nlohmann::json truthJson(const SceneOptions& options, const Timeline& timeline,
                         const std::vector<camera_rig::CameraModel>& cameras);

}  // namespace scene_writer
