// Display texts of the camera positions.
#include "calibration/dartboard_calibration.h"

namespace orientation_processing {

std::string cameraPositionToString(CameraPosition position) {
  switch (position) {
    case TOP: return "TOP";
    case MIDDLE: return "MIDDLE";
    case BOTTOM: return "BOTTOM";
    default: return "UNKNOWN";
  }
}

}  // namespace orientation_processing
