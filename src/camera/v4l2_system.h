// The few kernel calls camera auto-detection makes (open, ioctl, close, directory listing),
// behind one small interface so tests can run the real probing logic against scripted devices.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace autocam {

// The system calls used to probe V4L2 devices; the default instance forwards to the kernel.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // Same contract as POSIX open(2): a descriptor, or -1 on failure.
  virtual int openDevice(const std::string& path, int flags) = 0;
  // Same contract as ioctl(2): 0 (or a non-negative value) on success, -1 on failure.
  virtual int ioctlDevice(int fd, unsigned long request, void* arg) = 0;
  // Same contract as close(2).
  virtual int closeDevice(int fd) = 0;
  // Entry names of a directory in the order the system yields them; nothing if it cannot be read.
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
};

// The instance in use: the real system unless a test has installed its own.
SystemCalls& systemCalls();

// Installs `calls` for the lifetime of this guard (tests only); the previous instance returns
// when the guard ends. Not thread-safe: auto-detection runs on the main thread at start-up.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(SystemCalls& calls);
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  SystemCalls* previous_;
};

}  // namespace autocam
