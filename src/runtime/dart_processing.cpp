// Board-state stage: frame averaging after a motion event, presence and new-dart masks against
// the empty board and the previous dart's picture (under matched light), the cameras' vote and
// the refresh of the empty-board references. The tip search lives in tip_finder.cpp.
#include "runtime/dart_processing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "common/debug_folder.h"
#include "common/logging.h"
#include "common/stream_ports.h"
#include "runtime/camera_quorum.h"
#include "runtime/creep_estimate.h"
#include "runtime/debug_pictures.h"
#include "runtime/grey_frames.h"
#include "runtime/number_text.h"
#include "runtime/tip_finder.h"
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
static std::vector<cv::Matx33d> view_warps;
// Per camera, how its last judged picture lay on its reference; identity when it was compared as
// it came.
static std::vector<cv::Matx33d> judged_creeps;
// Per camera, its reference made ready for the light fit and the creep estimate, kept while the
// reference stays (a cache: it decides nothing).
struct ReadyReference {
  light_matching::PreparedReference light;
  creep_estimate::PreparedReference creep;
};
static std::vector<ReadyReference> ready_references;
static std::unique_ptr<streamer> dart_diff_streamer;
static std::unique_ptr<streamer> dart_thresh_streamer;
static std::unique_ptr<streamer> dart_thresh_diff_streamer;
static std::unique_ptr<streamer> dart_tip_streamer;

namespace {

// % changed pixels from which a camera sees darts. A realistic dart seen end-on, or black over
// the black beds, leaves only its lit parts: 0.07 to 0.22 % of a 1280 x 720 picture. A cleared
// board leaves nothing as it came, and at most 0.02 % lined up after a creep.
const double kPresencePercent = 0.06;
// Least move of a camera's picture, px at the picture's centre, taken for a knock.
const double kMinKnockPx = 0.5;
// Frame margin left out when a lined-up picture is checked for darts, px: the lining up fills
// the edges it uncovers with copies of their neighbours.
const int kLinedUpMargin = 16;
// A lined-up pixel counts as changed only when it differs from every reference pixel this close,
// px: the picture was resampled twice, by the camera's move and by the lining up.
const int kLinedUpTolerance = 1;

// Per-camera pictures of one judgement for the debug streams, a slot per camera; an empty slot is
// a skipped camera.
struct JudgementPictures {
  explicit JudgementPictures(size_t cameras)
      : differences(cameras), presenceMasks(cameras), newDartMasks(cameras) {}
  std::vector<cv::Mat> differences;
  std::vector<cv::Mat> presenceMasks;
  std::vector<cv::Mat> newDartMasks;
  std::vector<cv::Mat> tips;  // appended by the tip search, in camera order (debug judges in turn)
};

// A cleaned mask with the unfiltered difference it came from; the tip search follows the dart's
// point into the difference where the cleaning has erased it.
struct NewDart {
  cv::Mat mask;
  cv::Mat difference;
};

// A judged picture in its reference's pixels, its difference to the reference and the cleaned
// mask of that. After a lining up, `residue` holds what the leftover misalignment explains (see
// the tip finder).
struct Compared {
  cv::Mat average;
  NewDart presence;
  cv::Mat residue;
  bool linedUp() const { return !residue.empty(); }
};

void createStreamers() {
  if (!dart_diff_streamer) dart_diff_streamer = std::make_unique<streamer>(stream_ports::kDartDiff, 1);
  if (!dart_thresh_streamer) dart_thresh_streamer = std::make_unique<streamer>(stream_ports::kDartMask, 1);
  if (!dart_thresh_diff_streamer) dart_thresh_diff_streamer = std::make_unique<streamer>(stream_ports::kNewestDartMask, 1);
  if (!dart_tip_streamer) dart_tip_streamer = std::make_unique<streamer>(stream_ports::kDartTips, 1);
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
  if (view_warps.size() != count) view_warps.resize(count, cv::Matx33d::eye());
  if (judged_creeps.size() != count) judged_creeps.resize(count, cv::Matx33d::eye());
  if (ready_references.size() != count) ready_references.resize(count);
  if (previous_states.size() != count) previous_states.resize(count, best_previous_state);
}

void initialise(bool debug) {
  if (debug) createStreamers();
  initialized = true;
}

// The frames' sums are kept in 16 bits while they cannot overflow there, at half the memory
// traffic of float sums; either holds every sum exactly, and both are averaged by convertTo's
// same single-precision formula, so the average is the same.
int sumType(const DartParams& params) {
  return params.framesToAverage <= UINT16_MAX / UINT8_MAX ? CV_16UC1 : CV_32FC1;
}

void startCollection(const std::vector<cv::Mat>& frames, const DartParams& params) {
  collecting_frames = true;
  frames_collected = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    accumulated_frames[k] =
        frames[k].empty() ? cv::Mat() : cv::Mat::zeros(frames[k].size(), sumType(params));
    frames_summed[k] = 0;
  }
}

void addTo16BitSum(const cv::Mat& grey, cv::Mat& sum) {
  for (int row = 0; row < grey.rows; ++row) {
    const uchar* levels = grey.ptr<uchar>(row);
    uint16_t* sums = sum.ptr<uint16_t>(row);
    for (int col = 0; col < grey.cols; ++col) sums[col] += levels[col];
  }
}

void addToAccumulator(size_t k, const cv::Mat& frame, const DartParams& params) {
  cv::Mat& sum = accumulated_frames[k];
  if (sum.empty()) sum = cv::Mat::zeros(frame.size(), sumType(params));
  const cv::Mat grey = grey_frames::greyOf(frame);
  if (sum.depth() == CV_16U) {
    addTo16BitSum(grey, sum);
  } else {
    cv::accumulate(grey, sum);
  }
  ++frames_summed[k];
}

void collect(const std::vector<cv::Mat>& frames, const DartParams& params) {
  for (size_t k = 0; k < frames.size(); ++k) {
    if (!frames[k].empty()) addToAccumulator(k, frames[k], params);
  }
  ++frames_collected;
}

DartBoardState nextGuess(DartBoardState state) {
  switch (state) {
    case CLEAN: return DART_1;
    case DART_1: return DART_2;
    default: return DART_3;
  }
}

// A camera without a current frame, a background or any summed frame cannot be judged.
bool canJudge(const std::vector<cv::Mat>& frames, const std::vector<cv::Mat>& backgrounds,
              size_t k) {
  return !frames[k].empty() && k < backgrounds.size() && !backgrounds[k].empty() &&
         frames_summed[k] > 0 && !accumulated_frames[k].empty();
}

cv::Mat averagedPicture(size_t k) {
  cv::Mat average;
  accumulated_frames[k].convertTo(average, CV_8U, 1.0 / frames_summed[k]);
  return average;
}

// The empty board as this camera last saw it: refreshed, or the calibration background (a grey
// background serves as it is; the detector converts its backgrounds once, where it sets them).
cv::Mat referenceOf(size_t k, const cv::Mat& background) {
  const cv::Mat& refreshed = refreshed_references[k];
  if (!refreshed.empty() && refreshed.size() == background.size()) return refreshed;
  return grey_frames::greyOf(background);
}

// The part of a picture a lined-up comparison looks at: the lining up fills the frame's edges it
// uncovers with copies of their neighbours.
cv::Rect linedUpInner(const cv::Size& size) {
  return cv::Rect(kLinedUpMargin, kLinedUpMargin, size.width - 2 * kLinedUpMargin,
                  size.height - 2 * kLinedUpMargin);
}

// Difference of a lined-up picture to an earlier one in the same pixels: with a pixel of
// tolerance (both were resampled) and nothing at the frame's edges.
cv::Mat linedUpDifference(const cv::Mat& earlier, const cv::Mat& aligned,
                          const DartParams& params) {
  const cv::Mat difference =
      view_registration::toleratedDifference(earlier, aligned, kLinedUpTolerance, params.light);
  const cv::Rect inner = linedUpInner(difference.size());
  cv::Mat kept = cv::Mat::zeros(difference.size(), difference.type());
  if (inner.width > 0 && inner.height > 0) difference(inner).copyTo(kept(inner));
  return kept;
}

// Changed share of `aligned` against `reference` away from the frame's edges, %.
double changedAwayFromEdges(const cv::Mat& reference, const cv::Mat& aligned,
                            const DartParams& params) {
  const cv::Mat mask = cleanedMask(linedUpDifference(reference, aligned, params), params);
  const cv::Rect inner = linedUpInner(mask.size());
  if (inner.width <= 0 || inner.height <= 0) return 100.0;
  return 100.0 * cv::countNonZero(mask(inner)) / static_cast<double>(inner.area());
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
  view_warps[k] = moved.warp * view_warps[k];
  refreshed_references[k] = average;
  LOG_WARN("Camera " + CYAN(std::to_string(k)) + " moved by " +
           CYAN(number_text::decimals(moved.shift, 1)) + " px (turned " +
           CYAN(number_text::decimals(moved.turn, 2)) +
           " degrees) while the board was clear: its empty-board reference is taken again and "
           "its tips are mapped back to its calibration");
  return true;
}

// Every camera that saw the clear board the others agree on keeps that picture as reference; one
// that saw change is checked for a knock. A camera that still sees change it cannot explain by a
// knock may be seeing a dart the others missed (a dark dart over a dark ring, a thin one seen
// end-on): then no camera takes its picture as reference, since a reference with a dart in it
// shows that dart's removal as a change at the next takeout and hides it until then.
void refreshReferences(const std::vector<CameraDetectionResult>& cameras,
                       const std::vector<bool>& judged, const std::vector<cv::Mat>& backgrounds,
                       const DartParams& params) {
  bool dartSeen = false;
  for (size_t k = 0; k < cameras.size(); ++k) {
    if (judged[k] && cameras[k].state != CLEAN && !reregistered(k, backgrounds[k], params))
      dartSeen = true;
  }
  if (dartSeen) {
    LOG_INFO("Empty-board references kept: a camera still sees change on the board agreed clear");
    return;
  }
  std::string refreshed;
  for (size_t k = 0; k < cameras.size(); ++k) {
    if (!judged[k] || cameras[k].state != CLEAN) continue;
    // The picture as it came becomes the reference: its pixels lie where the calibration's do
    // after the creep this judgement found.
    refreshed_references[k] = averagedPicture(k);
    view_warps[k] = judged_creeps[k] * view_warps[k];
    refreshed += (refreshed.empty() ? "" : ", ") + std::to_string(k);
  }
  if (!refreshed.empty())
    LOG_INFO("Empty-board reference refreshed for camera " + CYAN(refreshed) +
             ": the cameras agree the board is clear");
}

// A pixel of camera k's picture where its calibration has it.
cv::Point2f inCalibration(size_t k, cv::Point2f at) {
  view_registration::Registration back;
  back.warp = view_warps[k].inv();
  return view_registration::toCurrent(back, at);
}

// The dilations then erosions that follow the median, on grey levels or on a binary picture.
cv::Mat dilatedThenEroded(const cv::Mat& picture, const DartParams& params) {
  cv::Mat dilated;
  cv::Mat eroded;
  const cv::Mat defaultElement;
  cv::dilate(picture, dilated, defaultElement, cv::Point(-1, -1), params.dilateIterations,
             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::erode(dilated, eroded, defaultElement, cv::Point(-1, -1), params.erodeIterations,
            cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  return eroded;
}

// Grey-level cleaning before the threshold: removes speckle and closes small gaps in the dart.
cv::Mat smoothDifference(const cv::Mat& difference, const DartParams& params) {
  cv::Mat median;
  cv::medianBlur(difference, median, params.medianKernelSize);
  return dilatedThenEroded(median, params);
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

// The smoothing's filters only rank the levels of a window, so a pixel of the smoothed difference
// is above the threshold exactly when enough of its window is: for the median more than half of
// it, for the dilation any pixel, for the erosion all. So the threshold comes first and the
// filters run on the binary picture, where the median is a count of the window's pixels above it
// (over the median's replicated border). The mask is the smoothed difference's threshold to the
// pixel, and the count costs a fraction of the median.
cv::Mat smoothedAboveThreshold(const cv::Mat& difference, const DartParams& params) {
  cv::Mat above;
  cv::threshold(difference, above, params.diffThreshold, 1, cv::THRESH_BINARY);
  const int side = params.medianKernelSize;
  cv::Mat counts;
  cv::boxFilter(above, counts, CV_16U, cv::Size(side, side), cv::Point(-1, -1), false,
                cv::BORDER_REPLICATE);
  const cv::Mat majority = counts > side * side / 2;
  return dilatedThenEroded(majority, params);
}

// The thresholded mask closed and opened, large element first, to fill gaps and drop specks.
cv::Mat closedAndOpened(cv::Mat mask, const DartParams& params) {
  const int large = params.morphKernelSize;
  const int small = params.morphKernelSize / 2;
  mask = morphologyStep(mask, cv::MORPH_CLOSE, large);
  mask = morphologyStep(mask, cv::MORPH_OPEN, large);
  mask = morphologyStep(mask, cv::MORPH_CLOSE, small);
  return morphologyStep(mask, cv::MORPH_OPEN, small);
}

// How far the cleaning reaches, px: a pixel of the mask depends on the difference no farther away
// than this (the median's radius, one pixel per grey dilation and erosion, and at most side - 1
// per half of each closing and opening).
int cleaningReach(const DartParams& params) {
  return params.medianKernelSize / 2 + params.dilateIterations + params.erodeIterations +
         4 * (params.morphKernelSize - 1) + 4 * std::max(0, params.morphKernelSize / 2 - 1);
}

const int kRegionCell = 32;  // px; the changed pixels are gathered on a grid of such cells

// 255 for each cell of kRegionCell px that holds a difference above the threshold, 0 elsewhere.
// Each band of kRegionCell rows is first taken to its highest level per column, which the
// compiler does many pixels at a time, and the cells are then read off that one row.
cv::Mat cellsAbove(const cv::Mat& difference, double threshold) {
  cv::Mat cells = cv::Mat::zeros((difference.rows + kRegionCell - 1) / kRegionCell,
                                 (difference.cols + kRegionCell - 1) / kRegionCell, CV_8UC1);
  if (threshold >= 255.0) return cells;
  // Levels are whole numbers: above the threshold is above its whole part.
  const int level = static_cast<int>(std::floor(threshold));
  std::vector<uchar> highest(difference.cols);
  for (int band = 0; band < cells.rows; ++band) {
    std::fill(highest.begin(), highest.end(), 0);
    const int end = std::min(difference.rows, (band + 1) * kRegionCell);
    for (int row = band * kRegionCell; row < end; ++row) {
      const uchar* pixels = difference.ptr<uchar>(row);
      for (int col = 0; col < difference.cols; ++col)
        highest[col] = std::max(highest[col], pixels[col]);
    }
    uchar* cellRow = cells.ptr<uchar>(band);
    for (int col = 0; col < difference.cols; ++col)
      if (highest[col] > level) cellRow[col / kRegionCell] = 255;
  }
  return cells;
}

// Rectangles that hold every pixel the cleaning can set, each grown by the reach. The median,
// the grey dilation and erosion pass no level above the largest of their window, so the
// smoothed difference exceeds the threshold only within the reach of a pixel that already did;
// the closings and openings then add pixels only within the reach as well. Far from every such
// pixel the mask is empty, whatever the difference there.
std::vector<cv::Rect> regionsToClean(const cv::Mat& difference, const DartParams& params) {
  cv::Mat cells = cellsAbove(difference, params.diffThreshold);
  if (cv::countNonZero(cells) == 0) return {};
  // Each changed cell grows by the reach (whole cells), which joins cells within it of each other.
  const int grow = (cleaningReach(params) + kRegionCell - 1) / kRegionCell;
  cv::dilate(cells, cells,
             cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * grow + 1, 2 * grow + 1)));
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  const int count = cv::connectedComponentsWithStats(cells, labels, stats, centroids, 8);
  const cv::Rect whole(0, 0, difference.cols, difference.rows);
  std::vector<cv::Rect> regions;
  for (int label = 1; label < count; ++label) {
    const cv::Rect inCells(
        stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
        stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
    regions.push_back(cv::Rect(inCells.tl() * kRegionCell, inCells.size() * kRegionCell) & whole);
  }
  return regions;
}

void measurePresence(const cv::Mat& presence, CameraDetectionResult& entry) {
  entry.changedPixels = cv::countNonZero(presence);
  entry.totalPixels = presence.rows * presence.cols;
  const double percent = static_cast<double>(entry.changedPixels) / entry.totalPixels * 100.0;
  entry.changedPercent = static_cast<float>(percent);
}

double changedPercentOf(const cv::Mat& presence) {
  CameraDetectionResult measured;
  measurePresence(presence, measured);
  return measured.changedPercent;
}

NewDart changeOf(const cv::Mat& difference, const DartParams& params) {
  return NewDart{cleanedMask(difference, params), difference};
}

// Camera k's reference made ready, once per reference picture (the ready one holds its picture,
// so a new reference never shares its pixels' address).
const ReadyReference& readyReferenceOf(size_t k, const cv::Mat& reference,
                                       const DartParams& params) {
  ReadyReference& kept = ready_references[k];
  const cv::Mat& held = kept.light.picture;
  if (held.data != reference.data || held.size() != reference.size())
    kept = ReadyReference{light_matching::prepared(reference, params.light),
                          creep_estimate::prepared(reference, params.creep)};
  return kept;
}

// The averaged picture against the reference. A camera creeps (a mount sags, a webcam settles in
// its clip), and a picture that moved by a pixel outlines every wire and ring edge as a change:
// when the picture as it came shows change, a picture that crept by minCreepPx or more is lined
// up with the reference and compared again. Below that the cleaning's median erases the thin
// traces of the move. A lining up that leaves more change than it found was no creep: the
// picture is then compared as it came, since a creep found where there was none would move every
// tip.
Compared comparedWithReference(size_t k, const cv::Mat& reference, const cv::Mat& average,
                               const DartParams& params) {
  judged_creeps[k] = cv::Matx33d::eye();
  const ReadyReference& ready = readyReferenceOf(k, reference, params);
  const Compared asItCame{
      average, changeOf(light_matching::matchedDifference(ready.light, average, params.light),
                        params),
      cv::Mat()};
  const double changed = changedPercentOf(asItCame.presence.mask);
  if (changed < kPresencePercent) return asItCame;
  const view_registration::Registration creep =
      creep_estimate::creepOf(ready.creep, average, params.creep);
  const double moved = creep_estimate::largestMove(creep.warp, average.size());
  if (moved < params.minCreepPx) return asItCame;
  const cv::Mat aligned = view_registration::alignedPicture(average, creep);
  const Compared linedUp{aligned, changeOf(linedUpDifference(reference, aligned, params), params),
                         view_registration::misalignmentResidue(reference)};
  const double left = changedPercentOf(linedUp.presence.mask);
  LOG_DEBUG("Camera " + CYAN(std::to_string(k)) + " seems to have crept by " +
            CYAN(number_text::decimals(moved, 1)) + " px (turned " +
            CYAN(number_text::decimals(creep.turn, 2)) + " degrees) from its reference: " +
            CYAN(number_text::decimals(changed, 3)) + " % changed as it came, " +
            CYAN(number_text::decimals(left, 3)) + " % lined up");
  if (left > changed) return asItCame;
  judged_creeps[k] = creep.warp;
  return linedUp;
}

void writeJudgementPictures(size_t k, const cv::Mat& difference, const cv::Mat& presence,
                            const cv::Mat& average, const cv::Mat& newDart) {
  const std::string suffix = std::to_string(k) + ".jpg";
  debug_folder::makeStageDirectory(kStage);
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
NewDart newDartOf(size_t k, const Compared& compared, const DartParams& params) {
  NewDart newDart = compared.presence;
  const cv::Mat& earlier = working_backgrounds[k];
  if (!earlier.empty()) {
    newDart = changeOf(compared.linedUp()
                           ? linedUpDifference(earlier, compared.average, params)
                           : light_matching::matchedDifference(earlier, compared.average,
                                                               params.light),
                       params);
  }
  // The average is this judgement's own picture, which nothing writes to: kept, not copied.
  working_backgrounds[k] = compared.average;
  return newDart;
}

void findTip(size_t k, const NewDart& newDart, const cv::Mat& residue, bool debug,
             CameraDetectionResult& entry, JudgementPictures& pictures) {
  const auto found = tip_finder::detectTipAndCenter(newDart.mask, debug, static_cast<int>(k),
                                                    pictures.tips, newDart.difference, residue);
  if (cv::norm(found.first) > 0.0) {
    entry.tip = inCalibration(k, found.first);
    entry.center = inCalibration(k, found.second);
    entry.tipFound = true;
  }
}

CameraDetectionResult judgeCamera(size_t k, const cv::Mat& background, bool debug,
                                  const DartParams& params, JudgementPictures& pictures) {
  CameraDetectionResult entry;
  const Compared compared =
      comparedWithReference(k, referenceOf(k, background), averagedPicture(k), params);
  const NewDart& presence = compared.presence;
  const cv::Mat& average = compared.average;
  measurePresence(presence.mask, entry);
  // The smoothed difference of the whole picture is only shown, so only made for the pictures.
  const cv::Mat difference = debug ? smoothDifference(presence.difference, params) : cv::Mat();

  DartBoardState guess = CLEAN;
  NewDart newDart = presence;
  if (entry.changedPercent >= kPresencePercent) {
    guess = nextGuess(previous_states[k]);
    newDart = newDartOf(k, compared, params);
  } else {
    // Only this camera's dart picture is stale; the others still hold the darts they saw until
    // the cameras agree that the board was cleared.
    working_backgrounds[k].release();
  }
  if (debug) writeJudgementPictures(k, difference, presence.mask, average, newDart.mask);
  if (guess != CLEAN) {
    findTip(k, newDart, compared.residue, debug, entry, pictures);
  } else if (debug) {
    writeCleanTipPicture(k, average.size());
  }
  if (debug) {
    LOG_INFO("STATE GUESS: From: " + getDartBoardStateName(previous_states[k]) + " -> " +
             getDartBoardStateName(guess) + " (camera " + std::to_string(k) + ", " +
             number_text::decimals(entry.changedPercent, 3) + " % changed)");
  }
  previous_states[k] = guess;
  entry.state = guess;
  pictures.differences[k] = difference;
  pictures.presenceMasks[k] = presence.mask;
  pictures.newDartMasks[k] = newDart.mask;
  return entry;
}

// A skipped camera keeps its last guess and leaves empty slots in the debug mosaics.
CameraDetectionResult skipCamera(size_t k) {
  LOG_WARN("Camera " + CYAN(std::to_string(k)) +
           " has no frame or background for this judgement; it does not vote");
  CameraDetectionResult entry;
  entry.state = previous_states[k];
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
  JudgementPictures pictures(frames.size());
  std::vector<bool> judged(frames.size(), false);
  result.cameras.resize(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    judged[k] = canJudge(frames, backgrounds, k);
    if (!judged[k]) result.cameras[k] = skipCamera(k);
  }
  // The cameras are judged at once, each on its own core where one is free: a camera's judgement
  // touches only its own slots of the stage memory. With debug pictures they take turns, so the
  // pictures and their lines come in camera order.
  const auto judgeCameras = [&](const cv::Range& cameras) {
    for (int k = cameras.start; k < cameras.end; ++k) {
      if (judged[k]) result.cameras[k] = judgeCamera(k, backgrounds[k], debug, params, pictures);
    }
  };
  const cv::Range all(0, static_cast<int>(frames.size()));
  if (debug) {
    judgeCameras(all);
  } else {
    cv::parallel_for_(all, judgeCameras, static_cast<double>(frames.size()));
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

}  // namespace

std::string getDartBoardStateName(DartBoardState state) {
  switch (state) {
    case CLEAN: return "CLEAN";
    case DART_1: return "DART_1";
    case DART_2: return "DART_2";
    case DART_3: return "DART_3";
  }
  return "UNKNOWN";
}

DartStateResult processDartState(const std::vector<cv::Mat>& frames,
                                 const std::vector<cv::Mat>& backgrounds, bool motionEvent,
                                 bool debug, const DartParams& params) {
  if (!initialized) initialise(debug);
  matchCameraCount(frames.size());
  if (motionEvent && !collecting_frames) startCollection(frames, params);
  if (!collecting_frames) return DartStateResult{};
  collect(frames, params);
  if (frames_collected < params.framesToAverage) return DartStateResult{};
  collecting_frames = false;
  return judge(frames, backgrounds, debug, params);
}

// Cleans only where the mask can be set, each region with a margin of the reach around it, so
// that every pixel of the region sees all it would see in the whole picture: the result is the
// whole picture's cleaning to the pixel, at the cost of the changed part.
cv::Mat cleanedMask(const cv::Mat& difference, const DartParams& params) {
  cv::Mat mask = cv::Mat::zeros(difference.size(), CV_8UC1);
  const int reach = cleaningReach(params);
  const cv::Rect whole(0, 0, difference.cols, difference.rows);
  for (const cv::Rect& region : regionsToClean(difference, params)) {
    const cv::Rect padded = cv::Rect(region.x - reach, region.y - reach, region.width + 2 * reach,
                                     region.height + 2 * reach) &
                            whole;
    const cv::Mat cleaned = closedAndOpened(smoothedAboveThreshold(difference(padded), params),
                                            params);
    cleaned(cv::Rect(region.tl() - padded.tl(), region.size())).copyTo(mask(region));
  }
  return mask;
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
  judged_creeps.clear();
  // The ready references stay: each holds the picture it was made from and is only used for that
  // picture, so a reset cannot make one wrong.
}

}  // namespace dart_processing
