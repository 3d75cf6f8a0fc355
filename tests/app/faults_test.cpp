// The real binary when things go wrong around it: camera sources that end or break mid-run, a
// cache or debug folder that cannot be written, the score port taken. Each fault must give a
// clear log line, leave the score service answering and let SIGINT end the process as usual;
// none may crash or hang it. (A frame size that changes mid-run is tested on the detector: a
// video file always decodes at its stream's size.) ctest runs this program in a network
// namespace of its own where it can, so its fixed ports meet no other program's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <httplib.h>

#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = VELTRAX_BINARY_DIR "/veltrax";
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 10;
// The first camera is read from 3 s into its clip; calibration then averages 30 frames.
constexpr int kLeadInFrames = 3 * kFps;
constexpr int kCalibrationFrames = 30;
constexpr int kScorePort = 13520;
// Longest wait for a log line, seconds (calibration takes a few).
constexpr int kWaitSeconds = 90;

cv::Mat boardPicture(int width, int height) {
  return board_renderer::renderBoard(camera_rig::makeCamera("standard", 0, width, height, 0.0),
                                     board_renderer::RenderOptions());
}

// A clip of the empty board: the lead-in, the calibration frames and `runFrames` more.
void writeBoardVideo(const std::string& path, int runFrames) {
  const cv::Mat board = boardPicture(kWidth, kHeight);
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, board.size());
  ASSERT_TRUE(writer.isOpened());
  for (int k = 0; k < kLeadInFrames + kCalibrationFrames + runFrames; ++k) writer.write(board);
}

void truncateTo(const std::string& path, double share) {
  fs::resize_file(path, static_cast<uintmax_t>(fs::file_size(path) * share));
}

// Overwrites a tenth of the file from its middle with seeded random bytes.
void scrambleMiddle(const std::string& path) {
  const uintmax_t size = fs::file_size(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(size / 2));
  std::mt19937 random(7);
  for (uintmax_t i = 0; i < size / 10; ++i) file.put(static_cast<char>(random() & 0xFF));
}

// The clip as all three cameras, so every runtime stage runs.
std::vector<std::string> veltraxOn(const std::string& clip, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {kBinary,
                                   "--cams",
                                   clip + "," + clip + "," + clip,
                                   "--width",
                                   std::to_string(kWidth),
                                   "--height",
                                   std::to_string(kHeight),
                                   "--fps",
                                   std::to_string(kFps)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// The same command in a mount namespace of its own in which `dir` is a 4 KiB tmpfs: a disk
// that is full after one small file. Works unprivileged where user namespaces are allowed.
std::vector<std::string> onTinyDisk(const std::string& dir, const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped = {"/usr/bin/unshare",
                                      "--mount",
                                      "--map-root-user",
                                      "/bin/sh",
                                      "-c",
                                      "mount -t tmpfs -o size=4k tmpfs \"$0\" && exec \"$@\"",
                                      dir};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

bool tinyDisksAvailable() {
  fs::create_directory("probe");
  return test_support::runProcess(onTinyDisk("probe", {"/bin/true"})).status == 0;
}

bool scoreServiceAnswers() {
  httplib::Client client("127.0.0.1", kScorePort);
  client.set_connection_timeout(5);
  const auto response = client.Get("/health");
  return response && response->status == 200;
}

struct RunningFault {
  const char* name;
  std::function<void()> prepare;                      // writes the clip (and the folders)
  std::function<std::vector<std::string>()> command;  // what to run
  std::string expectedLine;                           // the log line that names the fault
  std::function<void()> whileRunning;                 // done once the loop runs, if given
  bool needsTinyDisk;
};

void PrintTo(const RunningFault& fault, std::ostream* out) { *out << fault.name; }

class Faults_FaultWhileRunning : public ::testing::TestWithParam<RunningFault> {
 protected:
  test_support::TempWorkDir workDir;
};

TEST_P(Faults_FaultWhileRunning, IsLoggedAndTheRuntimeKeepsServingUntilStopped) {
  const RunningFault& fault = GetParam();
  if (fault.needsTinyDisk && !tinyDisksAvailable()) GTEST_SKIP() << "no mount namespaces here";
  fault.prepare();
  test_support::ChildProcess child(fault.command());

  ASSERT_TRUE(child.waitForPlainOutput("Rest server listening", kWaitSeconds))
      << "never reached the loop";
  if (fault.whileRunning) fault.whileRunning();
  ASSERT_TRUE(child.waitForPlainOutput(fault.expectedLine, kWaitSeconds))
      << "no line: " << fault.expectedLine;
  EXPECT_TRUE(scoreServiceAnswers());
  // A fault met during calibration is logged before the signal handlers exist; a SIGINT sent
  // then would end the process by its default action, or not at all where it is ignored.
  ASSERT_TRUE(
      child.waitForPlainOutput("Signal handlers registered for graceful shutdown", kWaitSeconds));
  child.sendSignal(SIGINT);
  const test_support::ProcessResult result = child.finish();

  EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
  EXPECT_EQ(result.status, SIGINT);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Faults_FaultWhileRunning,
    ::testing::Values(
        RunningFault{"video_ends", [] { writeBoardVideo("cam.avi", 20); },
                     [] { return veltraxOn("cam.avi"); }, "Failed to capture frame from camera 1",
                     nullptr, false},
        RunningFault{"truncated_video",
                     [] {
                       writeBoardVideo("cam.avi", 300);
                       truncateTo("cam.avi", 0.6);
                     },
                     [] { return veltraxOn("cam.avi"); }, "Failed to capture frame from camera 1",
                     nullptr, false},
        RunningFault{"corrupted_video",
                     [] {
                       writeBoardVideo("cam.avi", 300);
                       scrambleMiddle("cam.avi");
                     },
                     [] { return veltraxOn("cam.avi"); }, "Failed to capture frame from camera 1",
                     nullptr, false},
        // A source whose data goes away under the reader, as a device does when it fails.
        RunningFault{"source_fails_while_read", [] { writeBoardVideo("cam.avi", 600); },
                     [] { return veltraxOn("cam.avi"); }, "Failed to capture frame from camera 1",
                     [] { truncateTo("cam.avi", 0.05); }, false},
        RunningFault{"cache_not_a_folder",
                     [] {
                       writeBoardVideo("cam.avi", 300);
                       std::ofstream("cache") << "not a folder";
                     },
                     [] { return veltraxOn("cam.avi"); },
                     "Failed to open file for writing: cache/geometry_calibration.dat", nullptr,
                     false},
        RunningFault{"cache_disk_full",
                     [] {
                       writeBoardVideo("cam.avi", 300);
                       fs::create_directory("cache");
                     },
                     [] { return onTinyDisk("cache", veltraxOn("cam.avi")); },
                     "Failed to save background frame for camera 0", nullptr, true},
        RunningFault{"debug_disk_full",
                     [] {
                       writeBoardVideo("cam.avi", 300);
                       fs::create_directory("debug_frames");
                     },
                     [] { return onTinyDisk("debug_frames", veltraxOn("cam.avi", {"--debug"})); },
                     "Could not write debug picture debug_frames/", nullptr, true}),
    [](const ::testing::TestParamInfo<RunningFault>& info) { return info.param.name; });

// A listening socket on the score port, as another Veltrax would hold it.
class TakenPort {
 public:
  TakenPort() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kScorePort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bound =
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd, 1) == 0;
  }
  ~TakenPort() { close(fd); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;

  int fd;
  bool bound = false;
};

TEST(Faults_ScorePortFault, TakenPortStopsTheRuntimeWithStatusOne) {
  test_support::TempWorkDir workDir;
  writeBoardVideo("cam.avi", 300);
  TakenPort taken;
  ASSERT_TRUE(taken.bound) << "port " << kScorePort << " is busy already";

  const test_support::ProcessResult result = test_support::runProcess(veltraxOn("cam.avi"));

  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(test_support::plainLinesContaining(
                result.out,
                "Score port 13520 is not available (is another Veltrax running?): "
                "stopping, as no score could reach a client")
                .size(),
            1u)
      << result.out;
  // Nothing may claim a service that is not there.
  EXPECT_TRUE(test_support::plainLinesContaining(result.out, "server listening").empty());
}

}  // namespace
