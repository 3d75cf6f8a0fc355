// Opening, reading and averaging camera frames.
#include "camera/camera.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <thread>

#include "common/logging.h"

namespace camera {

namespace {

const int kMjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');

// Pause after every capture pass, so the loop does not outrun the cameras.
constexpr std::chrono::milliseconds kPassPause(16);

std::string cyan(int value) { return CYAN(std::to_string(value)); }

std::string toLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void seekVideo(cv::VideoCapture& capture, const std::string& source, int index) {
  const double seconds = seekSeconds(index);
  if (seconds <= 0 || !capture.isOpened()) return;
  const double videoFps = capture.get(cv::CAP_PROP_FPS);
  if (videoFps <= 0) {
    LOG_WARN("Could not determine FPS for video " + source + ", skipping seek");
    return;
  }
  const int frame = static_cast<int>(videoFps * seconds);
  capture.set(cv::CAP_PROP_POS_FRAMES, frame);
  LOG_DEBUG("Seeked video " + cyan(index + 1) + " forward by " + CYAN(std::to_string(seconds)) +
            " seconds (frame " + cyan(frame) + ")");
}

// The helpers fill a capture passed in (rather than returning one) so their log lines carry
// the CAMERA module name like the rest of camera opening.
void openVideoFile(cv::VideoCapture& capture, const std::string& source, int index) {
  LOG_DEBUG("Detected video file: " + source);
  capture.open(source, cv::CAP_ANY);
  seekVideo(capture, source, index);
}

void openDevice(cv::VideoCapture& capture, const std::string& source, int index, int width,
                int height, int fps) {
  capture.open(source, cv::CAP_V4L2);
  // The device may refuse any of these; the verification report shows what it delivers.
  capture.set(cv::CAP_PROP_FRAME_WIDTH, width);
  capture.set(cv::CAP_PROP_FRAME_HEIGHT, height);
  capture.set(cv::CAP_PROP_FPS, fps);
  capture.set(cv::CAP_PROP_FOURCC, kMjpg);
  LOG_DEBUG("Opened camera " + cyan(index + 1) + " at " + cyan(width) + "x" + cyan(height) + " @ " +
            cyan(fps) + " FPS" + " (FOURCC: " + CYAN(std::string("MJPG")) + ")");
}

void reportDeviceFormat(cv::VideoCapture& capture, int index, int width, int height, int fps) {
  const int actualWidth = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
  const int actualHeight = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
  const int actualFps = static_cast<int>(capture.get(cv::CAP_PROP_FPS));
  const int actualFourcc = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
  LOG_DEBUG("Camera " + cyan(index + 1) + " verification:");
  LOG_DEBUG("  Resolution: " + cyan(actualWidth) + "x" + cyan(actualHeight) +
            " (expected: " + cyan(width) + "x" + cyan(height) + ")");
  LOG_DEBUG("  FPS: " + cyan(actualFps) + " (expected: " + cyan(fps) + ")");
  LOG_DEBUG("  FOURCC: " + CYAN(decodeFourCC(actualFourcc)) +
            " (expected: " + CYAN(std::string("MJPG")) + ")");
  LOG_DEBUG("  Backend: " + CYAN(capture.getBackendName()) +
            " (expected: " + CYAN(std::string("V4L2")) + ")");
}

// Running mean of one camera's frames, summed as they arrive so that averaging many passes
// holds one sum per camera, not every frame. Frames of another size or type than the first
// (a device that switched format mid-capture) are left out rather than aborting calibration.
class RunningAverage {
 public:
  void add(const cv::Mat& frame) {
    if (frame.empty()) return;
    if (first.empty()) {
      first = frame;
    } else if (frame.size() != first.size() || frame.type() != first.type()) {
      return;
    }
    cv::Mat asFloat;
    frame.convertTo(asFloat, CV_32F);
    if (sum.empty()) {
      sum = asFloat;
    } else {
      sum += asFloat;
    }
    ++added;
  }

  cv::Mat result() {
    if (added == 0) return cv::Mat();
    if (added == 1) return first;
    sum /= added;
    cv::Mat average;
    sum.convertTo(average, CV_8U);
    return average;
  }

 private:
  cv::Mat first;  // the first frame; its size and type admit the later ones
  cv::Mat sum;    // 32-bit float sum of the admitted frames
  int added = 0;  // frames in the sum
};

}  // namespace

double seekSeconds(int index) { return kFirstSeekSeconds - kSeekStepSeconds * index; }

bool isVideoFile(const std::string& path) {
  static const std::array<const char*, 5> kExtensions = {".mp4", ".avi", ".mkv", ".mov", ".wmv"};
  const std::string lower = toLower(path);
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&lower](const char* extension) { return endsWith(lower, extension); });
}

std::string decodeFourCC(int code) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((static_cast<unsigned int>(code) >> shift) & 0xFF);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

bool initializeCameras(std::vector<cv::VideoCapture>& cameras,
                       const std::vector<std::string>& sources, int width, int height, int fps) {
  cameras.clear();
  LOG_INFO("Initializing " + cyan(static_cast<int>(sources.size())) + " cameras...");
  for (size_t i = 0; i < sources.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::string& source = sources[i];
    LOG_DEBUG("Opening camera " + cyan(index + 1) + ": " + source);
    const bool video = isVideoFile(source);
    cv::VideoCapture capture;
    if (video) {
      openVideoFile(capture, source, index);
    } else {
      openDevice(capture, source, index, width, height, fps);
    }
    if (!capture.isOpened()) {
      LOG_ERROR("Failed to open camera/video " + source);
      return false;
    }
    if (!video) reportDeviceFormat(capture, index, width, height, fps);
    cameras.push_back(std::move(capture));
    LOG_INFO("Camera/video " + cyan(index + 1) + " initialized successfully");
  }
  return !cameras.empty();
}

bool rewindVideos(std::vector<cv::VideoCapture>& cameras, const std::vector<std::string>& sources) {
  const bool allVideos = std::all_of(sources.begin(), sources.end(), isVideoFile);
  if (cameras.size() != sources.size() || !allVideos) return false;
  for (size_t i = 0; i < cameras.size(); ++i) {
    cameras[i].set(cv::CAP_PROP_POS_FRAMES, 0);
    seekVideo(cameras[i], sources[i], static_cast<int>(i));
  }
  return true;
}

std::vector<cv::Mat> captureFrames(std::vector<cv::VideoCapture>& cameras) {
  std::vector<cv::Mat> frames(cameras.size());
  bool anyDelivered = false;
  for (size_t i = 0; i < cameras.size(); ++i) {
    cv::Mat frame;
    if (cameras[i].read(frame) && !frame.empty()) {
      frames[i] = frame;
      anyDelivered = true;
    } else {
      LOG_ERROR("Failed to capture frame from camera " + cyan(static_cast<int>(i) + 1));
    }
  }
  std::this_thread::sleep_for(kPassPause);
  if (!anyDelivered) frames.clear();
  return frames;
}

std::vector<cv::Mat> captureAndAverageFrames(std::vector<cv::VideoCapture>& cameras, int count) {
  std::vector<RunningAverage> sums(cameras.size());
  bool anyPass = false;
  for (int pass = 0; pass < count; ++pass) {
    const std::vector<cv::Mat> frames = captureFrames(cameras);
    if (frames.empty()) continue;
    anyPass = true;
    for (size_t camera = 0; camera < frames.size(); ++camera) sums[camera].add(frames[camera]);
  }
  if (!anyPass) return {};
  std::vector<cv::Mat> averaged;
  for (RunningAverage& sum : sums) averaged.push_back(sum.result());
  return averaged;
}

}  // namespace camera
