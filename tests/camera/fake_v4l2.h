// Scripted V4L2 devices behind autocam's system calls, and the fixture that installs them and
// checks that every descriptor opened is closed again.
#pragma once

#include "camera/autocam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/v4l2_system.h"

namespace fake_v4l2 {

using autocam::Mode;

// Answers autocam's open, close, directory and ioctl calls from scripted records instead of real
// hardware. A test describes a device, the fixture's addDevice registers it under /dev/, and the
// fake maps the path to a descriptor on open and the descriptor back to the device on each ioctl.
// Enumeration requests only read the script, while an accepted set request also updates the
// device's current state, which the matching get request then reports. Misused descriptors and
// unexpected requests fail the running test, and teardown compares opens with closes.
constexpr uint32_t kCaptureAndStreaming = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

// A frame duration in seconds, so {1, 30} means 30 frames per second. The fraction counts only for
// the discrete type; for other types enumInterval answers with a fixed stepwise range.
struct FakeInterval {
  uint32_t numerator;
  uint32_t denominator;
  uint32_t type = V4L2_FRMIVAL_TYPE_DISCRETE;
};

// For a type other than discrete, width and height are the lower bounds of a stepwise range, and
// the intervals are not reached because enumInterval skips such sizes.
struct FakeSize {
  uint32_t width;
  uint32_t height;
  std::vector<FakeInterval> intervals;
  uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
};

// One scripted device: what the driver offers, how it answers, and what it was told.
struct FakeDevice {
  bool opens = true;
  bool answersQueryCap = true;
  uint32_t deviceCaps = kCaptureAndStreaming;
  std::vector<uint32_t> formats = {V4L2_PIX_FMT_MJPEG};
  // Independent of the formats list: a format listed there but absent here enumerates normally and
  // then reports no sizes.
  std::map<uint32_t, std::vector<FakeSize>> sizesByFormat;
  bool acceptsFormat = true;
  bool acceptsParm = true;
  bool answersGetFormat = true;
  bool answersGetParm = true;

  uint32_t currentWidth = 0;
  uint32_t currentHeight = 0;
  v4l2_fract currentInterval = {0, 0};
  // Requests are recorded before the accept flag is checked, so refused ones appear here too.
  std::vector<v4l2_format> setFormats;
  std::vector<v4l2_streamparm> setParms;
};

// A device offering these MJPG modes; modes of one size are grouped in first-seen order.
inline FakeDevice mjpgCamera(const std::vector<Mode>& modes) {
  FakeDevice device;
  std::vector<FakeSize>& sizes = device.sizesByFormat[V4L2_PIX_FMT_MJPEG];
  for (const Mode& mode : modes) {
    auto same = [&](const FakeSize& size) {
      return size.width == static_cast<uint32_t>(mode.width) &&
             size.height == static_cast<uint32_t>(mode.height);
    };
    auto it = std::find_if(sizes.begin(), sizes.end(), same);
    if (it == sizes.end()) {
      sizes.push_back({static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height), {}});
      // push_back may move the elements and invalidate the old iterator, so it is taken afresh.
      it = sizes.end() - 1;
    }
    // The rate becomes a duration: 30 fps is stored as 1/30 s. The modes 640x480 at 30 and at 15
    // end up as one size with the intervals 1/30 and 1/15.
    it->intervals.push_back({1, static_cast<uint32_t>(mode.fps)});
  }
  return device;
}

// Still answers the capability query, but without the video capture bit, and even its first format
// request fails because the list is empty.
inline FakeDevice metadataNode() {
  FakeDevice device;
  device.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  device.formats.clear();
  return device;
}

class FakeSystem : public autocam::SystemCalls {
 public:
  std::map<std::string, FakeDevice> devices;
  // Starts as an empty list rather than no value because addDevice pushes into it. A test that
  // sets it to nullopt must do so after adding its devices.
  std::optional<std::vector<std::string>> directory = std::vector<std::string>{};
  std::vector<std::pair<std::string, int>> opened;  // path and flags, in call order
  int openCount = 0;
  int closeCount = 0;

  int openDevice(const std::string& path, int flags) override {
    // Logged before the lookup, so wasOpened is also true for attempts that failed; openCount
    // covers successes only.
    opened.emplace_back(path, flags);
    auto it = devices.find(path);
    if (it == devices.end() || !it->second.opens) return -1;
    // Numbers are not reused, so a call on an already closed descriptor is caught as not open
    // instead of reaching another device.
    const int fd = next_fd_++;
    open_fds_[fd] = path;
    ++openCount;
    return fd;
  }

  int closeDevice(int fd) override {
    if (open_fds_.erase(fd) == 0) {
      ADD_FAILURE() << "close of descriptor " << fd << " which is not open";
      return -1;
    }
    ++closeCount;
    return 0;
  }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    EXPECT_EQ(path, "/dev");
    return directory;
  }

  int ioctlDevice(int fd, unsigned long request, void* arg) override {
    auto open_fd = open_fds_.find(fd);
    if (open_fd == open_fds_.end()) {
      ADD_FAILURE() << "ioctl on descriptor " << fd << " which is not open";
      return -1;
    }
    FakeDevice& device = devices.at(open_fd->second);
    switch (request) {
      case VIDIOC_QUERYCAP: return queryCap(device, *static_cast<v4l2_capability*>(arg));
      case VIDIOC_ENUM_FMT: return enumFormat(device, *static_cast<v4l2_fmtdesc*>(arg));
      case VIDIOC_ENUM_FRAMESIZES: return enumSize(device, *static_cast<v4l2_frmsizeenum*>(arg));
      case VIDIOC_ENUM_FRAMEINTERVALS:
        return enumInterval(device, *static_cast<v4l2_frmivalenum*>(arg));
      case VIDIOC_S_FMT: return setFormat(device, *static_cast<v4l2_format*>(arg));
      case VIDIOC_S_PARM: return setParm(device, *static_cast<v4l2_streamparm*>(arg));
      case VIDIOC_G_FMT: return getFormat(device, *static_cast<v4l2_format*>(arg));
      case VIDIOC_G_PARM: return getParm(device, *static_cast<v4l2_streamparm*>(arg));
      default: ADD_FAILURE() << "unexpected ioctl request " << request; return -1;
    }
  }

  int openDescriptors() const { return static_cast<int>(open_fds_.size()); }

  bool wasOpened(const std::string& path) const {
    for (const auto& [opened_path, flags] : opened) {
      if (opened_path == path) return true;
    }
    return false;
  }

 private:
  static int queryCap(const FakeDevice& device, v4l2_capability& capability) {
    if (!device.answersQueryCap) return -1;
    // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
    capability.capabilities = device.deviceCaps | V4L2_CAP_DEVICE_CAPS;
    capability.device_caps = device.deviceCaps;
    return 0;
  }

  static int enumFormat(const FakeDevice& device, v4l2_fmtdesc& description) {
    if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -1;
    if (description.index >= device.formats.size()) return -1;
    description.pixelformat = device.formats[description.index];
    return 0;
  }

  static const std::vector<FakeSize>* sizesOf(const FakeDevice& device, uint32_t format) {
    auto it = device.sizesByFormat.find(format);
    return it == device.sizesByFormat.end() ? nullptr : &it->second;
  }

  static int enumSize(const FakeDevice& device, v4l2_frmsizeenum& entry) {
    const std::vector<FakeSize>* sizes = sizesOf(device, entry.pixel_format);
    if (sizes == nullptr || entry.index >= sizes->size()) return -1;
    const FakeSize& size = (*sizes)[entry.index];
    entry.type = size.type;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      entry.discrete.width = size.width;
      entry.discrete.height = size.height;
    } else {
      // Minimum, maximum and step for each dimension: a scripted 640x480 becomes 640 to 1280 by
      // 480 to 960 in steps of 16.
      entry.stepwise = {size.width, size.width * 2, 16, size.height, size.height * 2, 16};
    }
    return 0;
  }

  // Takes the first discrete size with exactly the requested width and height, then indexes its
  // intervals. An unknown size and an index past the last interval both give -1.
  static int enumInterval(const FakeDevice& device, v4l2_frmivalenum& entry) {
    const std::vector<FakeSize>* sizes = sizesOf(device, entry.pixel_format);
    if (sizes == nullptr) return -1;
    for (const FakeSize& size : *sizes) {
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE || size.width != entry.width ||
          size.height != entry.height) {
        continue;
      }
      if (entry.index >= size.intervals.size()) return -1;
      const FakeInterval& interval = size.intervals[entry.index];
      entry.type = interval.type;
      if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        entry.discrete = {interval.numerator, interval.denominator};
      } else {
        entry.stepwise = {{1, 60}, {1, 5}, {1, 1}};
      }
      return 0;
    }
    return -1;
  }

  static int setFormat(FakeDevice& device, v4l2_format& format) {
    device.setFormats.push_back(format);
    if (!device.acceptsFormat) return -1;
    // The requested size is taken over unchanged. The requested pixel format is kept only in
    // setFormats, since getFormat reports MJPG regardless.
    device.currentWidth = format.fmt.pix.width;
    device.currentHeight = format.fmt.pix.height;
    return 0;
  }

  static int setParm(FakeDevice& device, v4l2_streamparm& parameters) {
    device.setParms.push_back(parameters);
    if (!device.acceptsParm) return -1;
    device.currentInterval = parameters.parm.capture.timeperframe;
    return 0;
  }

  static int getFormat(const FakeDevice& device, v4l2_format& format) {
    if (!device.answersGetFormat || format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -1;
    format.fmt.pix.width = device.currentWidth;
    format.fmt.pix.height = device.currentHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
    return 0;
  }

  static int getParm(const FakeDevice& device, v4l2_streamparm& parameters) {
    if (!device.answersGetParm || parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -1;
    parameters.parm.capture.timeperframe = device.currentInterval;
    return 0;
  }

  std::map<int, std::string> open_fds_;
  int next_fd_ = 100;
};

// Every test runs against the fake and ends with every descriptor it opened closed again.
class Autocam_Detection : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(fake_.openDescriptors(), 0) << "descriptors left open";
    EXPECT_EQ(fake_.openCount, fake_.closeCount);
  }

  // Returns a reference into the map, which stays valid as more devices are added, so a test can
  // change the script afterwards.
  FakeDevice& addDevice(const std::string& name, FakeDevice device) {
    fake_.directory->push_back(name);
    return fake_.devices[std::string("/dev/") + name] = std::move(device);
  }

  // Runs a call on a descriptor that the fake counts as open, then closes it.
  template <typename Call>
  auto withOpenDevice(const std::string& path, Call call) {
    // The path must name a registered device that opens. The result is stored before the close, so
    // the call has to return a value.
    const int fd = fake_.openDevice(path, O_RDWR);
    auto result = call(fd);
    fake_.closeDevice(fd);
    return result;
  }

  FakeSystem fake_;
  // Declared after fake_ so that it is built from a finished fake and destroyed before it.
  autocam::ScopedSystemCalls guard_{fake_};
};

const std::vector<Mode> kReportModes = {{1280, 720, 30}, {640, 480, 30}, {640, 480, 15}};
const std::vector<Mode> kHdOnlyAt30 = {{640, 480, 30}, {1280, 720, 30}};
const std::vector<Mode> kHdAt15 = {{1280, 720, 30}, {1280, 720, 15}};

}  // namespace fake_v4l2
