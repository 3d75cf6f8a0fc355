// The network side: a score's way from the queue to a WebSocket client on loopback, and the
// cost of showing the raw mosaic on an MJPEG stream with and without a viewer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "bench_scene.h"
#include "common/score_queue.h"
#include "loopback/loopback_client.h"
#include "service/combined_frame.h"
#include "service/streamer.h"
#include "service/websocket_service.h"
#include "stream_viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<loopback::TcpClient> connectScoreClient(int port) {
  auto client = std::make_unique<loopback::TcpClient>(port);
  client->sendText(
      "GET /scores HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::string head;
  if (!client->readUntil("\r\n\r\n", head)) return nullptr;
  return client;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Push on the queue until the client holds the text frame; median and worst per run.
void BM_ScoreToWebSocketClient(benchmark::State& state) {
  auto queue = std::make_shared<ScoreQueue>();
  const int port = loopback::freePort();
  WebSocketService service(queue, port);
  service.start();
  auto client = connectScoreClient(port);
  if (!client || !loopback::waitFor([] { return WebSocketService::connectedClients() > 0; })) {
    state.SkipWithError("no WebSocket connection");
    return;
  }
  DetectorResult result;
  result.dartDetected = true;
  result.score = "T20";
  result.cameraIndex = 1;
  std::vector<double> latenciesMs;
  for (auto _ : state) {
    const auto start = Clock::now();
    queue->push(result);
    loopback::WebSocketFrame frame;
    if (!loopback::readWebSocketFrame(*client, frame)) {
      state.SkipWithError("the score never arrived");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    latenciesMs.push_back(seconds * 1000.0);
  }
  state.counters["median_ms"] = percentile(latenciesMs, 0.5);
  state.counters["worst_ms"] = percentile(latenciesMs, 1.0);
  client.reset();
  service.stop();
}

cv::Mat rawMosaic(const benchmark::State& state) {
  return debug::createCombinedFrame(bench_scene::scene(state.range(0), state.range(1)).emptyFrames,
                                    "RAW");
}

void BM_RawMosaic(benchmark::State& state) {
  const auto& frames = bench_scene::scene(state.range(0), state.range(1)).emptyFrames;
  for (auto _ : state) benchmark::DoNotOptimize(debug::createCombinedFrame(frames, "RAW"));
}

// What a viewer costs per pushed picture, wherever it runs: the JPEG at quality 80.
void BM_JpegEncodeMosaic(benchmark::State& state) {
  const cv::Mat mosaic = rawMosaic(state);
  std::vector<unsigned char> jpeg;
  for (auto _ : state) cv::imencode(".jpg", mosaic, jpeg, {cv::IMWRITE_JPEG_QUALITY, 80});
}

void runStreamerPush(benchmark::State& state, bool withViewer) {
  const cv::Mat mosaic = rawMosaic(state);
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 30);
  std::unique_ptr<StreamViewer> viewer;
  if (withViewer) {
    viewer = std::make_unique<StreamViewer>(port);
    if (!loopback::waitFor([&] { return stream.hasClients(); })) {
      state.SkipWithError("the viewer was not accepted");
      return;
    }
  }
  const uint64_t before = stream.encodings();
  for (auto _ : state) {
    stream.push(mosaic);
    // One frame interval at 30 fps, as a camera would push; the encoder thread's work in it
    // is measured by BM_JpegEncodeMosaic.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
    state.ResumeTiming();
  }
  state.counters["encodings_per_push"] =
      static_cast<double>(stream.encodings() - before) / static_cast<double>(state.iterations());
}

void BM_StreamerPushUnwatched(benchmark::State& state) { runStreamerPush(state, false); }
void BM_StreamerPushOneViewer(benchmark::State& state) { runStreamerPush(state, true); }

void frameSizes(benchmark::internal::Benchmark* bench) {
  bench->Args({1280, 720})->Args({960, 540})->Unit(benchmark::kMillisecond);
  // Wall-clock time, and the CPU time of every thread of the process: OpenCV spreads work over
  // its own threads, and on a shared machine the CPU time is the steadier figure.
  bench->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ScoreToWebSocketClient)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMosaic)->Apply(frameSizes);
BENCHMARK(BM_JpegEncodeMosaic)->Apply(frameSizes);
// Paced cases: a fixed count, since their pauses do not count towards the minimum time.
BENCHMARK(BM_StreamerPushUnwatched)->Apply(frameSizes)->Iterations(60);
BENCHMARK(BM_StreamerPushOneViewer)->Apply(frameSizes)->Iterations(60);
