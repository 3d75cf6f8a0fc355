// Scene options written as text: changes of light (KIND:PERCENT[:TOKEN...]), a knocked camera
// (CAM:DX,DY[,DEG]) and drifting cameras (PX[,DEG]), read into the records the scene writer
// plays out.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace scene_writer {

// Cameras of a preset; a scene has 1 to this many.
constexpr int kPresetCameras = 3;

// A change of the room's light or of one camera's exposure during a scene.
struct LightChange {
  std::string kind = "sudden";  // "sudden" (in one frame), "gradual" (a ramp) or "exposure"
                                // (one camera's exposure steps, as automatic exposure does)
  double amount = 0.2;          // change of brightness, fraction: 0.2 = 20 % brighter, -0.3 darker
  // When it starts: "start" (the first throw), "dart" (darts on the board, between two throws),
  // "settle" (just after a throw, while the board settles), "between" (between visits, after the
  // first takeout), "takeout" (during the first takeout, hand in front) or seconds into the
  // timeline ("12.5"). Empty: "start" for gradual, "dart" otherwise.
  std::string at;
  double overSeconds = -1.0;  // length of the change, s; negative: one frame, or the rest of
                              // the scene for gradual
  std::string where = "all";  // "all": whole picture; "left"/"right": a lamp beside the board
  int camera = 0;             // the camera whose exposure steps (kind "exposure")
};

// Parses changes written as KIND:PERCENT[:TOKEN...], several separated by commas. Tokens: a
// moment (start, dart, settle, between, takeout, or seconds as "12.5s"), a side (all, left,
// right), a camera (cam0..cam2) or a length ("over3s"). False with a reason on bad input.
bool parseLightChanges(const std::string& text, std::vector<LightChange>& changes,
                       std::string& error);

// A camera knocked during the first takeout (a hand or a pulled dart bumps its mount): from the
// end of that takeout on, its pictures stay shifted and turned.
struct Knock {
  int camera = -1;                // the knocked camera, -1 for none
  cv::Point2d shiftPx{0.0, 0.0};  // how far its picture moves, pixels
  double turnDeg = 0.0;           // how far its picture turns about its centre, degrees
};

// Parses a knock written as CAM:DX,DY[,DEG]. False with a reason on bad input.
bool parseKnock(const std::string& text, Knock& knock, std::string& error);

// Every camera creeping slowly away from where it calibrated (a mount that sags or a webcam
// that settles): each round it moves on by a quarter to all of shiftPx and turns by up to turnDeg,
// smoothly from frame to frame, and never strays more than twice that from its start.
struct Drift {
  double shiftPx = 0.0;  // largest move per round, pixels (0 = no drift)
  double turnDeg = 0.0;  // largest turn per round, degrees
};

// Parses a drift written as PX[,DEG] (PX 0 to 20, DEG 0 to 2). False with a reason on bad input.
bool parseDrift(const std::string& text, Drift& drift, std::string& error);

// A whole number or decimal, nothing after it.
bool parseNumber(const std::string& text, double& value);

// Why a light change cannot be rendered, or empty when it can.
std::string lightChangeProblem(const LightChange& change);

}  // namespace scene_writer
