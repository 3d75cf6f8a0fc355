// How many of a rig's cameras must agree: the wanted number, capped by the rig's size.
#include "runtime/camera_quorum.h"

#include <algorithm>

namespace camera_quorum {

// A rig without cameras still needs one agreeing camera, so that nothing is decided by nobody.
int agreeing(std::size_t rigCameras, int wanted) {
  const int cameras = static_cast<int>(std::max<std::size_t>(rigCameras, 1));
  return std::min(wanted, cameras);
}

}  // namespace camera_quorum
