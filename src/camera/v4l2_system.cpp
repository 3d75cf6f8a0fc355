// Real kernel calls for camera auto-detection and the test hook that replaces them.
#include "camera/v4l2_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace autocam {

namespace {

class RealSystemCalls : public SystemCalls {
 public:
  int openDevice(const std::string& path, int flags) override {
    return ::open(path.c_str(), flags);
  }

  // A signal arriving mid-request must not make a working camera look unusable.
  int ioctlDevice(int fd, unsigned long request, void* arg) override {
    int result;
    do {
      result = ::ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
  }

  int closeDevice(int fd) override { return ::close(fd); }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    // The deleter closes the directory even if growing the list throws.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    return names;
  }
};

RealSystemCalls real_system_calls;
SystemCalls* current_system_calls = &real_system_calls;

}  // namespace

SystemCalls& systemCalls() { return *current_system_calls; }

ScopedSystemCalls::ScopedSystemCalls(SystemCalls& calls) : previous_(current_system_calls) {
  current_system_calls = &calls;
}

ScopedSystemCalls::~ScopedSystemCalls() { current_system_calls = previous_; }

}  // namespace autocam
