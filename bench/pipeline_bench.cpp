// The per-frame path of the geometry detector against the floor: the motion work no
// implementation can skip, done directly with OpenCV on the same frames.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "bench_scene.h"
#include "common/stream_ports.h"
#include "detector/geometry_detector.h"
#include "loopback/loopback_client.h"
#include "runtime/dart_processing.h"
#include "runtime/motion_processing.h"
#include "stream_viewer.h"

namespace {

const int kRawStreamPort = stream_ports::kRawMosaic;

// --- The floor ------------------------------------------------------------------------------

// Per camera: one grey conversion and one blur of the new frame (the previous frame's blurred
// grey is kept), then difference, threshold, closing and count.
struct MotionFloor {
  motion_processing::MotionParams params;
  cv::Mat element = cv::getStructuringElement(
      params.morphShape, cv::Size(params.morphKernelSize, params.morphKernelSize));
  std::vector<cv::Mat> previousBlurred;
  std::vector<int> changed;

  explicit MotionFloor(const std::vector<cv::Mat>& frames)
      : previousBlurred(frames.size()), changed(frames.size(), 0) {
    for (size_t i = 0; i < frames.size(); ++i) previousBlurred[i] = blurredGrey(frames[i]);
  }

  cv::Mat blurredGrey(const cv::Mat& frame) const {
    cv::Mat grey;
    cv::Mat blurred;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(grey, blurred, cv::Size(params.blurKernelSize, params.blurKernelSize),
                     params.blurSigmaX, params.blurSigmaY);
    return blurred;
  }

  void camera(const cv::Mat& frame, size_t i) {
    cv::Mat blurred = blurredGrey(frame);
    cv::Mat difference;
    cv::Mat mask;
    cv::absdiff(previousBlurred[i], blurred, difference);
    cv::threshold(difference, mask, params.diffThreshold, 255, cv::THRESH_BINARY);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, element);
    changed[i] = cv::countNonZero(mask);
    previousBlurred[i] = blurred;
  }
};

// The run loop pauses 16 ms after each capture; work the streamer's threads do then (the
// viewer's JPEG) is not part of the frame's path, as in the running program. The floor is
// paced the same way, so that both start each frame with the same cold caches.
void pauseLikeTheRunLoop(benchmark::State& state) {
  state.PauseTiming();
  std::this_thread::sleep_for(std::chrono::milliseconds(16));
  state.ResumeTiming();
}

void BM_MotionFloor(benchmark::State& state) {
  const auto& frames = bench_scene::scene(state.range(0), state.range(1)).emptyFrames;
  MotionFloor floor(frames);
  for (auto _ : state) {
    for (size_t i = 0; i < frames.size(); ++i) floor.camera(frames[i], i);
    benchmark::DoNotOptimize(floor.changed.data());
    pauseLikeTheRunLoop(state);
  }
}

// The same work with the cameras spread over the cores, to see what per-camera parallelism
// could gain on top of OpenCV's own threading.
void BM_MotionFloorCamerasInParallel(benchmark::State& state) {
  const auto& frames = bench_scene::scene(state.range(0), state.range(1)).emptyFrames;
  MotionFloor floor(frames);
  for (auto _ : state) {
    cv::parallel_for_(cv::Range(0, static_cast<int>(frames.size())), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) floor.camera(frames[i], i);
    });
    benchmark::DoNotOptimize(floor.changed.data());
    pauseLikeTheRunLoop(state);
  }
}

// --- The detector ---------------------------------------------------------------------------

bool portIsFree(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(probe);
  return free;
}

// One calibrated detector at a time: each owns the raw stream port. Switching the frame size
// replaces it and clears the stages' memory, which is sized by the previous frames.
struct DetectorHolder {
  std::unique_ptr<GeometryDetector> detector;
  int width = 0;
  bool rawPortWasFree = false;

  GeometryDetector& forScene(const bench_scene::Scene& scene) {
    if (detector && width == scene.width) return *detector;
    detector.reset();
    motion_processing::resetState();
    dart_processing::resetState();
    rawPortWasFree = portIsFree(kRawStreamPort);
    std::vector<cv::VideoCapture> cameras;
    for (const std::string& pattern : bench_scene::writeStillSequences(scene)) {
      cameras.emplace_back(pattern, cv::CAP_IMAGES);
    }
    RuntimeOptions options;
    options.width = scene.width;
    options.height = scene.height;
    options.fps = 30;
    detector = std::make_unique<GeometryDetector>(options);
    if (!detector->initialize(cameras)) detector.reset();
    width = scene.width;
    return *detector;
  }
};

DetectorHolder holder;

GeometryDetector* detectorFor(benchmark::State& state, const bench_scene::Scene& scene) {
  GeometryDetector& detector = holder.forScene(scene);
  if (!holder.detector) {
    state.SkipWithError("the detector did not calibrate");
    return nullptr;
  }
  dart_processing::resetState();
  detector.process(scene.emptyFrames);  // primes the motion stage's previous frames
  return &detector;
}

void runSteadyState(benchmark::State& state, bool withViewer) {
  const auto& scene = bench_scene::scene(state.range(0), state.range(1));
  GeometryDetector* detector = detectorFor(state, scene);
  if (detector == nullptr) return;
  if (withViewer && !holder.rawPortWasFree) {
    state.SkipWithError("port 8081 is taken by another process");
    return;
  }
  std::unique_ptr<StreamViewer> viewer;
  if (withViewer) {
    viewer = std::make_unique<StreamViewer>(kRawStreamPort);      // a browser on the raw stream
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // accepted and counted
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(detector->process(scene.emptyFrames));
    pauseLikeTheRunLoop(state);
  }
}

void BM_DetectorSteadyUnwatched(benchmark::State& state) { runSteadyState(state, false); }
void BM_DetectorSteadyRawViewer(benchmark::State& state) { runSteadyState(state, true); }

// Brings the board-state stage to the frame before the timed one: a motion event starts the
// six-frame collection, `collected` frames in all.
void collectFrames(const bench_scene::Scene& scene, int collected) {
  dart_processing::resetState();
  for (int i = 0; i < collected; ++i) {
    dart_processing::processDartState(scene.dartFrames, scene.emptyFrames, i == 0, false,
                                      dart_processing::DartParams());
  }
}

void runCollected(benchmark::State& state, int collectedBefore) {
  const auto& scene = bench_scene::scene(state.range(0), state.range(1));
  GeometryDetector* detector = detectorFor(state, scene);
  if (detector == nullptr) return;
  detector->process(scene.dartFrames);  // the motion stage then sees a still board
  for (auto _ : state) {
    state.PauseTiming();
    collectFrames(scene, collectedBefore);
    state.ResumeTiming();
    benchmark::DoNotOptimize(detector->process(scene.dartFrames));
  }
  dart_processing::resetState();
}

// Frame 2 of 6: motion plus one frame added to each camera's average.
void BM_DetectorCollection(benchmark::State& state) { runCollected(state, 1); }
// Frame 6 of 6: the judgement, the tip search and the score.
void BM_DetectorJudgement(benchmark::State& state) { runCollected(state, 5); }

// A live recalibration of the running detector, from the request to its result: 30 capture
// passes per camera (read from each camera's still sequence: decoding the PNGs stands in for
// the cameras' delivery), calibration of the three cameras, the swap and the cache.
void BM_Recalibration(benchmark::State& state) {
  const auto& scene =
      bench_scene::scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  GeometryDetector* detector = detectorFor(state, scene);
  if (detector == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<cv::VideoCapture> cameras;
    for (const std::string& pattern : bench_scene::writeStillSequences(scene)) {
      cameras.emplace_back(pattern, cv::CAP_IMAGES);
    }
    std::string refusal;
    state.ResumeTiming();
    detector->requestRecalibration(true, refusal);
    detector->recalibrateIfRequested(cameras);
  }
  if (detector->recalibrationStatus()["state"] != "succeeded") {
    state.SkipWithError("the recalibration did not succeed");
  }
}

void frameSizes(benchmark::internal::Benchmark* bench) {
  bench->Args({1280, 720})->Args({960, 540})->Unit(benchmark::kMillisecond);
  // Wall-clock time, and the CPU time of every thread of the process: OpenCV spreads work over
  // its own threads, and on a shared machine the CPU time is the steadier figure.
  bench->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace

// Paced cases run a fixed count: their pauses do not count towards the minimum time.
BENCHMARK(BM_MotionFloor)->Apply(frameSizes)->Iterations(100);
BENCHMARK(BM_MotionFloorCamerasInParallel)->Apply(frameSizes)->Iterations(100);
BENCHMARK(BM_DetectorSteadyUnwatched)->Apply(frameSizes)->Iterations(100);
BENCHMARK(BM_DetectorSteadyRawViewer)->Apply(frameSizes)->Iterations(100);
BENCHMARK(BM_DetectorCollection)->Apply(frameSizes);
BENCHMARK(BM_DetectorJudgement)->Apply(frameSizes);
BENCHMARK(BM_Recalibration)->Apply(frameSizes)->Iterations(3);
