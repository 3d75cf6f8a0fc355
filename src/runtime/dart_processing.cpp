// Board-state stage: frame averaging after a motion event, presence and new-dart masks against
// the empty board and the previous dart's picture (under matched light), tip search, the
// cameras' vote and the refresh of the empty-board references.
#include "runtime/dart_processing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "app/logging.h"
#include "calibration/debug_pictures.h"
#include "runtime/camera_quorum.h"
#include "runtime/debug_pictures.h"
#include "runtime/number_text.h"
#include "service/streamer.h"

namespace dart_processing {

// Stage memory: one instance per process, used from the run-loop thread only.
static bool initialized = false;
static std::vector<DartBoardState> previous_states(3, CLEAN);
static DartBoardState best_previous_state = CLEAN;
static bool collecting_frames = false;
static std::vector<cv::Mat> accumulated_frames;
static int frames_collected = 0;
// Frames actually summed per camera: a camera that dropped a frame must be averaged over what it
// delivered, not over frames_collected, or its average darkens into a false dart.
static std::vector<int> frames_summed;
static std::vector<cv::Mat> working_backgrounds;
// Per camera, the averaged grey picture of the last judgement that agreed the board was clear and
// in which this camera saw it clear; empty until then (the calibration background serves).
// Light drifts, and a reference taken under the present light leaves the least to match.
static std::vector<cv::Mat> refreshed_references;
// Per camera, where its calibration's pixels lie in its pictures now (rigid, identity until the
// camera is knocked): a throw or a takeout can move a camera mount by a few pixels.
static std::vector<cv::Matx23d> view_warps;
static std::unique_ptr<streamer> dart_diff_streamer;
static std::unique_ptr<streamer> dart_thresh_streamer;
static std::unique_ptr<streamer> dart_thresh_diff_streamer;
static std::unique_ptr<streamer> dart_tip_streamer;

namespace {

const char* const kStage = "dart_processing";
const double kPresencePercent = 0.22;  // % changed pixels from which a camera sees darts
// Least move of a camera's picture, px at the picture's centre, taken for a knock.
const double kMinKnockPx = 0.5;
// Frame margin left out when a lined-up picture is checked for darts, px: the lining up fills
// the edges it uncovers with copies of their neighbours.
const int kKnockMargin = 16;
// A lined-up pixel counts as changed only when it differs from every reference pixel this close,
// px: the picture was resampled twice, by the knock and by the lining up.
const int kKnockTolerance = 1;
const double kMinPieceArea = 400.0;    // px^2, exclusive
const double kMaxPieceArea = 20000.0;  // px^2, exclusive
const double kMinTipDistance = 10.0;   // px, exclusive
// Fragments of the mask above this area (px^2) that lie within kFragmentReach times the largest
// piece's size of it count for the dart's axis, though not as pieces.
const double kMinFragmentArea = 30.0;
const double kFragmentReach = 1.5;
// Share of the dart's length at each end whose mean width tells the point from the flights.
const double kEndSlabShare = 0.2;
const double kMinEndSlab = 3.0;        // px
// Cosine of the largest turn (30 degrees) the point half's own axis may make from the dart's.
const float kMinRefinedAgreement = 0.866f;
// Grey levels above the difference picture's median that the point must keep to be followed.
const double kPointContrast = 10.0;
// Share of the dart's own contrast (its pieces' mean difference above the median) that the point
// must keep as well: a photo's wires and holes never register exactly and leave faint lines in
// the difference that a walk at the bare noise level follows past the point.
const double kPointShare = 0.25;
// Steps without contrast the walk bridges, px: barrel rings and shafts that match the board's
// grey leave gaps in the difference (and in the mask, which may keep only the flights).
const int kPointGapSteps = 12;
// Longest walk as a multiple of the pieces' length: the barrel and point are about twice as
// long as the flights that may be all the mask kept.
const double kMaxWalkShare = 2.0;
const double kMinWalk = 40.0;          // px
const int kWalkSearch = 2;             // px to each side of the walk where the point may be
// The point is a thin ridge across the walk: it must stand this share of the walk's contrast
// above the lower of the difference levels kRidgeSide px to either side. A wire or ring edge
// that the registration left in the difference crosses the walk as a line that is as strong to
// both sides, and a walk that took it for the point would end on the bed past it.
const double kRidgeShare = 0.5;
const int kRidgeSide = 5;              // px

// Per-camera pictures of one judgement for the debug streams; an empty slot is a skipped camera.
struct JudgementPictures {
  std::vector<cv::Mat> differences;
  std::vector<cv::Mat> presenceMasks;
  std::vector<cv::Mat> newDartMasks;
  std::vector<cv::Mat> tips;
};

// A cleaned mask with the unfiltered difference it came from; the tip search follows the dart's
// point into the difference where the cleaning has erased it.
struct NewDart {
  cv::Mat mask;
  cv::Mat difference;
};

struct Piece {
  std::vector<cv::Point> contour;
  double area = 0.0;
};

// The dart's long axis in the picture, turned towards the point.
struct DartAxis {
  cv::Point2f origin{0.0f, 0.0f};     // centroid of the pieces' pixels
  cv::Point2f direction{0.0f, 0.0f};  // unit vector towards the point end
  cv::Point2f end{0.0f, 0.0f};        // where the cleaned pieces stop at the point end
  double length = 0.0;                // extent of the pieces along the axis, px
  bool valid = false;
};

// What the tip search found, kept together for the tip picture.
struct TipSearch {
  std::vector<Piece> pieces;
  std::vector<cv::Point> hull;
  DartAxis axis;
  cv::Point2f center{0.0f, 0.0f};
  cv::Point2f tip{0.0f, 0.0f};
  double distance = 0.0;
  bool found = false;
};

void createStreamers() {
  if (!dart_diff_streamer) dart_diff_streamer = std::make_unique<streamer>(8084, 1);
  if (!dart_thresh_streamer) dart_thresh_streamer = std::make_unique<streamer>(8085, 1);
  if (!dart_thresh_diff_streamer) dart_thresh_diff_streamer = std::make_unique<streamer>(8086, 1);
  if (!dart_tip_streamer) dart_tip_streamer = std::make_unique<streamer>(8087, 1);
}

// Diagnostics only: a failed push must not stop the judgement.
void pushStreams(const JudgementPictures& pictures) {
  try {
    createStreamers();
    debug_pictures::pushMosaic(*dart_diff_streamer, pictures.differences, "dart_diffs");
    debug_pictures::pushMosaic(*dart_thresh_streamer, pictures.presenceMasks, "dart_threshs");
    debug_pictures::pushMosaic(*dart_thresh_diff_streamer, pictures.newDartMasks,
                               "dart_thresh_diffs");
    debug_pictures::pushMosaic(*dart_tip_streamer, pictures.tips, "dart_tips");
  } catch (const std::exception& error) {
    LOG_ERROR(std::string("Error pushing debug frames: ") + error.what());
  }
}

void matchCameraCount(size_t count) {
  if (accumulated_frames.size() != count) accumulated_frames.resize(count);
  if (frames_summed.size() != count) frames_summed.resize(count, 0);
  if (working_backgrounds.size() != count) working_backgrounds.resize(count);
  if (refreshed_references.size() != count) refreshed_references.resize(count);
  if (view_warps.size() != count) view_warps.resize(count, cv::Matx23d(1, 0, 0, 0, 1, 0));
  if (previous_states.size() != count) previous_states.resize(count, best_previous_state);
}

void initialise(bool debug) {
  if (debug) createStreamers();
  initialized = true;
}

void startCollection(const std::vector<cv::Mat>& frames) {
  collecting_frames = true;
  frames_collected = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    accumulated_frames[k] =
        frames[k].empty() ? cv::Mat() : cv::Mat::zeros(frames[k].size(), CV_32FC1);
    frames_summed[k] = 0;
  }
}

void addToAccumulator(size_t k, const cv::Mat& frame) {
  if (accumulated_frames[k].empty()) accumulated_frames[k] = cv::Mat::zeros(frame.size(), CV_32FC1);
  cv::Mat grey;
  cv::Mat grey32;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(grey32, CV_32F, 1.0, 0.0);
  accumulated_frames[k] += grey32;
  ++frames_summed[k];
}

void collect(const std::vector<cv::Mat>& frames) {
  for (size_t k = 0; k < frames.size(); ++k) {
    if (!frames[k].empty()) addToAccumulator(k, frames[k]);
  }
  ++frames_collected;
}

DartBoardState nextGuess(DartBoardState state) {
  switch (state) {
    case CLEAN:
      return DART_1;
    case DART_1:
      return DART_2;
    default:
      return DART_3;
  }
}

// A camera without a current frame, a background or any summed frame cannot be judged.
bool canJudge(const std::vector<cv::Mat>& frames, const std::vector<cv::Mat>& backgrounds,
              size_t k) {
  return !frames[k].empty() && k < backgrounds.size() && !backgrounds[k].empty() &&
         frames_summed[k] > 0 && !accumulated_frames[k].empty();
}

cv::Mat toGrey(const cv::Mat& frame) {
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

cv::Mat averagedPicture(size_t k) {
  cv::Mat average;
  accumulated_frames[k].convertTo(average, CV_8U, 1.0 / frames_summed[k]);
  return average;
}

// The empty board as this camera last saw it: refreshed, or the calibration background.
cv::Mat referenceOf(size_t k, const cv::Mat& background) {
  const cv::Mat& refreshed = refreshed_references[k];
  if (!refreshed.empty() && refreshed.size() == background.size()) return refreshed;
  return toGrey(background);
}

// Changed share of `aligned` against `reference` away from the frame's edges, %.
double changedAwayFromEdges(const cv::Mat& reference, const cv::Mat& aligned,
                            const DartParams& params) {
  cv::Mat mask = cleanedMask(
      view_registration::toleratedDifference(reference, aligned, kKnockTolerance, params.light),
      params);
  const cv::Rect inner(kKnockMargin, kKnockMargin, mask.cols - 2 * kKnockMargin,
                       mask.rows - 2 * kKnockMargin);
  if (inner.width <= 0 || inner.height <= 0) return 100.0;
  return 100.0 * cv::countNonZero(mask(inner)) / static_cast<double>(inner.area());
}

// Warp `first` then `second`, as one rigid warp.
cv::Matx23d chained(const cv::Matx23d& first, const cv::Matx23d& second) {
  const cv::Matx33d a(first(0, 0), first(0, 1), first(0, 2), first(1, 0), first(1, 1),
                      first(1, 2), 0, 0, 1);
  const cv::Matx33d b(second(0, 0), second(0, 1), second(0, 2), second(1, 0), second(1, 1),
                      second(1, 2), 0, 0, 1);
  const cv::Matx33d c = b * a;
  return cv::Matx23d(c(0, 0), c(0, 1), c(0, 2), c(1, 0), c(1, 1), c(1, 2));
}

// A camera that still sees change on a board the others agree is clear may have been knocked.
// When its picture, lined up with its reference, shows no dart, it was: it takes the picture as
// its reference and its tips are mapped back to its calibration from then on.
bool reregistered(size_t k, const cv::Mat& background, const DartParams& params) {
  const cv::Mat reference = referenceOf(k, background);
  const cv::Mat average = averagedPicture(k);
  const cv::Mat whole(reference.size(), CV_8UC1, cv::Scalar(255));
  const view_registration::Registration moved =
      view_registration::registerToReference(reference, average, whole, params.registration);
  const cv::Mat aligned = view_registration::alignedPicture(average, moved);
  const double changed = changedAwayFromEdges(reference, aligned, params);
  LOG_DEBUG("Camera " + CYAN(std::to_string(k)) + " lined up with its reference: moved " +
            CYAN(number_text::decimals(moved.shift, 1)) + " px, " +
            CYAN(number_text::decimals(changed, 3)) + " % changed after");
  if (moved.shift < kMinKnockPx || changed >= kPresencePercent) return false;
  view_warps[k] = chained(view_warps[k], moved.warp);
  refreshed_references[k] = average;
  LOG_WARN("Camera " + CYAN(std::to_string(k)) + " moved by " +
           CYAN(number_text::decimals(moved.shift, 1)) + " px (turned " +
           CYAN(number_text::decimals(moved.turn, 2)) +
           " degrees) while the board was clear: its empty-board reference is taken again and "
           "its tips are mapped back to its calibration");
  return true;
}

// Every camera that saw the clear board the others agree on keeps that picture as reference; one
// that saw change is checked for a knock.
void refreshReferences(const std::vector<CameraDetectionResult>& cameras,
                       const std::vector<bool>& judged, const std::vector<cv::Mat>& backgrounds,
                       const DartParams& params) {
  std::string refreshed;
  for (size_t k = 0; k < cameras.size(); ++k) {
    if (!judged[k]) continue;
    if (cameras[k].state != CLEAN) {
      reregistered(k, backgrounds[k], params);
      continue;
    }
    refreshed_references[k] = averagedPicture(k);
    refreshed += (refreshed.empty() ? "" : ", ") + std::to_string(k);
  }
  if (!refreshed.empty())
    LOG_INFO("Empty-board reference refreshed for camera " + CYAN(refreshed) +
             ": the cameras agree the board is clear");
}

// A pixel of camera k's picture where its calibration has it.
cv::Point2f inCalibration(size_t k, cv::Point2f at) {
  view_registration::Registration back;
  cv::invertAffineTransform(view_warps[k], back.warp);
  return view_registration::toCurrent(back, at);
}

// Grey-level cleaning before the threshold: removes speckle and closes small gaps in the dart.
cv::Mat smoothDifference(const cv::Mat& difference, const DartParams& params) {
  cv::Mat median;
  cv::Mat dilated;
  cv::Mat eroded;
  cv::medianBlur(difference, median, params.medianKernelSize);
  const cv::Mat defaultElement;
  cv::dilate(median, dilated, defaultElement, cv::Point(-1, -1), params.dilateIterations,
             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::erode(dilated, eroded, defaultElement, cv::Point(-1, -1), params.erodeIterations,
            cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  return eroded;
}

// Even-sided elements have no centre pixel: OpenCV's closing and opening apply the element with
// the same anchor in both halves, and each step then moves the mask one pixel right and down.
// The second half uses the reflected anchor instead, which makes the pair a true closing or
// opening that leaves the mask where it was. For odd sides both anchors are the centre.
cv::Mat morphologyStep(const cv::Mat& mask, int operation, int side) {
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
  const cv::Point anchor(side / 2, side / 2);
  const cv::Point reflected(side - 1 - side / 2, side - 1 - side / 2);
  const bool closing = operation == cv::MORPH_CLOSE;
  cv::Mat half;
  cv::Mat result;
  if (closing) {
    cv::dilate(mask, half, element, anchor, 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    cv::erode(half, result, element, reflected, 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
  } else {
    cv::erode(mask, half, element, anchor, 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    cv::dilate(half, result, element, reflected, 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
  }
  return result;
}

cv::Mat binaryMask(const cv::Mat& smoothed, const DartParams& params) {
  cv::Mat mask;
  cv::threshold(smoothed, mask, params.diffThreshold, 255, cv::THRESH_BINARY);
  const int large = params.morphKernelSize;
  const int small = params.morphKernelSize / 2;
  mask = morphologyStep(mask, cv::MORPH_CLOSE, large);
  mask = morphologyStep(mask, cv::MORPH_OPEN, large);
  mask = morphologyStep(mask, cv::MORPH_CLOSE, small);
  return morphologyStep(mask, cv::MORPH_OPEN, small);
}

void measurePresence(const cv::Mat& presence, CameraDetectionResult& entry) {
  entry.changedPixels = cv::countNonZero(presence);
  entry.totalPixels = presence.rows * presence.cols;
  const double percent = static_cast<double>(entry.changedPixels) / entry.totalPixels * 100.0;
  entry.changedPercent = static_cast<float>(percent);
}

void writeJudgementPictures(size_t k, const cv::Mat& difference, const cv::Mat& presence,
                            const cv::Mat& average, const cv::Mat& newDart) {
  const std::string suffix = std::to_string(k) + ".jpg";
  calibration_debug::makeStageDirectory(kStage);
  debug_pictures::writePicture(kStage, "diff_cam_" + suffix, difference);
  debug_pictures::writePicture(kStage, "thresh_cam_" + suffix, presence);
  debug_pictures::writePicture(kStage, "averaged_cam_" + suffix, average);
  debug_pictures::writePicture(kStage, "diff_thresh_cam_" + suffix, newDart);
}

void writeCleanTipPicture(size_t k, const cv::Size& size) {
  debug_pictures::writePicture(kStage, "tip_detection_cam_" + std::to_string(k) + ".jpg",
                               cv::Mat::zeros(size, CV_8UC3));
}

void emptyWorkingBackgrounds() {
  for (cv::Mat& background : working_backgrounds) background.release();
}

// The camera sees darts: the newest one is what changed since this camera's last dart picture.
NewDart newDartOf(size_t k, const cv::Mat& average, const NewDart& presence,
                  const DartParams& params) {
  NewDart newDart = presence;
  if (!working_backgrounds[k].empty()) {
    newDart.difference =
        light_matching::matchedDifference(working_backgrounds[k], average, params.light);
    newDart.mask = cleanedMask(newDart.difference, params);
  }
  working_backgrounds[k] = average.clone();
  return newDart;
}

void findTip(size_t k, const NewDart& newDart, bool debug, CameraDetectionResult& entry,
             JudgementPictures& pictures) {
  const auto found = detectTipAndCenter(newDart.mask, debug, static_cast<int>(k), pictures.tips,
                                        newDart.difference);
  if (cv::norm(found.first) > 0.0) {
    entry.tip = inCalibration(k, found.first);
    entry.center = inCalibration(k, found.second);
    entry.tipFound = true;
  }
}

CameraDetectionResult judgeCamera(size_t k, const cv::Mat& background, bool debug,
                                  const DartParams& params, JudgementPictures& pictures) {
  CameraDetectionResult entry;
  const cv::Mat average = averagedPicture(k);
  const cv::Mat unfiltered =
      light_matching::matchedDifference(referenceOf(k, background), average, params.light);
  const cv::Mat difference = smoothDifference(unfiltered, params);
  const NewDart presence{binaryMask(difference, params), unfiltered};
  measurePresence(presence.mask, entry);

  DartBoardState guess = CLEAN;
  NewDart newDart = presence;
  if (entry.changedPercent >= kPresencePercent) {
    guess = nextGuess(previous_states[k]);
    newDart = newDartOf(k, average, presence, params);
  } else {
    // Only this camera's dart picture is stale; the others still hold the darts they saw until
    // the cameras agree that the board was cleared.
    working_backgrounds[k].release();
  }
  if (debug) writeJudgementPictures(k, difference, presence.mask, average, newDart.mask);
  if (guess != CLEAN) {
    findTip(k, newDart, debug, entry, pictures);
  } else if (debug) {
    writeCleanTipPicture(k, average.size());
  }
  if (debug) {
    LOG_INFO("STATE GUESS: From: " + getDartBoardStateName(previous_states[k]) + " -> " +
             getDartBoardStateName(guess));
  }
  previous_states[k] = guess;
  entry.state = guess;
  pictures.differences.push_back(difference);
  pictures.presenceMasks.push_back(presence.mask);
  pictures.newDartMasks.push_back(newDart.mask);
  return entry;
}

// A skipped camera keeps its last guess and leaves empty slots in the debug mosaics.
CameraDetectionResult skipCamera(size_t k, JudgementPictures& pictures) {
  LOG_WARN("Camera " + CYAN(std::to_string(k)) +
           " has no frame or background for this judgement; it does not vote");
  CameraDetectionResult entry;
  entry.state = previous_states[k];
  pictures.differences.emplace_back();
  pictures.presenceMasks.emplace_back();
  pictures.newDartMasks.emplace_back();
  return entry;
}

DartBoardState agreeOnState(const std::vector<CameraDetectionResult>& cameras,
                            const std::vector<bool>& judged, DartBoardState best) {
  int cleanVotes = 0;
  int moreVotes = 0;
  for (size_t k = 0; k < cameras.size(); ++k) {
    if (!judged[k]) continue;
    if (cameras[k].state == CLEAN) ++cleanVotes;
    if (cameras[k].state > best) ++moreVotes;
  }
  const int needed = camera_quorum::agreeing(cameras.size());
  if (cleanVotes >= needed) return CLEAN;
  if (moreVotes >= needed) return static_cast<DartBoardState>(best + 1);
  return best;
}

DartStateResult judge(const std::vector<cv::Mat>& frames, const std::vector<cv::Mat>& backgrounds,
                      bool debug, const DartParams& params) {
  DartStateResult result;
  JudgementPictures pictures;
  std::vector<bool> judged(frames.size(), false);
  result.cameras.resize(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    judged[k] = canJudge(frames, backgrounds, k);
    result.cameras[k] = judged[k] ? judgeCamera(k, backgrounds[k], debug, params, pictures)
                                  : skipCamera(k, pictures);
  }
  if (debug) pushStreams(pictures);

  const DartBoardState best = best_previous_state;
  const DartBoardState agreed = agreeOnState(result.cameras, judged, best);
  LOG_DEBUG("FINAL State: From: " + getDartBoardStateName(best) + " -> " +
            getDartBoardStateName(agreed));
  std::fill(previous_states.begin(), previous_states.end(), agreed);
  if (agreed == CLEAN) {
    emptyWorkingBackgrounds();
    refreshReferences(result.cameras, judged, backgrounds, params);
  }
  result.state = agreed;
  result.previousState = best;
  best_previous_state = agreed;
  LOG_INFO("");
  return result;
}

// Outlines of the mask whose area lies strictly between minArea and the piece maximum.
std::vector<Piece> findPieces(const cv::Mat& mask, double minArea) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::vector<Piece> pieces;
  for (auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area > minArea && area < kMaxPieceArea) pieces.push_back({std::move(contour), area});
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.area > b.area; });
  return pieces;
}

std::vector<cv::Point> hullOfPieces(const std::vector<Piece>& pieces) {
  std::vector<cv::Point> points;
  for (const Piece& piece : pieces)
    points.insert(points.end(), piece.contour.begin(), piece.contour.end());
  std::vector<cv::Point> hull;
  cv::convexHull(points, hull, false, true);
  return hull;
}

// Returns false when the contour has no area to take a centroid of.
bool centroidOf(const std::vector<cv::Point>& contour, cv::Point2f& center) {
  const cv::Moments m = cv::moments(contour);
  if (m.m00 == 0.0) return false;
  center = cv::Point2f(static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00));
  return true;
}

std::vector<cv::Point> pixelsOfPieces(const std::vector<Piece>& pieces, const cv::Size& size) {
  cv::Mat filled = cv::Mat::zeros(size, CV_8UC1);
  std::vector<std::vector<cv::Point>> contours;
  for (const Piece& piece : pieces) contours.push_back(piece.contour);
  cv::drawContours(filled, contours, -1, cv::Scalar(255), cv::FILLED);
  std::vector<cv::Point> pixels;
  cv::findNonZero(filled, pixels);
  return pixels;
}

cv::Point2f meanOf(const std::vector<cv::Point>& pixels) {
  cv::Point2d sum(0.0, 0.0);
  for (const cv::Point& p : pixels) sum += cv::Point2d(p);
  return cv::Point2f(sum * (1.0 / pixels.size()));
}

// Unit vector of the pixels' largest spread (principal axis of their second moments).
cv::Point2f principalDirection(const std::vector<cv::Point>& pixels, cv::Point2f mean) {
  double xx = 0.0, xy = 0.0, yy = 0.0;
  for (const cv::Point& p : pixels) {
    const double dx = p.x - mean.x;
    const double dy = p.y - mean.y;
    xx += dx * dx;
    xy += dx * dy;
    yy += dy * dy;
  }
  const double angle = 0.5 * std::atan2(2.0 * xy, xx - yy);
  return cv::Point2f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
}

std::vector<double> projections(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                                cv::Point2f direction) {
  std::vector<double> along;
  along.reserve(pixels.size());
  for (const cv::Point& p : pixels) along.push_back((cv::Point2f(p) - origin).dot(direction));
  return along;
}

// Pixels within `slab` of the far end along the projections (the end's area, i.e. its width).
int pixelsNearEnd(const std::vector<double>& along, double end, double slab, double sign) {
  return static_cast<int>(std::count_if(along.begin(), along.end(), [&](double t) {
    return sign * (end - t) <= slab;
  }));
}

// The point is the thin end: the flights make the other end several times wider.
cv::Point2f directionTowardsPoint(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                                  cv::Point2f direction, double& length) {
  const std::vector<double> along = projections(pixels, origin, direction);
  const auto range = std::minmax_element(along.begin(), along.end());
  length = *range.second - *range.first;
  const double slab = std::max(kMinEndSlab, kEndSlabShare * length);
  const int front = pixelsNearEnd(along, *range.second, slab, 1.0);
  const int back = pixelsNearEnd(along, *range.first, slab, -1.0);
  return front <= back ? direction : -direction;
}

// The point end's own direction: the half of the dart nearer the point (barrel and shaft) is
// straight, while the flights' outline can tilt the axis of the whole dart. A half that spreads
// across the axis (flights seen end-on around a short barrel) keeps the whole dart's axis.
cv::Point2f refineOnPointHalf(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                              cv::Point2f direction) {
  std::vector<cv::Point> half;
  for (const cv::Point& p : pixels) {
    if ((cv::Point2f(p) - origin).dot(direction) >= 0.0f) half.push_back(p);
  }
  if (half.size() < 10) return direction;
  const cv::Point2f refined = principalDirection(half, meanOf(half));
  const float agreement = refined.dot(direction);
  if (std::abs(agreement) < kMinRefinedAgreement) return direction;
  return agreement >= 0.0f ? refined : -refined;
}

// Middle of the last pixels of the pieces along the axis.
cv::Point2f endAlong(const std::vector<cv::Point>& pixels, cv::Point2f origin,
                     cv::Point2f direction) {
  const std::vector<double> along = projections(pixels, origin, direction);
  const double end = *std::max_element(along.begin(), along.end());
  cv::Point2d sum(0.0, 0.0);
  int count = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (end - along[i] <= 2.0) {
      sum += cv::Point2d(pixels[i]);
      ++count;
    }
  }
  return cv::Point2f(sum * (1.0 / count));
}

// The cleaning can split the barrel into fragments below the piece minimum, or keep only the
// flights as a piece; fragments close to the largest piece still show where the dart runs. Every
// piece above the piece minimum counts wherever it lies: a shaft that matches the board's grey
// leaves the barrel a piece of its own, farther from the flights than fragments may be.
std::vector<Piece> axisPieces(const cv::Mat& mask, const Piece& largest) {
  const cv::Rect body = cv::boundingRect(largest.contour);
  const int reach = static_cast<int>(kFragmentReach * std::max(body.width, body.height));
  const cv::Rect near(body.x - reach, body.y - reach, body.width + 2 * reach,
                      body.height + 2 * reach);
  std::vector<Piece> pieces;
  for (Piece& fragment : findPieces(mask, kMinFragmentArea)) {
    cv::Point2f centroid;
    const bool piece = fragment.area > kMinPieceArea;
    if (centroidOf(fragment.contour, centroid) && (piece || near.contains(cv::Point(centroid))))
      pieces.push_back(std::move(fragment));
  }
  return pieces;
}

DartAxis findAxis(const std::vector<Piece>& pieces, const cv::Size& size) {
  DartAxis axis;
  const std::vector<cv::Point> pixels = pixelsOfPieces(pieces, size);
  if (pixels.size() < 2) return axis;
  axis.origin = meanOf(pixels);
  const cv::Point2f principal = principalDirection(pixels, axis.origin);
  const cv::Point2f towardsPoint =
      directionTowardsPoint(pixels, axis.origin, principal, axis.length);
  axis.direction = refineOnPointHalf(pixels, axis.origin, towardsPoint);
  axis.end = endAlong(pixels, axis.origin, axis.direction);
  axis.valid = axis.length > 0.0;
  return axis;
}

// Median grey level of a difference picture: the level of noise and slow light changes.
double medianLevel(const cv::Mat& difference) {
  const int channels[] = {0};
  const int bins[] = {256};
  const float range[] = {0.0f, 256.0f};
  const float* ranges[] = {range};
  cv::Mat histogram;
  cv::calcHist(&difference, 1, channels, cv::Mat(), histogram, 1, bins, ranges);
  const double half = difference.total() / 2.0;
  double seen = 0.0;
  for (int level = 0; level < 256; ++level) {
    seen += histogram.at<float>(level);
    if (seen >= half) return level;
  }
  return 255.0;
}

int differenceAt(const cv::Mat& difference, cv::Point2f at) {
  const cv::Point pixel(cvRound(at.x), cvRound(at.y));
  if (pixel.x < 0 || pixel.y < 0 || pixel.x >= difference.cols || pixel.y >= difference.rows)
    return -1;
  return difference.at<uchar>(pixel);
}

// The median blur and the openings erase the thin steel point. Walks from the cleaned mask's end
// outward along the axis while the unfiltered difference stays clearly above its noise; the walk
// looks a little to each side and drifts at most one pixel sideways per step towards what it
// found, so it stays on a slightly tilted point.
// Mean difference over the pieces' pixels: how strongly this dart stands out.
double dartLevel(const cv::Mat& difference, const std::vector<Piece>& pieces) {
  cv::Mat filled = cv::Mat::zeros(difference.size(), CV_8UC1);
  std::vector<std::vector<cv::Point>> contours;
  for (const Piece& piece : pieces) contours.push_back(piece.contour);
  cv::drawContours(filled, contours, -1, cv::Scalar(255), cv::FILLED);
  return cv::mean(difference, filled)[0];
}

// Strongest difference within a pixel of `at`: lines left by the registration are broken into
// specks, and a single sample would fall between them.
int nearbyPeak(const cv::Mat& difference, cv::Point2f at) {
  int peak = -1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      peak = std::max(peak, differenceAt(difference, at + cv::Point2f(dx, dy)));
    }
  }
  return peak;
}

// True when the difference at `at` stands out of its sides across the walk by `rise`.
bool onRidge(const cv::Mat& difference, cv::Point2f at, cv::Point2f side, int value,
             double rise) {
  const int left = nearbyPeak(difference, at - side * static_cast<float>(kRidgeSide));
  const int right = nearbyPeak(difference, at + side * static_cast<float>(kRidgeSide));
  return value - std::min(left, right) >= rise;
}

// The point's pixel across the walk at `at`, within kWalkSearch to either side: the strongest
// difference there, when it is above `threshold` and a ridge rising `rise` above its sides.
bool pointAcross(const cv::Mat& difference, cv::Point2f at, cv::Point2f side, double threshold,
                 double rise, cv::Point2f& point) {
  int best = -1;
  int bestOffset = 0;
  for (int offset = 0; offset <= kWalkSearch; ++offset) {
    for (int sign : {-1, 1}) {
      const int value = differenceAt(difference, at + side * static_cast<float>(sign * offset));
      if (value > best) {
        best = value;
        bestOffset = sign * offset;
      }
    }
  }
  point = at + side * static_cast<float>(bestOffset);
  return best >= threshold && onRidge(difference, point, side, best, rise);
}

cv::Point2f followPoint(const cv::Mat& difference, const DartAxis& axis,
                        const std::vector<Piece>& pieces) {
  if (difference.empty() || difference.type() != CV_8UC1) return axis.end;
  const double median = medianLevel(difference);
  const double contrast =
      std::max(kPointContrast, kPointShare * (dartLevel(difference, pieces) - median));
  const double threshold = median + contrast;
  const double rise = kRidgeShare * contrast;
  const cv::Point2f side(-axis.direction.y, axis.direction.x);
  const int steps = static_cast<int>(std::max(kMinWalk, kMaxWalkShare * axis.length));
  cv::Point2f at = axis.end;
  cv::Point2f point;
  cv::Point2f tip = axis.end;
  int misses = 0;
  for (int step = 0; step < steps && misses <= kPointGapSteps; ++step) {
    at += axis.direction;
    if (pointAcross(difference, at, side, threshold, rise, point)) {
      tip = point;
      const float offset = (point - at).dot(side);
      at += side * std::max(-1.0f, std::min(1.0f, offset));
      misses = 0;
    } else {
      ++misses;
    }
  }
  return tip;
}

void placeTip(TipSearch& search, const cv::Mat& difference) {
  search.tip = followPoint(difference, search.axis, search.pieces);
  search.distance = cv::norm(search.tip - search.center);
  search.found = search.distance > kMinTipDistance;
  if (!search.found) search.tip = cv::Point2f(0.0f, 0.0f);
}

cv::Scalar pieceColour(size_t rank) {
  switch (rank) {
    case 0:
      return cv::Scalar(0, 255, 0);
    case 1:
      return cv::Scalar(0, 128, 0);
    case 2:
      return cv::Scalar(0, 255, 255);
    default:
      return cv::Scalar(255, 0, 255);
  }
}

void drawText(cv::Mat& picture, const std::string& text, cv::Point at, const cv::Scalar& colour) {
  cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 1);
}

void drawPieces(cv::Mat& picture, const std::vector<Piece>& pieces) {
  for (size_t rank = 0; rank < pieces.size(); ++rank) {
    cv::drawContours(picture, std::vector<std::vector<cv::Point>>{pieces[rank].contour}, 0,
                     pieceColour(rank), cv::FILLED);
    cv::Point2f centroid;
    if (centroidOf(pieces[rank].contour, centroid)) {
      drawText(picture, std::to_string(static_cast<int>(pieces[rank].area)), centroid,
               cv::Scalar(255, 255, 255));
    }
  }
}

void drawSummary(cv::Mat& picture, const TipSearch& search) {
  const int biggest = search.pieces.empty() ? 0 : static_cast<int>(search.pieces.front().area);
  drawText(picture,
           "Pieces: " + std::to_string(search.pieces.size()) +
               " | Hull: " + std::to_string(search.hull.size()) + "pts" + " | Biggest: " +
               std::to_string(biggest) + "px" + (search.found ? " | TIP FOUND" : " | NO TIP"),
           cv::Point(10, 20), cv::Scalar(255, 255, 255));
  if (!search.found) return;
  drawText(picture,
           "TIP: (" + std::to_string(static_cast<int>(search.tip.x)) + "," +
               std::to_string(static_cast<int>(search.tip.y)) +
               ") | Distance: " + number_text::decimals(search.distance, 1) + "px",
           cv::Point(10, 40), cv::Scalar(255, 255, 255));
}

// The dart's axis across its length, the end taken for the point, and the walk along the point.
void drawAxis(cv::Mat& picture, const TipSearch& search) {
  const DartAxis& axis = search.axis;
  const cv::Point2f reach = axis.direction * static_cast<float>(axis.length);
  cv::line(picture, axis.end - reach, axis.end, cv::Scalar(0, 165, 255), 1);
  cv::circle(picture, axis.end, 4, cv::Scalar(0, 165, 255), 1);
  drawText(picture, "POINT END", axis.end + cv::Point2f(6.0f, 12.0f), cv::Scalar(0, 165, 255));
  if (search.found) cv::line(picture, axis.end, search.tip, cv::Scalar(255, 0, 0), 1);
}

cv::Mat drawTipPicture(const cv::Mat& mask, const TipSearch& search) {
  cv::Mat picture;
  cv::cvtColor(mask, picture, cv::COLOR_GRAY2BGR);
  drawPieces(picture, search.pieces);
  cv::polylines(picture, std::vector<std::vector<cv::Point>>{search.hull}, true,
                cv::Scalar(255, 255, 0), 1);
  drawAxis(picture, search);
  cv::circle(picture, search.center, 4, cv::Scalar(0, 0, 255), cv::FILLED);
  drawText(picture, "CENTER", search.center + cv::Point2f(6.0f, -6.0f), cv::Scalar(0, 0, 255));
  if (search.found) {
    cv::circle(picture, search.tip, 5, cv::Scalar(255, 0, 0), cv::FILLED);
    drawText(picture, "TIP " + number_text::decimals(search.distance, 1) + "px",
             search.tip + cv::Point2f(6.0f, -6.0f), cv::Scalar(255, 0, 0));
  }
  drawSummary(picture, search);
  return picture;
}

void saveTipPicture(const cv::Mat& mask, const TipSearch& search, int cameraIndex,
                    std::vector<cv::Mat>& tipPictures) {
  const cv::Mat picture = drawTipPicture(mask, search);
  calibration_debug::makeStageDirectory(kStage);
  debug_pictures::writePicture(kStage, "tip_detection_cam_" + std::to_string(cameraIndex) + ".jpg",
                               picture);
  tipPictures.push_back(picture);
}

}  // namespace

std::string getDartBoardStateName(DartBoardState state) {
  switch (state) {
    case CLEAN:
      return "CLEAN";
    case DART_1:
      return "DART_1";
    case DART_2:
      return "DART_2";
    case DART_3:
      return "DART_3";
  }
  return "UNKNOWN";
}

DartStateResult processDartState(const std::vector<cv::Mat>& frames,
                                 const std::vector<cv::Mat>& backgrounds, bool motionEvent,
                                 bool debug, const DartParams& params) {
  if (!initialized) initialise(debug);
  matchCameraCount(frames.size());
  if (motionEvent && !collecting_frames) startCollection(frames);
  if (!collecting_frames) return DartStateResult{};
  collect(frames);
  if (frames_collected < params.framesToAverage) return DartStateResult{};
  collecting_frames = false;
  return judge(frames, backgrounds, debug, params);
}

cv::Mat cleanedMask(const cv::Mat& difference, const DartParams& params) {
  return binaryMask(smoothDifference(difference, params), params);
}

std::pair<cv::Point2f, cv::Point2f> detectTipAndCenter(const cv::Mat& mask, bool debug,
                                                       int cameraIndex,
                                                       std::vector<cv::Mat>& tipPictures,
                                                       const cv::Mat& difference) {
  const std::pair<cv::Point2f, cv::Point2f> notFound{{0.0f, 0.0f}, {0.0f, 0.0f}};
  if (mask.empty()) return notFound;
  TipSearch search;
  search.pieces = findPieces(mask, kMinPieceArea);
  if (search.pieces.empty()) return notFound;
  search.hull = hullOfPieces(search.pieces);
  if (search.hull.size() <= 2) return notFound;
  if (!centroidOf(search.pieces.front().contour, search.center)) return notFound;
  search.axis = findAxis(axisPieces(mask, search.pieces.front()), mask.size());
  if (!search.axis.valid) return notFound;
  placeTip(search, difference);
  if (!search.found) {
    LOG_DEBUG("No tip found - max hull distance too small: " +
              number_text::decimals(search.distance, 6));
  }
  if (debug) saveTipPicture(mask, search, cameraIndex, tipPictures);
  return {search.tip, search.center};
}

void resetState() {
  initialized = false;
  previous_states.assign(3, CLEAN);
  best_previous_state = CLEAN;
  collecting_frames = false;
  accumulated_frames.clear();
  frames_collected = 0;
  frames_summed.clear();
  working_backgrounds.clear();
  refreshed_references.clear();
  view_warps.clear();
}

}  // namespace dart_processing
