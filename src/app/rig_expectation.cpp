// Rig sizes and their measured accuracy (README: Rigs of one or two cameras).
#include "app/rig_expectation.h"

#include "runtime/camera_quorum.h"

namespace rig_expectation {

namespace {

// Darts scored exactly right with one and two cameras, and with three for comparison: every
// camera preset of veltrax-sim, three rounds each, 1280x720 (scripts/rig_size_sweep; 33, 35 and
// 36 of 36 darts).
const char* const kOneCameraShare = "92 %";
const char* const kTwoCameraShare = "97 %";
const char* const kThreeCameraShare = "100 %";

}  // namespace

std::string scoringNote(std::size_t cameras) {
  const std::string count = std::to_string(cameras);
  if (cameras == 0 || cameras > camera_quorum::kMostCameras)
    return "no camera will score: Veltrax scores with 1 to 3 cameras, " + count + " given";
  if (cameras == camera_quorum::kMostCameras) return "";
  const std::string share = cameras == 1 ? kOneCameraShare : kTwoCameraShare;
  return count + (cameras == 1 ? " camera" : " cameras") + " will score; expect about " + share +
         " of darts scored right on simulated boards (three cameras: " + kThreeCameraShare +
         "), fewer where a camera cannot see a dart";
}

}  // namespace rig_expectation
