// Calibration cost per camera: the whole driver on a rendered still, and each stage on the
// previous stages' results.
#include <benchmark/benchmark.h>

#include "bench_scene.h"
#include "calibration/board_finder.h"
#include "calibration/bull_processing.h"
#include "calibration/color_processing.h"
#include "calibration/ellipse_processing.h"
#include "calibration/mask_processing.h"
#include "calibration/orientation_processing.h"
#include "calibration/perspective_processing.h"
#include "calibration/roi_processing.h"
#include "calibration/wire_processing.h"
#include "detector/geometry_calibration.h"

namespace {

using geometry_calibration::kBoardSpec;
using geometry_calibration::kMaskParams;
using geometry_calibration::kOrientationParams;
using geometry_calibration::kWireConfig;

// Every stage's input for camera 0 of a scene, made once by running the stages in order.
struct StageInputs {
  // Copying a cv::Mat copies only its header, so this shares its pixels with the cached scene.
  cv::Mat frame;
  cv::Mat region;
  cv::Mat colors;
  mask_processing::MaskBundle masks;
  // The finished record of the whole driver, not one built up by the stages below. Stages that
  // take it therefore see the fields of later stages filled in as well.
  DartboardCalibration record;

  // Frame and record are set before the body runs, because the body reads both. The order inside
  // is fixed too: colours need the region, and masks need the colours and the record's bull
  // centre.
  explicit StageInputs(const bench_scene::Scene& scene)
      : frame(scene.emptyFrames[0]), record(scene.calibrations[0]) {
    region = roi_processing::processROI(frame, false, 0, {});
    colors = color_processing::processColors(region, 0, false, color_processing::ColorParams{});
    masks = mask_processing::processMask(colors, record.bullCenter, 0, false, kMaskParams);
  }
};

// The first two benchmark arguments are the frame width and height. The first call for a size
// renders and calibrates all cameras, so callers must fetch the scene before their timed loop.
const bench_scene::Scene& sceneOf(const benchmark::State& state) {
  return bench_scene::scene(state.range(0), state.range(1));
}

// The only benchmark here with a third argument, the camera index. It must stay below the number
// of rendered cameras, since the vector access is unchecked.
void BM_CalibrateCamera(benchmark::State& state) {
  const auto& scene = sceneOf(state);
  const int camera = static_cast<int>(state.range(2));
  for (auto _ : state) {
    // DoNotOptimize makes the result count as used, so the compiler cannot drop the call being
    // timed.
    benchmark::DoNotOptimize(
        geometry_calibration::calibrateSingleCamera(scene.emptyFrames[camera], camera, false));
  }
}

void BM_StageBoardFinder(benchmark::State& state) {
  // Built outside the loop, so preparing the inputs is not timed. The library may call this
  // function several times while it looks for an iteration count; the inputs are then made again,
  // but the scene comes from its cache.
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(board_finder::findBoard(in.frame, 0, false, {}));
  }
}

void BM_StageROI(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(roi_processing::processROI(in.frame, false, 0, {}));
}

void BM_StageColors(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        color_processing::processColors(in.region, 0, false, color_processing::ColorParams{}));
  }
}

void BM_StageBull(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    // Starts from the frame centre, whereas the mask and ellipse stages are given the bull centre.
    benchmark::DoNotOptimize(
        bull_processing::processBull(in.colors, in.record.frameCenter, 0, false, {}));
  }
}

void BM_StageMasks(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        mask_processing::processMask(in.colors, in.record.bullCenter, 0, false, kMaskParams));
  }
}

void BM_StageEllipses(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    // Works on the original frame together with the masks, so it depends on all three steps of the
    // StageInputs constructor.
    benchmark::DoNotOptimize(ellipse_processing::processEllipse(
        in.frame, in.masks, in.record.bullCenter, in.record.frameCenter, 0, false, {}));
  }
}

void BM_StageWires(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        wire_processing::processWires(in.frame, in.colors, in.record, false, kWireConfig));
  }
}

void BM_StagePerspective(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        perspective_processing::processPerspective(in.frame, in.record, false, kBoardSpec));
  }
}

void BM_StageOrientation(benchmark::State& state) {
  const StageInputs in(sceneOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(orientation_processing::processOrientation(
        in.frame, in.colors, in.record, false, kOrientationParams));
  }
}

void everyCamera(benchmark::internal::Benchmark* bench) {
  // Three cameras at two frame sizes give six cases.
  for (int camera = 0; camera < 3; ++camera) {
    bench->Args({1280, 720, camera})->Args({960, 540, camera});
  }
  // Process CPU time also counts OpenCV's worker threads, while real time is what decides how many
  // iterations run.
  bench->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

void frameSizes(benchmark::internal::Benchmark* bench) {
  bench->Args({1280, 720})->Args({960, 540})->Unit(benchmark::kMillisecond);
  // Wall-clock time, and the CPU time of every thread of the process: OpenCV spreads work over
  // its own threads, and on a shared machine the CPU time is the steadier figure.
  bench->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace

// Registration happens before main, and Apply only records arguments at that point. A scene is
// rendered when a benchmark that needs it runs, so a filtered run pays only for the sizes it uses.
BENCHMARK(BM_CalibrateCamera)->Apply(everyCamera);
BENCHMARK(BM_StageBoardFinder)->Apply(frameSizes);
BENCHMARK(BM_StageROI)->Apply(frameSizes);
BENCHMARK(BM_StageColors)->Apply(frameSizes);
BENCHMARK(BM_StageBull)->Apply(frameSizes);
BENCHMARK(BM_StageMasks)->Apply(frameSizes);
BENCHMARK(BM_StageEllipses)->Apply(frameSizes);
BENCHMARK(BM_StageWires)->Apply(frameSizes);
BENCHMARK(BM_StagePerspective)->Apply(frameSizes);
BENCHMARK(BM_StageOrientation)->Apply(frameSizes);
