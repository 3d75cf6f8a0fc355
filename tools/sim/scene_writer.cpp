// Plays a seeded dart session out as one to three synchronised camera videos with ground truth.
#include "sim/scene_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/camera.h"
#include "common/logging.h"
#include "sim/board_model.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "sim/scene_truth.h"
#include "sim/takeout_hand.h"

namespace scene_writer {

namespace {

// Plans a whole session as data first and draws it afterwards. The options are checked, then a
// timeline is laid out frame by frame with its board states and events; drift and light are filled
// in last, because they need the finished frame count and the event positions. Each camera then
// plays this one timeline through its own frame source after its own lead-in, which keeps the
// videos in step, and the truth file is written at the end. Random choices come from generators
// seeded by the options, so the order of the draws is part of what a seed means.
constexpr double kWireClearanceMm = 1.5;
// Whole-picture displacement of the impact frames, pixels at 1280 pixels width.
const std::vector<cv::Point2d> kImpactShake = {{4.0, -3.0}, {-3.0, 2.5}, {1.5, -1.0}};
// Takeout: the hand moves for one second, pulling the darts half way through.
constexpr double kHandHeightMm = 95.0;
// The runtime calibrates on the first 30 timeline frames; light may change a second later.
constexpr int kFirstLightFrame = 45;
// A lamp beside the board: distance from the bull sideways and out from the wall, mm.
constexpr double kLampSideMm = 1000.0;
constexpr double kLampOutMm = 800.0;
// "settle": frames after a throw's impact; the runtime averages the board about then.
constexpr int kSettleFrames = 20;

// Keeps the jolt the same share of the picture at any width: 1920 gives 1.5. Below 640 the factor
// stays at 0.5, so small pictures still shake visibly.
double shakeScale(int width) { return std::max(0.5, width / 1280.0); }

// Board point for a scoring area drawn from the random generator.
cv::Point2d randomPointIn(cv::RNG& rng, double rMin, double rMax) {
  double angle = rng.uniform(0.0, 360.0);
  // Uniform over the area of the annulus.
  double r = std::sqrt(rng.uniform(rMin * rMin, rMax * rMax));
  return dartboard::polarPoint(angle, r);
}

// Draws an area by fixed shares (34 % the wide field, 18 % each for the treble and double rings,
// 10 % each for outer bull, bullseye and just outside the doubles), then a point in it, until one
// lies clear of the wires.
cv::Point2d chooseTarget(cv::RNG& rng, double rotationDeg) {
  using namespace board_model;
  const double c = kWireClearanceMm;
  for (;;) {
    double kind = rng.uniform(0.0, 1.0);
    cv::Point2d p;
    if (kind < 0.34)
      p = randomPointIn(rng, kOuterBullRadius + c, kInnerDoubleRadius - c);
    else if (kind < 0.52)
      p = randomPointIn(rng, kInnerTrebleRadius + c, kOuterTrebleRadius - c);
    else if (kind < 0.70)
      p = randomPointIn(rng, kInnerDoubleRadius + c, kOuterDoubleRadius - c);
    else if (kind < 0.80)
      p = randomPointIn(rng, kBullseyeRadius + c, kOuterBullRadius - c);
    else if (kind < 0.90)
      p = randomPointIn(rng, 0.0, kBullseyeRadius - c);
    else
      p = randomPointIn(rng, kOuterDoubleRadius + c, kOuterDoubleRadius + 14.0);
    // The narrowed radii only clear the rings that bound each area; wires crossing it are caught
    // here. A rejected point draws its area anew too, so the number of random draws per dart
    // varies.
    if (distanceToNearestWire(p, rotationDeg) >= c) return p;
  }
}

void appendStill(Timeline& timeline, int state, int count) {
  FrameSpec still;
  still.boardState = state;
  timeline.frames.insert(timeline.frames.end(), count, still);
}

void appendImpact(Timeline& timeline, int state, double scale) {
  for (const cv::Point2d& shake : kImpactShake) {
    FrameSpec frame;
    frame.boardState = state;
    frame.shakePx = shake * scale;
    timeline.frames.push_back(frame);
  }
}

// The hand sweeps in and out over fps frames; the darts leave the board with it at the
// middle, where the pull also jolts the board.
int appendTakeout(Timeline& timeline, int stateWithDarts, const cv::Point2d& grab, int fps,
                  double scale) {
  // At least four frames leave some on both sides of the pull even at a frame rate of 1.
  int steps = std::max(4, fps);
  int pullFrame = -1;
  for (int i = 0; i < steps; ++i) {
    FrameSpec frame;
    // Sampling at the middle of each step avoids exactly 0 and 1. With 30 steps, step 14 gives
    // 0.483 with the darts still in, and step 15 gives 0.517 with the board empty.
    frame.handProgress = (i + 0.5) / steps;
    frame.grabPointMm = grab;
    frame.boardState = frame.handProgress < 0.5 ? stateWithDarts : 0;
    if (frame.boardState == 0 && pullFrame < 0) {
      // Read before the push, so the size is the index this frame is about to get. The last step
      // is past one half, so a pull frame is found in every takeout.
      pullFrame = static_cast<int>(timeline.frames.size());
      frame.shakePx = kImpactShake.front() * scale;
    }
    timeline.frames.push_back(frame);
  }
  return pullFrame;
}

cv::Point2d centroidOf(const std::vector<dart_model::Dart>& darts) {
  cv::Point2d sum(0, 0);
  for (const dart_model::Dart& d : darts) sum += d.targetMm;
  // Without darts the sum is the origin, returned as it is to avoid dividing by zero.
  return darts.empty() ? sum : sum * (1.0 / darts.size());
}

// Turns a named moment or a number of seconds into a timeline frame. The named ones need a dart
// and a takeout among the events, which optionsValid ensures by asking for at least one round.
int momentFrame(const std::string& at, const Timeline& timeline, const SceneOptions& options) {
  const ThrowEvent* firstDart = nullptr;
  const ThrowEvent* firstTakeout = nullptr;
  for (const ThrowEvent& event : timeline.events) {
    if (!event.takeout && !firstDart) firstDart = &event;
    if (event.takeout && !firstTakeout) firstTakeout = &event;
  }
  if (at == "start") return firstDart->frame;
  // Half way through the still period after the first dart: with 150 still frames, 75 frames after
  // the board has settled.
  if (at == "dart") return firstDart->settledFrame + options.stillFrames / 2;
  if (at == "settle") return firstDart->frame + kSettleFrames;
  if (at == "between") return firstTakeout->settledFrame + options.stillFrames / 2;
  // A takeout's frame is the one where the darts come off, so two frames earlier the hand is in
  // the picture and the darts are still in. In the shortest takeout of 4 frames this is the hand's
  // first frame.
  if (at == "takeout") return firstTakeout->frame - 2;
  double seconds = -1.0;
  if (!parseNumber(at, seconds) || seconds < 0.0)
    throw std::invalid_argument("unknown light moment '" + at + "'");
  return static_cast<int>(std::lround(seconds * options.fps));
}

PlacedLightChange placeLightChange(const LightChange& change, const Timeline& timeline,
                                   const SceneOptions& options) {
  PlacedLightChange placed;
  placed.change = change;
  const bool gradual = change.kind == "gradual";
  placed.startFrame =
      momentFrame(change.at.empty() ? (gradual ? "start" : "dart") : change.at, timeline, options);
  // Applies to named moments as well: a 3-second empty start at 10 frames per second puts "start"
  // at frame 30, which is refused. The exception ends up in writeScene, which logs it.
  if (placed.startFrame < kFirstLightFrame)
    throw std::invalid_argument("a light change must start at timeline frame " +
                                std::to_string(kFirstLightFrame) + " or later, after calibration");
  const int rest = static_cast<int>(timeline.frames.size()) - placed.startFrame;
  if (change.overSeconds >= 0.0)
    placed.frames = static_cast<int>(std::lround(change.overSeconds * options.fps));
  else
    placed.frames = gradual ? rest : 1;
  // progressAt divides by this count, so a length that rounds to 0 frames, or a start beyond the
  // end of the timeline, still gives 1.
  placed.frames = std::max(1, placed.frames);
  return placed;
}

// Share of the change reached in a frame: 0 before it, a straight ramp, 1 once complete.
double progressAt(const PlacedLightChange& placed, int frame) {
  if (frame < placed.startFrame) return 0.0;
  // The + 1 lets the start frame already show the first step: a 3-frame change reaches 1/3, 2/3
  // and 1, and a one-frame change is complete at once.
  return std::min(1.0, static_cast<double>(frame - placed.startFrame + 1) / placed.frames);
}

// Amounts of the same sort add up before any gain is formed, so +0.2 and -0.3 on the room give
// -0.1, not 1.2 times 0.7.
void addLight(LightState& light, const LightChange& change, double amount) {
  if (change.kind == "exposure")
    light.exposure[change.camera] += amount;
  else if (change.where == "left")
    light.lampLeft += amount;
  else if (change.where == "right")
    light.lampRight += amount;
  else
    light.room += amount;
}

// Each frame's light is summed afresh from all the changes, so a completed one stays in force to
// the end and overlapping ramps need no special case.
void applyLight(Timeline& timeline) {
  for (size_t frame = 0; frame < timeline.frames.size(); ++frame) {
    LightState light;
    for (const PlacedLightChange& placed : timeline.light)
      addLight(light, placed.change,
               placed.change.amount * progressAt(placed, static_cast<int>(frame)));
    timeline.frames[frame].light = light;
  }
}

// Where a drifting camera has got to at the end of a round, from where it was at the start: a
// step of a quarter to all of the drift in any direction, back towards the start once it has
// strayed past one step; the turn likewise.
board_renderer::FrameMotion nextDriftStop(cv::RNG& rng, const board_renderer::FrameMotion& from,
                                          const Drift& drift) {
  const double length = drift.shiftPx * rng.uniform(0.25, 1.0);
  double angle = rng.uniform(0.0, 2.0 * CV_PI);
  // Past one step out, the heading is back to the start, give or take 45 degrees. With a 4-pixel
  // drift, a stop 3 pixels out may go to 7; from there a step of at most 4 within that cone only
  // brings it nearer, so twice the drift is never exceeded.
  if (cv::norm(from.shiftPx) > drift.shiftPx)
    angle = std::atan2(-from.shiftPx.y, -from.shiftPx.x) + rng.uniform(-0.25, 0.25) * CV_PI;
  double turn = rng.uniform(-1.0, 1.0) * drift.turnDeg;
  // The size of the drawn turn is kept and its sign set against the present one: with a limit of
  // 0.5, a camera at 0.8 degrees ends between 0.3 and 0.8.
  if (std::abs(from.turnDeg) > drift.turnDeg) turn = -std::copysign(std::abs(turn), from.turnDeg);
  return {from.shiftPx + length * cv::Point2d(std::cos(angle), std::sin(angle)),
          from.turnDeg + turn};
}

// Every camera's drift, frame by frame: a straight glide from stop to stop, one stop per round.
void applyDrift(Timeline& timeline, const Drift& drift, unsigned seed,
                const std::vector<int>& roundEnds) {
  if (drift.shiftPx == 0.0 && drift.turnDeg == 0.0) return;
  for (int camera = 0; camera < kPresetCameras; ++camera) {
    // Each camera has its own generator, seeded from its number, so its path does not depend on
    // how many cameras the scene writes. The arithmetic is unsigned, so a large seed wraps instead
    // of overflowing.
    cv::RNG rng(seed * 7919u + 101u * (camera + 1));
    board_renderer::FrameMotion from;
    int start = 0;
    for (int end : roundEnds) {
      const board_renderer::FrameMotion to = nextDriftStop(rng, from, drift);
      for (int f = start; f < end; ++f) {
        // Reaches exactly 1 on the last frame of the round, so the next glide sets off from that
        // stop without a jump: a round of 4 frames gives 0.25, 0.5, 0.75 and 1.
        const double t = (f - start + 1.0) / (end - start);
        timeline.frames[f].drift[camera] = {from.shiftPx + (to.shiftPx - from.shiftPx) * t,
                                            from.turnDeg + (to.turnDeg - from.turnDeg) * t};
      }
      from = to;
      start = end;
    }
  }
}

// Runs the text parser's own check again, so changes put into the options directly meet the same
// limits.
bool lightChangeValid(const LightChange& change) {
  const std::string problem = lightChangeProblem(change);
  if (!problem.empty()) LOG_ERROR(problem);
  return problem.empty();
}

// First frame after the first takeout, or past the end when there is none.
int firstTakeoutEnd(const Timeline& timeline) {
  for (const ThrowEvent& event : timeline.events) {
    if (event.takeout) return event.settledFrame;
  }
  return static_cast<int>(timeline.frames.size());
}

cv::Mat knocked(const cv::Mat& picture, const Knock& knock) {
  const cv::Point2f centre(picture.cols / 2.0f, picture.rows / 2.0f);
  cv::Mat warp = cv::getRotationMatrix2D(centre, knock.turnDeg, 1.0);
  // Added to the translation column after the rotation is built, so the picture turns about its
  // centre first and then moves by the full shift.
  warp.at<double>(0, 2) += knock.shiftPx.x;
  warp.at<double>(1, 2) += knock.shiftPx.y;
  cv::Mat moved;
  // Writes to a new picture because the input may share its pixels with the frame cache. Mirroring
  // the border fills the strip the shift uncovers, where a constant border would show a hard edge.
  cv::warpAffine(picture, moved, warp, picture.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return moved;
}

bool writeCameraVideo(const SceneOptions& options, const Timeline& timeline,
                      const board_renderer::BoardRenderer& renderer, int index) {
  std::string path =
      (std::filesystem::path(options.outDir) / ("cam" + std::to_string(index) + ".mp4")).string();
  // Motion-JPEG codes every frame on its own, so still frames decode identically and
  // seeks land exactly.
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         options.fps, cv::Size(options.width, options.height));
  if (!writer.isOpened()) {
    LOG_ERROR("Cannot open video writer for " + path);
    return false;
  }
  FrameSource source(renderer, timeline, index);
  FrameSpec empty;
  // Lead-in pictures go through the same source, so they count in the frame numbers handed to the
  // renderer.
  for (int i = 0; i < leadInFrames(index, options.fps); ++i) writer.write(source.frame(empty));
  // For a camera that is not knocked this is the frame count, which the loop below never reaches.
  const int knockedFrom = options.knock.camera == index ? firstTakeoutEnd(timeline)
                                                        : static_cast<int>(timeline.frames.size());
  for (size_t i = 0; i < timeline.frames.size(); ++i) {
    const cv::Mat picture = source.frame(timeline.frames[i]);
    writer.write(static_cast<int>(i) < knockedFrom ? picture : knocked(picture, options.knock));
  }
  writer.release();
  std::string still =
      (std::filesystem::path(options.outDir) / ("empty_cam" + std::to_string(index) + ".png"))
          .string();
  // Uses the same default frame as the lead-in and skips the knock, so the still shows the view
  // from before any disturbance.
  if (!cv::imwrite(still, source.frame(empty))) {
    LOG_ERROR("Cannot write " + still);
    return false;
  }
  return true;
}

// A lamp switched on adds its light to the room's; switched off (a negative change), it takes
// away the share it had lit, so nothing gets darker than the room's light alone.
cv::Mat lampGain(double change, const cv::Mat& falloff) {
  if (change >= 0.0) return 1.0 + change * falloff;
  cv::Mat gain;
  // Switching off -0.5 where the falloff is 1 gives 1 / 1.5 = 0.67, the exact inverse of switching
  // on +0.5. The divisor stays above 1 because the change is negative.
  cv::divide(1.0, 1.0 - change * falloff, gain);
  return gain;
}

bool optionsValid(const SceneOptions& options) {
  if (options.width < 64 || options.height < 64 || options.width % 2 || options.height % 2) {
    LOG_ERROR("Frame size must be even and at least 64x64");
    return false;
  }
  if (options.fps < 1 || options.rounds < 1 || options.stillFrames < 150 ||
      options.emptySeconds < 3.0) {
    LOG_ERROR("Frame rate and rounds must be positive, still periods long enough");
    return false;
  }
  // A board has 20 segments of 18 degrees, so such a turn carries the segment wires onto wire
  // positions.
  if (options.rotationDeg % 18 != 0) {
    LOG_ERROR("Board rotation must be a multiple of 18 degrees");
    return false;
  }
  if (!camera_rig::isPreset(options.preset)) {
    LOG_ERROR("Unknown camera preset " + options.preset);
    return false;
  }
  if (options.cameras < 1 || options.cameras > kPresetCameras) {
    LOG_ERROR("A scene has 1 to 3 cameras");
    return false;
  }
  // The general check allows any camera of a preset; a two-camera scene must also refuse camera 2,
  // which would never be seen.
  const auto unseenExposure = [&options](const LightChange& change) {
    return change.kind == "exposure" && change.camera >= options.cameras;
  };
  if (std::any_of(options.light.begin(), options.light.end(), unseenExposure)) {
    LOG_ERROR("An exposure change names a camera the scene does not have");
    return false;
  }
  const std::vector<std::string> styles = dart_model::dartStyles();
  if (std::find(styles.begin(), styles.end(), options.dartStyle) == styles.end()) {
    LOG_ERROR("Unknown dart style " + options.dartStyle);
    return false;
  }
  // The value -1 for no knock passes this test.
  if (options.knock.camera >= options.cameras) {
    LOG_ERROR("The knocked camera is not one of the scene's cameras");
    return false;
  }
  return std::all_of(options.light.begin(), options.light.end(), lightChangeValid);
}

}  // namespace

bool LightState::operator==(const LightState& other) const {
  return std::tie(room, lampLeft, lampRight, exposure) ==
         std::tie(other.room, other.lampLeft, other.lampRight, other.exposure);
}

// Gives every pixel the lamp's relative strength at the wall point it sees, found through the
// inverse homography. The side is -1 for left and 1 for right, which puts the lamp at minus or
// plus 1000 mm.
cv::Mat lampFalloff(const camera_rig::CameraModel& camera, int side) {
  const cv::Matx33d toWall = camera.homography.inv();
  const double lampX = side * kLampSideMm;
  // Light from a small lamp: inverse square of the distance times the cosine on the wall.
  auto irradiance = [&](double x, double y) {
    const double d2 = (x - lampX) * (x - lampX) + y * y + kLampOutMm * kLampOutMm;
    // The cosine is the lamp's distance from the wall over d; times 1/d² that makes the distance
    // out over d cubed.
    return kLampOutMm / (d2 * std::sqrt(d2));
  };
  // Scales the map to 1 at the edge of the surround nearest the lamp, so a lamp change of 0.5
  // means 50 % more light there and less further across.
  const double atEdge = irradiance(side * board_model::kSurroundRadius, 0.0);
  cv::Mat falloff(camera.height, camera.width, CV_32FC1);
  for (int v = 0; v < camera.height; ++v) {
    float* row = falloff.ptr<float>(v);
    for (int u = 0; u < camera.width; ++u) {
      const cv::Vec3d wall = toWall * cv::Vec3d(u, v, 1.0);
      row[u] = static_cast<float>(irradiance(wall[0] / wall[2], wall[1] / wall[2]) / atEdge);
    }
  }
  return falloff;
}

cv::Mat lightGain(const LightState& light, int cameraIndex,
                  const std::array<cv::Mat, 2>& lampMaps) {
  // An empty result means no change and lets expose skip the multiplication. It must also come
  // before the maps are touched, as they are not built for a timeline without light changes.
  if (light == LightState()) return cv::Mat();
  cv::Mat gain(lampMaps[0].size(), CV_32FC1, cv::Scalar(1.0));
  gain = gain.mul(lampGain(light.lampLeft, lampMaps[0]));
  gain = gain.mul(lampGain(light.lampRight, lampMaps[1]));
  // Room and exposure act evenly on the whole picture and multiply: +0.2 room with -0.5 exposure
  // gives 1.2 times 0.5 = 0.6.
  gain *= (1.0 + light.room) * (1.0 + light.exposure[cameraIndex]);
  cv::Mat perChannel;
  // An element-wise product needs equal channel counts, so the one-channel gain is repeated for
  // the three colours.
  cv::merge(std::vector<cv::Mat>{gain, gain, gain}, perChannel);
  return perChannel;
}

FrameSource::FrameSource(const board_renderer::BoardRenderer& renderer, const Timeline& timeline,
                         int cameraIndex)
    : renderer_(renderer), timeline_(timeline), cameraIndex_(cameraIndex) {
  // Computed once per camera, since the maps depend only on its geometry. The order, left then
  // right, is the one lightGain indexes.
  if (!timeline.light.empty())
    lampMaps_ = {lampFalloff(renderer.camera(), -1), lampFalloff(renderer.camera(), 1)};
}

// Makes one picture from its plan, reusing work where it can: scenes are cached by board state,
// finished pictures only while the light holds.
cv::Mat FrameSource::frame(const FrameSpec& spec) {
  if (spec.light != light_) {
    // Finished pictures have the old light in them and must go; the unlit scenes stay valid.
    // During a ramp this happens on every frame.
    exposed_.clear();
    light_ = spec.light;
    gain_ = lightGain(light_, cameraIndex_, lampMaps_);
  }
  // Counts every call, including those answered from the cache, so the number follows the frame's
  // place in the file.
  const int number = framesMade_++;
  const board_renderer::FrameMotion drift = spec.drift[cameraIndex_];
  // Shake and drift shifts add up, while the turn comes from drift alone.
  const board_renderer::FrameMotion motion{spec.shakePx + drift.shiftPx, drift.turnDeg};
  if (spec.handProgress >= 0.0) {
    cv::Point2d palm = takeout_hand::palmPath(spec.grabPointMm, spec.handProgress);
    // The hand is somewhere else in each frame, so these scenes are rendered afresh and not
    // cached.
    cv::Mat scene = renderer_.renderScene(timeline_.boardStates[spec.boardState],
                                          takeout_hand::handPieces(palm, kHandHeightMm));
    return expose(scene, motion, number);
  }
  const cv::Mat& scene = sceneOf(spec.boardState);
  const bool still = motion.shiftPx == cv::Point2d(0, 0) && motion.turnDeg == 0.0;
  // Noise must differ from frame to frame and motion moves the picture, so just the still,
  // noise-free pictures may be reused.
  if (!still || renderer_.noisyFrames()) return expose(scene, motion, number);
  auto it = exposed_.find(spec.boardState);
  if (it == exposed_.end())
    it = exposed_.emplace(spec.boardState, expose(scene, motion, number)).first;
  return it->second;
}

// Light scales the scene before the sensor adds its vignette and noise; the float picture keeps
// what a brighter light would clip at 8 bits until the sensor clips it.
cv::Mat FrameSource::expose(const cv::Mat& scene, const board_renderer::FrameMotion& motion,
                            int number) const {
  if (gain_.empty()) return renderer_.expose(scene, motion, number);
  cv::Mat lit;
  scene.convertTo(lit, CV_32FC3);
  return renderer_.expose(lit.mul(gain_), motion, number);
}

// Rendering depends on the darts alone here, so one scene serves all the frames of a board state,
// whatever their light or motion.
const cv::Mat& FrameSource::sceneOf(int state) {
  auto it = scenes_.find(state);
  if (it == scenes_.end())
    it = scenes_.emplace(state, renderer_.renderScene(timeline_.boardStates[state])).first;
  return it->second;
}

// Rounds down, so 12.5 frames become 12. The video writer and the truth file both call this and
// must get the same number.
int leadInFrames(int cameraIndex, int fps) {
  return static_cast<int>(fps * camera::seekSeconds(cameraIndex));
}

std::vector<dart_model::Dart> chooseDarts(int count, unsigned seed, double rotationDeg) {
  // One generator serves all darts in turn, so a longer session begins with the same darts as a
  // shorter one of that seed. Moving any draw below changes them all.
  cv::RNG rng(0x5eed0000ull + seed);
  std::vector<dart_model::Dart> darts;
  for (int i = 0; i < count; ++i) {
    dart_model::Dart dart;
    dart.targetMm = chooseTarget(rng, rotationDeg);
    dart.leanDeg = rng.uniform(5.0, 20.0);
    // Thrown darts mostly hang tail-down; the spread covers sideways leans too.
    dart.leanDirectionDeg = 180.0 + rng.uniform(-70.0, 70.0);
    dart.spinDeg = rng.uniform(0.0, 90.0);
    // Three darts make a set: darts 0 to 2 get index 0, darts 3 to 5 index 1.
    dart.colourIndex = i / 3;
    darts.push_back(dart);
  }
  return darts;
}

Timeline buildTimeline(const SceneOptions& options) {
  Timeline timeline;
  double scale = shakeScale(options.width);
  std::vector<dart_model::Dart> darts =
      chooseDarts(3 * options.rounds, options.seed, options.rotationDeg);
  for (dart_model::Dart& dart : darts) {
    dart.style = options.dartStyle;
    // Realistic sets start at the seed's own set, so a few short scenes show them all.
    if (dart.style == "realistic") dart.colourIndex += static_cast<int>(options.seed % 1000);
  }
  std::vector<int> roundEnds;
  // State 0 must be the empty board: the takeout and the still periods around the rounds refer to
  // it by that number.
  timeline.boardStates.push_back({});
  appendStill(timeline, 0, static_cast<int>(std::ceil(options.emptySeconds * options.fps)));
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<dart_model::Dart> onBoard;
    for (int k = 0; k < 3; ++k) {
      const dart_model::Dart& dart = darts[3 * round + k];
      onBoard.push_back(dart);
      // Each throw adds a state holding all darts so far, so the first round makes states 1 to 3
      // and the second 4 to 6.
      timeline.boardStates.push_back(onBoard);
      int state = static_cast<int>(timeline.boardStates.size()) - 1;
      ThrowEvent event;
      event.dart = dart;
      event.score = dartboard::scoreText(dart.targetMm, options.rotationDeg);
      // Taken before the impact frames are appended, so it is the first of them; the settled
      // frame, taken after, lies three later.
      event.frame = static_cast<int>(timeline.frames.size());
      appendImpact(timeline, state, scale);
      event.settledFrame = static_cast<int>(timeline.frames.size());
      appendStill(timeline, state, options.stillFrames);
      timeline.events.push_back(event);
    }
    ThrowEvent takeout;
    takeout.takeout = true;
    takeout.score = "END";
    int state = static_cast<int>(timeline.boardStates.size()) - 1;
    takeout.frame = appendTakeout(timeline, state, centroidOf(onBoard), options.fps, scale);
    takeout.settledFrame = static_cast<int>(timeline.frames.size());
    appendStill(timeline, 0, options.stillFrames);
    timeline.events.push_back(takeout);
    // Rounds end after the empty still period, so the last entry equals the frame count and drift
    // covers the whole timeline.
    roundEnds.push_back(static_cast<int>(timeline.frames.size()));
  }
  applyDrift(timeline, options.drift, options.seed, roundEnds);
  // Placed only now, since a change may refer to events and a gradual one runs to the last frame.
  for (const LightChange& change : options.light)
    timeline.light.push_back(placeLightChange(change, timeline, options));
  applyLight(timeline);
  return timeline;
}

bool writeScene(const SceneOptions& options) {
  if (!optionsValid(options)) return false;
  std::error_code error;
  std::filesystem::create_directories(options.outDir, error);
  if (error) {
    LOG_ERROR("Cannot create " + options.outDir + ": " + error.message());
    return false;
  }
  Timeline timeline;
  try {
    timeline = buildTimeline(options);
  } catch (const std::invalid_argument& error) {
    LOG_ERROR(error.what());
    return false;
  }
  board_renderer::RenderOptions render = options.render;
  // The scene's seed replaces whatever seed the render options carried.
  render.seed = options.seed;
  std::vector<camera_rig::CameraModel> cameras;
  for (int i = 0; i < options.cameras; ++i) {
    auto started = std::chrono::steady_clock::now();
    cameras.push_back(camera_rig::makeCamera(options.preset, i, options.width, options.height,
                                             options.rotationDeg, options.rollDeg));
    board_renderer::BoardRenderer renderer(cameras.back(), render);
    // Stops at the first camera that fails, leaving the files already written in place.
    if (!writeCameraVideo(options, timeline, renderer, i)) return false;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    LOG_INFO("Camera " + CYAN(std::to_string(i)) + " written: " +
             CYAN(std::to_string(leadInFrames(i, options.fps) + timeline.frames.size())) +
             " frames in " + CYAN(std::to_string(seconds)) + " s");
  }
  std::string truthPath = (std::filesystem::path(options.outDir) / "truth.json").string();
  std::ofstream truth(truthPath);
  truth << truthJson(options, timeline, cameras).dump(2) << "\n";
  // A file that could not be opened shows up here too, because writing to a failed stream does
  // nothing and keeps the failure.
  if (!truth) {
    LOG_ERROR("Cannot write " + truthPath);
    return false;
  }
  return true;
}

}  // namespace scene_writer
