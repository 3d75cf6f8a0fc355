// Benchmark runner: quiet logging and a scratch working directory, since the detector writes
// its calibration cache and the image sequences it reads relative to it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "common/logging.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  logging::enableFileLogging = false;
  logging::setLogLevel(logging::ERROR);

  const std::filesystem::path home = std::filesystem::current_path();
  char pattern[] = "/tmp/veltrax-bench-XXXXXX";
  const std::filesystem::path scratch = mkdtemp(pattern);
  std::filesystem::current_path(scratch);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(home);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
