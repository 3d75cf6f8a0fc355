// How many of a rig's cameras must agree before the runtime stages act: two on a full rig, and
// every camera when the rig has fewer than two.
#pragma once

#include <cstddef>

namespace camera_quorum {

// Cameras a rig has at most: the debug mosaics and the calibration cache hold three.
constexpr std::size_t kMostCameras = 3;

// Cameras that must agree on a rig of two or more cameras.
constexpr int kAgreeingCameras = 2;

// Cameras that must agree when the rig has this many cameras: the wanted number, or every
// camera of a smaller rig (a single camera decides alone). A rig without cameras counts as one.
int agreeing(std::size_t rigCameras, int wanted = kAgreeingCameras);

}  // namespace camera_quorum
