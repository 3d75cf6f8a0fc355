// The realistic rig presets, modelled on measured webcam and phone pictures of real boards.
#include "sim/rig_presets.h"

#include <stdexcept>

namespace rig_presets {

namespace {

using camera_rig::CameraPlacement;

// Placement of a hand-framed camera: off-axis and azimuth (degrees), distance (mm), outer
// double ring's share of the frame height, bull offset (fractions of width and height),
// lens k1 and the camera's own roll (degrees).
CameraPlacement framed(double offAxisDeg, double azimuthDeg, double distanceMm, double heightFill,
                       cv::Point2d bullOffset, double k1, double ownRollDeg = 0.0) {
  return {offAxisDeg, azimuthDeg, distanceMm, heightFill, bullOffset, k1, ownRollDeg};
}

// A close wide-angle webcam beside the board: orange reds, blown creams, grey blacks.
Rig webcamClose() {
  Rig rig{"webcam-close",
          "close wide-angle webcam, oblique, board off-centre and cut top and bottom",
          {framed(48, 270, 420, 0.95, {0.19, 0.03}, -0.07),
           framed(45, 30, 450, 1.0, {-0.17, -0.04}, -0.09),
           framed(52, 150, 400, 0.9, {0.12, 0.07}, -0.06)},
          {}};
  board_renderer::RenderOptions& look = rig.look;
  look.palette = "orange";
  look.surround = "foam";
  look.backdrop = "cabinet";
  look.exposure = 1.3;
  look.blackLift = 45;
  look.warmth = 0.35;
  look.sideLight = 0.35;
  look.lightFromDeg = 60;
  look.wireGlare = 0.6;
  look.noiseSigma = 4;
  look.blurPx = 0.8;
  look.jpegQuality = 75;
  return rig;
}

// An upside-down webcam above a board with a maker's logo, deep colours, cool light.
Rig webcamUpsideDown() {
  Rig rig{"webcam-upside-down",
          "oblique webcam mounted upside down, strong barrel lens, numbers near 20 cut",
          {framed(42, 330, 500, 0.9, {-0.05, -0.08}, -0.1, 180),
           framed(38, 90, 520, 0.85, {0.06, -0.1}, -0.08, 180),
           framed(45, 210, 480, 0.95, {-0.1, 0.05}, -0.11, 180)},
          {}};
  board_renderer::RenderOptions& look = rig.look;
  look.palette = "deep";
  look.logo = true;
  look.surround = "foam";
  look.backdrop = "white";
  look.exposure = 1.35;
  look.blackLift = 4;
  look.warmth = -0.3;
  look.sideLight = 0.25;
  look.lightFromDeg = 300;
  look.wireGlare = 0.5;
  look.noiseSigma = 4;
  look.blurPx = 0.7;
  look.jpegQuality = 70;
  return rig;
}

// A phone photo of a lit wooden cabinet from a few metres: the board small and off-centre.
Rig phoneCabinet() {
  Rig rig{
      "phone-cabinet",
      "phone photo of a wooden cabinet from a few metres, board small and off-centre",
      {framed(25, 300, 2600, 0.28, {-0.2, 0.1}, 0.0), framed(20, 60, 2400, 0.3, {0.15, -0.05}, 0.0),
       framed(30, 180, 2800, 0.25, {0.05, 0.18}, -0.02)},
      {}};
  board_renderer::RenderOptions& look = rig.look;
  look.palette = "orange";
  look.surround = "foam";
  look.backdrop = "cabinet";
  look.exposure = 1.12;
  look.blackLift = 30;
  look.warmth = 0.08;  // a phone's white balance takes out most of the lamp's warmth
  look.vignette = 0.1;
  look.sideLight = 0.3;
  look.lightFromDeg = 0;
  look.shadow = 0.3;
  look.noiseSigma = 3;
  look.jpegQuality = 85;
  return rig;
}

// A budget printed board on a plain wall, photographed by a phone on a tripod.
Rig budgetTripod() {
  Rig rig{"budget-tripod",
          "inexpensive board (narrow rings, numbers printed on the face) on a white wall, phone on "
          "a tripod",
          {framed(30, 280, 900, 0.82, {-0.06, 0.04}, -0.03),
           framed(26, 60, 950, 0.85, {0.08, -0.03}, -0.03),
           framed(34, 170, 850, 0.84, {0.02, 0.06}, -0.04)},
          {}};
  board_renderer::RenderOptions& look = rig.look;
  look.boardStyle = "budget";
  look.palette = "deep";
  look.numberStyle = "bold";
  look.surround = "none";
  look.backdrop = "white";
  look.exposure = 1.15;
  look.blackLift = 15;
  look.warmth = -0.1;
  look.sideLight = 0.15;
  look.lightFromDeg = 270;
  look.shadow = 0.25;
  look.noiseSigma = 2.5;
  look.jpegQuality = 88;
  return rig;
}

}  // namespace

const std::vector<Rig>& rigs() {
  static const std::vector<Rig> all = {webcamClose(), webcamUpsideDown(), phoneCabinet(),
                                       budgetTripod()};
  return all;
}

std::vector<std::string> rigNames() {
  std::vector<std::string> names;
  for (const Rig& rig : rigs()) names.push_back(rig.name);
  return names;
}

const Rig* findRig(const std::string& name) {
  for (const Rig& rig : rigs())
    if (rig.name == name) return &rig;
  return nullptr;
}

std::string withFraming(const std::string& preset, const FramingOverride& framing) {
  std::vector<CameraPlacement> placements = camera_rig::presetPlacements(preset);
  if (placements.empty()) throw std::invalid_argument("unknown camera preset: " + preset);
  if (!framing.heightFill && !framing.bullOffset && !framing.k1) return preset;
  for (CameraPlacement& placement : placements) {
    placement.heightFill = framing.heightFill.value_or(placement.heightFill);
    placement.bullOffset = framing.bullOffset.value_or(placement.bullOffset);
    placement.k1 = framing.k1.value_or(placement.k1);
    if (placement.heightFill <= 0 && placement.bullOffset != cv::Point2d(0, 0))
      throw std::invalid_argument("a bull offset needs a height fill");
  }
  const std::string name = preset + "+framing";
  camera_rig::definePreset(name, placements);
  return name;
}

}  // namespace rig_presets
