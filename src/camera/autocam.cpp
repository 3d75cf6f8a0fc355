// Camera auto-detection: probes "/dev/video*" through V4L2 requests, keeps the devices that
// offer the requested MJPG mode, locks them to it and reports them on standard error.
#include "camera/autocam.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "camera/v4l2_system.h"

namespace autocam {

namespace {

const std::string kDeviceDirectory = "/dev";
const std::string kDevicePrefix = "video";

// Owns one probe descriptor so it is closed on every way out, exceptions included.
class DeviceHandle {
 public:
  // A failed open leaves a negative descriptor and throws nothing here, so users ask isOpen before
  // issuing requests, and the destructor then has nothing to close.
  DeviceHandle(const std::string& path, int flags) : fd_(systemCalls().openDevice(path, flags)) {}
  ~DeviceHandle() {
    if (fd_ >= 0) systemCalls().closeDevice(fd_);
  }
  // A copy would close the same descriptor a second time, possibly after the number had been given
  // to another open file.
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// V4L2 structures hold unions and reserved fields; drivers expect every unused byte zero,
// which brace initialisation does not promise for union members and padding.
template <typename Request>
Request zeroed() {
  // Clearing raw bytes is valid only for plain C structures such as the V4L2 requests used here; a
  // type with constructors or owned memory must not be passed.
  Request request;
  std::memset(&request, 0, sizeof request);
  return request;
}

// The argument works both ways: the driver reads the request from it and writes the answer into
// it. A false result is also the normal end of the enumeration loops, which count the index up
// until the driver refuses it.
bool issue(int fd, unsigned long code, void* argument) {
  return systemCalls().ioctlDevice(fd, code, argument) >= 0;
}

// Discrete frame rates of one MJPG size, in driver order.
std::vector<int> discreteRates(int fd, uint32_t width, uint32_t height) {
  std::vector<int> rates;
  for (uint32_t index = 0;; ++index) {
    auto interval = zeroed<v4l2_frmivalenum>();
    interval.index = index;
    interval.pixel_format = V4L2_PIX_FMT_MJPEG;
    interval.width = width;
    interval.height = height;
    if (!issue(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval)) break;
    // The type tells which union member the driver filled; the fraction below is meaningful only
    // for discrete entries.
    if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) continue;
    // A zero numerator names no rate at all; dividing by it would end the process.
    if (interval.discrete.numerator == 0) continue;
    // The driver reports seconds per frame, so the rate is the inverse, cut to a whole number. An
    // interval of 1/30 gives 30, but 1001/30000 gives 29, and a request for 30 will not match that
    // mode.
    rates.push_back(static_cast<int>(interval.discrete.denominator / interval.discrete.numerator));
  }
  return rates;
}

// Adds one mode for each pair of size and rate. A size without usable discrete rates adds nothing
// and so can never be matched by supportsMjpg.
void appendMjpgSizes(int fd, std::vector<Mode>& modes) {
  for (uint32_t index = 0;; ++index) {
    auto size = zeroed<v4l2_frmsizeenum>();
    size.index = index;
    size.pixel_format = V4L2_PIX_FMT_MJPEG;
    if (!issue(fd, VIDIOC_ENUM_FRAMESIZES, &size)) break;
    if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) continue;
    const int width = static_cast<int>(size.discrete.width);
    const int height = static_cast<int>(size.discrete.height);
    for (int fps : discreteRates(fd, size.discrete.width, size.discrete.height)) {
      modes.push_back({width, height, fps});
    }
  }
}

// Expects a mode the device has already listed; configureCam checks that first. Success means that
// the driver accepted the format request.
bool lockMode(int fd, int width, int height, int fps) {
  auto format = zeroed<v4l2_format>();
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  if (!issue(fd, VIDIOC_S_FMT, &format)) return false;

  // Some drivers keep their own rate; the format is what must hold, so the result is ignored.
  auto parameters = zeroed<v4l2_streamparm>();
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The interval is the inverse of the rate: 30 frames per second is sent as 1/30 of a second.
  parameters.parm.capture.timeperframe.numerator = 1;
  parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(fps);
  issue(fd, VIDIOC_S_PARM, &parameters);
  return true;
}

void reportMissingMode(const std::string& path, int width, int height, int fps,
                       const std::vector<Mode>& offered) {
  std::fprintf(stderr, "[autocam] %s does NOT support %dx%d@%d MJPG. Supported modes:\n",
               path.c_str(), width, height, fps);
  for (const Mode& mode : offered) {
    std::fprintf(stderr, "  %dx%d @ %d FPS\n", mode.width, mode.height, mode.fps);
  }
}

// One line per distinct size, sizes ascending, rates in driver order.
void reportModesBySize(const std::vector<Mode>& modes) {
  // The map merges repeated sizes and orders them by width, then height. Modes 640x480 at 30 and
  // 640x480 at 15 end up on one line as "640x480 @ 30fps/15fps".
  std::map<std::pair<int, int>, std::vector<int>> rates_by_size;
  for (const Mode& mode : modes) rates_by_size[{mode.width, mode.height}].push_back(mode.fps);
  for (const auto& [size, rates] : rates_by_size) {
    std::string line =
        " ─── [" + std::to_string(size.first) + "x" + std::to_string(size.second) + " @ ";
    for (std::size_t i = 0; i < rates.size(); ++i) {
      if (i > 0) line += "/";
      line += std::to_string(rates[i]) + "fps";
    }
    line += "]\n";
    std::fputs(line.c_str(), stderr);
  }
}

// Reads the settings back from each device instead of repeating the requested ones, so a driver
// that kept its own rate in lockMode shows up here.
void reportLockedDevices(const std::vector<std::string>& paths) {
  std::fprintf(stderr, "Found %d compatible camera(s) with actual settings:\n",
               static_cast<int>(paths.size()));
  for (const std::string& path : paths) {
    const Mode actual = getActualSettings(path);
    std::fprintf(stderr, " ─ %s: %dx%d @ %d FPS\n", path.c_str(), actual.width, actual.height,
                 actual.fps);
    DeviceHandle device(path, O_RDWR);
    if (device.isOpen()) reportModesBySize(listMjpgModes(device.fd()));
  }
}

// The first `maxCams` usable devices in directory order.
std::vector<std::string> lockFirstDevices(const std::vector<std::string>& names, int maxCams,
                                          int width, int height, int fps, bool verbose) {
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    // Tested before each name, so scanning stops once enough devices are locked and later ones are
    // left unchanged. A maxCams of zero or less selects nothing.
    if (static_cast<int>(paths.size()) >= maxCams) break;
    if (name.compare(0, kDevicePrefix.size(), kDevicePrefix) != 0) continue;
    const std::string path = kDeviceDirectory + "/" + name;
    // The order matters: isVideoCapture only queries, while configureCam may change the device's
    // format, so the latter runs just for nodes that can capture.
    if (isVideoCapture(path) && configureCam(path, width, height, fps, verbose)) {
      paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace

bool isVideoCapture(const std::string& path) {
  DeviceHandle device(path, O_RDWR | O_NONBLOCK);
  if (!device.isOpen()) return false;
  auto capability = zeroed<v4l2_capability>();
  if (!issue(device.fd(), VIDIOC_QUERYCAP, &capability)) return false;
  const uint32_t required = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // Both bits must be present. The check reads device_caps, which describes the opened node,
  // rather than capabilities, which covers the whole physical device and could let a camera's
  // metadata node through.
  return (capability.device_caps & required) == required;
}

// Walks three nested enumerations: formats here, sizes in appendMjpgSizes, rates in discreteRates.
// The descriptor stays the caller's to close. An empty list means no discrete MJPG mode was found.
std::vector<Mode> listMjpgModes(int fd) {
  std::vector<Mode> modes;
  for (uint32_t index = 0;; ++index) {
    auto description = zeroed<v4l2_fmtdesc>();
    description.index = index;
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!issue(fd, VIDIOC_ENUM_FMT, &description)) break;
    if (description.pixelformat == V4L2_PIX_FMT_MJPEG) appendMjpgSizes(fd, modes);
  }
  return modes;
}

// Width, height and rate must all match exactly; 1280x720 at 25 does not satisfy a request for
// 1280x720 at 30.
bool supportsMjpg(int fd, int width, int height, int fps) {
  const std::vector<Mode> modes = listMjpgModes(fd);
  return std::find(modes.begin(), modes.end(), Mode{width, height, fps}) != modes.end();
}

// Checks and locks through one descriptor, which closes on return. The chosen mode therefore has
// to outlast the close, as V4L2 drivers keep their format between opens; getActualSettings relies
// on the same when it reopens the device.
bool configureCam(const std::string& path, int width, int height, int fps, bool verbose) {
  DeviceHandle device(path, O_RDWR);
  if (!device.isOpen()) return false;
  if (supportsMjpg(device.fd(), width, height, fps)) {
    return lockMode(device.fd(), width, height, fps);
  }
  if (verbose) reportMissingMode(path, width, height, fps, listMjpgModes(device.fd()));
  return false;
}

// All zeros means the device could not be opened or its format not read. A failure to read only
// the rate still returns the size, with fps left at 0.
Mode getActualSettings(const std::string& path) {
  DeviceHandle device(path, O_RDWR);
  if (!device.isOpen()) return {0, 0, 0};
  auto format = zeroed<v4l2_format>();
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (!issue(device.fd(), VIDIOC_G_FMT, &format)) return {0, 0, 0};

  auto parameters = zeroed<v4l2_streamparm>();
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  int fps = 0;
  if (issue(device.fd(), VIDIOC_G_PARM, &parameters)) {
    const v4l2_fract& interval = parameters.parm.capture.timeperframe;
    if (interval.numerator != 0) fps = static_cast<int>(interval.denominator / interval.numerator);
  }
  return {static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height), fps};
}

// Either returns as many paths as asked for or throws. Devices locked before a throw keep their
// new settings, as nothing here restores the old ones.
std::vector<std::string> detectAndLock(int maxCams, int width, int height, int fps, bool verbose) {
  const auto names = systemCalls().listDirectory(kDeviceDirectory);
  if (!names) throw std::runtime_error("opendir /dev failed");
  if (verbose) std::fputs("Scanning /dev for video devices...\n", stderr);

  std::vector<std::string> paths = lockFirstDevices(*names, maxCams, width, height, fps, verbose);
  // Sorting follows the selection and does not influence it: with directory order video2, video0,
  // video1 and maxCams 2, the result is video0, video2. The order is by text, so video10 comes
  // before video2.
  std::sort(paths.begin(), paths.end());
  if (verbose) reportLockedDevices(paths);

  // Checked after the verbose report, so the devices that did qualify are printed even when the
  // call ends in an exception.
  if (static_cast<int>(paths.size()) < maxCams) {
    throw std::runtime_error("[autocam] only " + std::to_string(paths.size()) +
                             " fully-compatible cameras detected; need " + std::to_string(maxCams));
  }
  return paths;
}

}  // namespace autocam
