// Board-state stage: frame averaging after a motion event, presence and new-dart masks against
// the empty board and the previous dart's picture, tip search and the cameras' vote.
#include "runtime/dart_processing.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "app/logging.h"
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
static std::unique_ptr<streamer> dart_diff_streamer;
static std::unique_ptr<streamer> dart_thresh_streamer;
static std::unique_ptr<streamer> dart_thresh_diff_streamer;
static std::unique_ptr<streamer> dart_tip_streamer;

namespace {

const char* const kStage = "dart_processing";
const double kPresencePercent = 0.22;  // % changed pixels from which a camera sees darts
const double kMinPieceArea = 400.0;    // px^2, exclusive
const double kMaxPieceArea = 20000.0;  // px^2, exclusive
const double kMinTipDistance = 10.0;   // px, exclusive

// Per-camera pictures of one judgement for the debug streams; an empty slot is a skipped camera.
struct JudgementPictures {
  std::vector<cv::Mat> differences;
  std::vector<cv::Mat> presenceMasks;
  std::vector<cv::Mat> newDartMasks;
  std::vector<cv::Mat> tips;
};

struct Piece {
  std::vector<cv::Point> contour;
  double area = 0.0;
};

// What the tip search found, kept together for the tip picture.
struct TipSearch {
  std::vector<Piece> pieces;
  std::vector<cv::Point> hull;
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

// Grey-level cleaning before the threshold: removes speckle and closes small gaps in the dart.
cv::Mat smoothDifference(const cv::Mat& a, const cv::Mat& b, const DartParams& params) {
  cv::Mat difference;
  cv::Mat median;
  cv::Mat dilated;
  cv::Mat eroded;
  cv::absdiff(a, b, difference);
  cv::medianBlur(difference, median, params.medianKernelSize);
  const cv::Mat defaultElement;
  cv::dilate(median, dilated, defaultElement, cv::Point(-1, -1), params.dilateIterations,
             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::erode(dilated, eroded, defaultElement, cv::Point(-1, -1), params.erodeIterations,
            cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  return eroded;
}

cv::Mat morphologyStep(const cv::Mat& mask, int operation, int side) {
  cv::Mat result;
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
  cv::morphologyEx(mask, result, operation, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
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

cv::Mat cleanedMask(const cv::Mat& a, const cv::Mat& b, const DartParams& params) {
  return binaryMask(smoothDifference(a, b, params), params);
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
  debug_pictures::makeStageDirectory(kStage);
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
cv::Mat newDartMask(size_t k, const cv::Mat& average, const cv::Mat& presence,
                    const DartParams& params) {
  cv::Mat mask = working_backgrounds[k].empty()
                     ? presence
                     : cleanedMask(average, working_backgrounds[k], params);
  working_backgrounds[k] = average.clone();
  return mask;
}

void findTip(size_t k, const cv::Mat& newDart, bool debug, CameraDetectionResult& entry,
             JudgementPictures& pictures) {
  const auto found = detectTipAndCenter(newDart, debug, static_cast<int>(k), pictures.tips);
  if (cv::norm(found.first) > 0.0) {
    entry.tip = found.first;
    entry.center = found.second;
    entry.tipFound = true;
  }
}

CameraDetectionResult judgeCamera(size_t k, const cv::Mat& background, bool debug,
                                  const DartParams& params, JudgementPictures& pictures) {
  CameraDetectionResult entry;
  const cv::Mat average = averagedPicture(k);
  const cv::Mat difference = smoothDifference(average, toGrey(background), params);
  const cv::Mat presence = binaryMask(difference, params);
  measurePresence(presence, entry);

  DartBoardState guess = CLEAN;
  cv::Mat newDart = presence;
  if (entry.changedPercent >= kPresencePercent) {
    guess = nextGuess(previous_states[k]);
    newDart = newDartMask(k, average, presence, params);
  } else {
    emptyWorkingBackgrounds();
  }
  if (debug) writeJudgementPictures(k, difference, presence, average, newDart);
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
  pictures.presenceMasks.push_back(presence);
  pictures.newDartMasks.push_back(newDart);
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
  if (cleanVotes >= 2) return CLEAN;
  if (moreVotes >= 2) return static_cast<DartBoardState>(best + 1);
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
  result.state = agreed;
  result.previousState = best;
  best_previous_state = agreed;
  LOG_INFO("");
  return result;
}

std::vector<Piece> findPieces(const cv::Mat& mask) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::vector<Piece> pieces;
  for (auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area > kMinPieceArea && area < kMaxPieceArea) pieces.push_back({std::move(contour), area});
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

void pickFarthestHullPoint(TipSearch& search) {
  double farthest = 0.0;
  cv::Point2f candidate(0.0f, 0.0f);
  for (const cv::Point& point : search.hull) {
    const double distance = cv::norm(cv::Point2f(point) - search.center);
    if (distance > farthest) {
      farthest = distance;
      candidate = cv::Point2f(point);
    }
  }
  search.distance = farthest;
  search.found = farthest > kMinTipDistance;
  if (search.found) search.tip = candidate;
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

cv::Mat drawTipPicture(const cv::Mat& mask, const TipSearch& search) {
  cv::Mat picture;
  cv::cvtColor(mask, picture, cv::COLOR_GRAY2BGR);
  drawPieces(picture, search.pieces);
  cv::polylines(picture, std::vector<std::vector<cv::Point>>{search.hull}, true,
                cv::Scalar(255, 255, 0), 1);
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
  debug_pictures::makeStageDirectory(kStage);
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

std::pair<cv::Point2f, cv::Point2f> detectTipAndCenter(const cv::Mat& mask, bool debug,
                                                       int cameraIndex,
                                                       std::vector<cv::Mat>& tipPictures) {
  const std::pair<cv::Point2f, cv::Point2f> notFound{{0.0f, 0.0f}, {0.0f, 0.0f}};
  if (mask.empty()) return notFound;
  TipSearch search;
  search.pieces = findPieces(mask);
  if (search.pieces.empty()) return notFound;
  search.hull = hullOfPieces(search.pieces);
  if (search.hull.size() <= 2) return notFound;
  if (!centroidOf(search.pieces.front().contour, search.center)) return notFound;
  pickFarthestHullPoint(search);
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
}

}  // namespace dart_processing
