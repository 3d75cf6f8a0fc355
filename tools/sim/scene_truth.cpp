// The truth.json of a scene, written beside its videos.
#include "sim/scene_truth.h"

#include <string>

#include "sim/ground_truth.h"

namespace scene_writer {

namespace {

// Gathers what a scene was built from into one JSON document: the options, each camera's geometry,
// the throws and the light changes. The geometry is computed from the same camera models the
// videos were rendered with, so nothing is measured from pictures. Frame numbers come from the
// finished timeline, which the cameras share, and each camera's lead-in is added to turn them into
// positions in its video file.
nlohmann::json lightJson(const PlacedLightChange& placed) {
  const LightChange& c = placed.change;
  nlohmann::json j = {{"kind", c.kind},
                      {"amount", c.amount},
                      {"where", c.where},
                      {"startFrame", placed.startFrame},
                      {"frames", placed.frames}};
  // Room and lamp changes reach all cameras, so a camera number is written just for exposure
  // steps.
  if (c.kind == "exposure") j["camera"] = c.camera;
  return j;
}

nlohmann::json pointJson(const cv::Point2d& p) { return {p.x, p.y}; }

nlohmann::json cameraJson(const camera_rig::CameraModel& camera, int index) {
  nlohmann::json j;
  j["index"] = index;
  j["video"] = "cam" + std::to_string(index) + ".mp4";
  j["still"] = "empty_cam" + std::to_string(index) + ".png";
  // Holds the place until truthJson, which knows the frame rate, writes the real lead-in.
  j["leadInFrames"] = 0;
  nlohmann::json k = nlohmann::json::array();
  // The matrix is written as three rows of three numbers, row by row.
  for (int r = 0; r < 3; ++r)
    k.push_back({camera.cameraMatrix(r, 0), camera.cameraMatrix(r, 1), camera.cameraMatrix(r, 2)});
  j["cameraMatrix"] = k;
  j["distortion"] = nlohmann::json::array();
  j["rvec"] = {camera.rvec[0], camera.rvec[1], camera.rvec[2]};
  j["tvec"] = {camera.tvec[0], camera.tvec[1], camera.tvec[2]};
  j["positionMm"] = {camera.position.x, camera.position.y, camera.position.z};
  j["offAxisDeg"] = camera.placement.offAxisDeg;
  j["azimuthDeg"] = camera.placement.azimuthDeg;
  j["rollDeg"] = camera.rollDeg;
  j["bull"] = pointJson(ground_truth::bullPixel(camera));
  nlohmann::json wires = nlohmann::json::array();
  for (const cv::Point2d& w : ground_truth::wireOuterEnds(camera)) wires.push_back(pointJson(w));
  j["wires"] = wires;
  cv::RotatedRect e = ground_truth::outerDoubleEllipse(camera);
  j["outerDoubleEllipse"] = {{"center", {e.center.x, e.center.y}},
                             {"size", {e.size.width, e.size.height}},
                             {"angle", e.angle}};
  return j;
}

}  // namespace

nlohmann::json truthJson(const SceneOptions& options, const Timeline& timeline,
                         const std::vector<camera_rig::CameraModel>& cameras) {
  nlohmann::json j;
  j["generator"] = "veltrax-sim";
  j["width"] = options.width;
  j["height"] = options.height;
  j["fps"] = options.fps;
  j["seed"] = options.seed;
  j["rotationDeg"] = options.rotationDeg;
  j["preset"] = options.preset;
  j["rounds"] = options.rounds;
  j["dartStyle"] = options.dartStyle;
  j["drift"] = {{"shiftPx", options.drift.shiftPx}, {"turnDeg", options.drift.turnDeg}};
  j["frameNoise"] = options.render.frameNoiseSigma;
  // Counts the shared timeline alone; a video file is longer by its camera's lead-in.
  j["timelineFrames"] = timeline.frames.size();
  j["wireOrder"] = "wire 0 is where segment 20 begins, then clockwise on the board";
  j["frameNumbering"] =
      "timeline frames start after each camera's lead-in; file frame = leadInFrames + frame";
  nlohmann::json cams = nlohmann::json::array();
  for (size_t i = 0; i < cameras.size(); ++i) {
    nlohmann::json c = cameraJson(cameras[i], static_cast<int>(i));
    c["leadInFrames"] = leadInFrames(i, options.fps);
    cams.push_back(c);
  }
  j["cameras"] = cams;
  nlohmann::json throws = nlohmann::json::array();
  // Runs on through all rounds and skips takeouts, so the first dart of the second round is number
  // 4.
  int dartNumber = 0;
  for (const ThrowEvent& event : timeline.events) {
    nlohmann::json t;
    t["score"] = event.score;
    t["frame"] = event.frame;
    t["settledFrame"] = event.settledFrame;
    // Takeouts share the list with the darts but carry no board point, lean or tips; their score
    // is "END".
    if (!event.takeout) {
      t["dart"] = ++dartNumber;
      t["boardMm"] = pointJson(event.dart.targetMm);
      t["leanDeg"] = event.dart.leanDeg;
      t["leanDirectionDeg"] = event.dart.leanDirectionDeg;
      // One tip per camera, in camera order, projected through the camera model alone: shake,
      // drift and knock from the frames do not enter.
      nlohmann::json tips = nlohmann::json::array();
      for (const camera_rig::CameraModel& camera : cameras)
        tips.push_back(pointJson(camera_rig::projectBoardPoint(camera, event.dart.targetMm)));
      t["tips"] = tips;
    }
    // One position per camera: with a lead-in of 60 frames, timeline frame 500 is frame 560 of
    // that file.
    nlohmann::json fileFrames = nlohmann::json::array();
    for (int i = 0; i < options.cameras; ++i)
      fileFrames.push_back(leadInFrames(i, options.fps) + event.frame);
    t["fileFrames"] = fileFrames;
    throws.push_back(t);
  }
  j["throws"] = throws;
  nlohmann::json light = nlohmann::json::array();
  for (const PlacedLightChange& placed : timeline.light) light.push_back(lightJson(placed));
  j["light"] = light;
  return j;
}

}  // namespace scene_writer
