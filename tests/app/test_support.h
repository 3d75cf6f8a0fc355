// Shared test helpers: a temporary working directory, small video files drawn in code, and
// running the real binaries with their output captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "common/logging.h"

namespace test_support {

// Creates a fresh directory, makes it the working directory and removes it afterwards.
class TempWorkDir {
 public:
  TempWorkDir() : previous(std::filesystem::current_path()) {
    char pattern[] = "/tmp/veltrax-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    std::filesystem::current_path(path);
  }
  ~TempWorkDir() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  std::filesystem::path path;

 private:
  std::filesystem::path previous;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An MJPG .avi whose frame k is a uniform grey picture of level greyLevels[k].
inline void writeGreyVideo(const std::string& path, const std::vector<int>& greyLevels, double fps,
                           cv::Size size = cv::Size(64, 48)) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + path);
  for (int level : greyLevels) writer.write(cv::Mat(size, CV_8UC3, cv::Scalar::all(level)));
}

struct ProcessResult {
  bool exited = false;  // ended by exit (not by a signal)
  int status = -1;      // exit status, or the terminating signal when !exited
  std::string out;      // standard output
  std::string err;      // standard error
};

// A child process with its standard output and error read through pipes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      dup2(outPipe[1], STDOUT_FILENO);
      dup2(errPipe[1], STDERR_FILENO);
      close(outPipe[0]);
      close(outPipe[1]);
      close(errPipe[0]);
      close(errPipe[1]);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
  }
  ~ChildProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    closeFd(outFd);
    closeFd(errFd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until standard output contains `text`; false if the child ends first or
  // nothing new arrives for `quietSeconds` (a safety net against a hung child).
  bool waitForOutput(const std::string& text, int quietSeconds = 60) {
    while (result.out.find(text) == std::string::npos) {
      if (!readSome(quietSeconds * 1000)) return false;
    }
    return true;
  }

  // Reads output until standard output, colour codes removed, contains `text`; false if the
  // child ends first or `totalSeconds` pass (a child that floods its output is never quiet).
  bool waitForPlainOutput(const std::string& text, int totalSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(totalSeconds);
    while (logging::stripColorCodes(result.out).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!readSome(1000) && outFd < 0 && errFd < 0) return false;
    }
    return true;
  }

  void sendSignal(int signal) { kill(pid, signal); }

  // Reads the remaining output and reaps the child.
  ProcessResult finish() {
    while (readSome(60 * 1000)) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
  }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // One read from whichever pipe has data; false when both are closed or nothing came.
  bool readSome(int timeoutMs) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    const int nfds = 2;
    if (outFd < 0 && errFd < 0) return false;
    if (poll(fds, nfds, timeoutMs) <= 0) return false;
    char buffer[4096];
    bool progressed = false;
    for (int i = 0; i < nfds; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      std::string& sink = i == 0 ? result.out : result.err;
      if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
        progressed = true;
      } else {
        closeFd(i == 0 ? outFd : errFd);
        progressed = progressed || outFd >= 0 || errFd >= 0;
      }
    }
    return progressed;
  }

  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  ProcessResult result;
};

// Runs the program to its end and returns its status and output.
inline ProcessResult runProcess(const std::vector<std::string>& args) {
  ChildProcess child(args);
  return child.finish();
}

// Lines of `text` that contain `needle`, with terminal colour sequences removed.
inline std::vector<std::string> plainLinesContaining(const std::string& text,
                                                     const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string plain = logging::stripColorCodes(line);
    if (plain.find(needle) != std::string::npos) lines.push_back(plain);
  }
  return lines;
}

}  // namespace test_support
