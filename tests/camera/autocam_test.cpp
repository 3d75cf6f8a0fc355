// Camera auto-detection against scripted V4L2 devices: probing, locking, the stderr report and
// the failure messages, plus the real binary on a machine without cameras.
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

namespace {

using autocam::Mode;

constexpr uint32_t kCaptureAndStreaming = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

struct FakeInterval {
  uint32_t numerator;
  uint32_t denominator;
  uint32_t type = V4L2_FRMIVAL_TYPE_DISCRETE;
};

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
  std::map<uint32_t, std::vector<FakeSize>> sizesByFormat;
  bool acceptsFormat = true;
  bool acceptsParm = true;
  bool answersGetFormat = true;
  bool answersGetParm = true;

  uint32_t currentWidth = 0;
  uint32_t currentHeight = 0;
  v4l2_fract currentInterval = {0, 0};
  std::vector<v4l2_format> setFormats;
  std::vector<v4l2_streamparm> setParms;
};

// A device offering these MJPG modes; modes of one size are grouped in first-seen order.
FakeDevice mjpgCamera(const std::vector<Mode>& modes) {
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
      it = sizes.end() - 1;
    }
    it->intervals.push_back({1, static_cast<uint32_t>(mode.fps)});
  }
  return device;
}

FakeDevice metadataNode() {
  FakeDevice device;
  device.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  device.formats.clear();
  return device;
}

class FakeSystem : public autocam::SystemCalls {
 public:
  std::map<std::string, FakeDevice> devices;
  std::optional<std::vector<std::string>> directory = std::vector<std::string>{};
  std::vector<std::pair<std::string, int>> opened;  // path and flags, in call order
  int openCount = 0;
  int closeCount = 0;

  int openDevice(const std::string& path, int flags) override {
    opened.emplace_back(path, flags);
    auto it = devices.find(path);
    if (it == devices.end() || !it->second.opens) return -1;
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
      entry.stepwise = {size.width, size.width * 2, 16, size.height, size.height * 2, 16};
    }
    return 0;
  }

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

  FakeDevice& addDevice(const std::string& name, FakeDevice device) {
    fake_.directory->push_back(name);
    return fake_.devices[std::string("/dev/") + name] = std::move(device);
  }

  // Runs a call on a descriptor that the fake counts as open, then closes it.
  template <typename Call>
  auto withOpenDevice(const std::string& path, Call call) {
    const int fd = fake_.openDevice(path, O_RDWR);
    auto result = call(fd);
    fake_.closeDevice(fd);
    return result;
  }

  FakeSystem fake_;
  autocam::ScopedSystemCalls guard_{fake_};
};

const std::vector<Mode> kReportModes = {{1280, 720, 30}, {640, 480, 30}, {640, 480, 15}};
const std::vector<Mode> kHdOnlyAt30 = {{640, 480, 30}, {1280, 720, 30}};
const std::vector<Mode> kHdAt15 = {{1280, 720, 30}, {1280, 720, 15}};

// ---- mode enumeration ------------------------------------------------------------------

TEST_F(Autocam_Detection, ListsOnlyDiscreteMjpgModesInDriverOrder) {
  FakeDevice device = mjpgCamera({{640, 480, 30}, {640, 480, 15}, {1280, 720, 30}});
  // A YUYV format ahead of MJPG must not contribute its sizes.
  device.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
  device.sizesByFormat[V4L2_PIX_FMT_YUYV] = {{1920, 1080, {{1, 5}}}};
  // Stepwise entries among discrete ones are skipped, not counted.
  auto& sizes = device.sizesByFormat[V4L2_PIX_FMT_MJPEG];
  sizes.insert(sizes.begin() + 1, FakeSize{320, 240, {{1, 30}}, V4L2_FRMSIZE_TYPE_STEPWISE});
  sizes[0].intervals.push_back({1, 60, V4L2_FRMIVAL_TYPE_STEPWISE});
  addDevice("video0", device);

  const auto modes =
      withOpenDevice("/dev/video0", [](int fd) { return autocam::listMjpgModes(fd); });

  EXPECT_EQ(modes, (std::vector<Mode>{{640, 480, 30}, {640, 480, 15}, {1280, 720, 30}}));
}

TEST_F(Autocam_Detection, FrameRateIsDenominatorOverNumeratorAndZeroNumeratorIsSkipped) {
  FakeDevice device = mjpgCamera({});
  device.sizesByFormat[V4L2_PIX_FMT_MJPEG] = {{640, 480, {{1001, 30000}, {0, 30}, {2, 15}}}};
  addDevice("video0", device);

  const auto modes =
      withOpenDevice("/dev/video0", [](int fd) { return autocam::listMjpgModes(fd); });

  // 30000/1001 = 29 and 15/2 = 7 by integer division; the zero-numerator entry names no rate.
  EXPECT_EQ(modes, (std::vector<Mode>{{640, 480, 29}, {640, 480, 7}}));
}

TEST_F(Autocam_Detection, StepwiseOnlyDeviceHasNoModesAndIsRejected) {
  FakeDevice device = mjpgCamera({});
  device.sizesByFormat[V4L2_PIX_FMT_MJPEG] = {{1280, 720, {{1, 15}}, V4L2_FRMSIZE_TYPE_STEPWISE},
                                              {640, 480, {{1, 15}}, V4L2_FRMSIZE_TYPE_CONTINUOUS}};
  addDevice("video0", device);

  const auto modes =
      withOpenDevice("/dev/video0", [](int fd) { return autocam::listMjpgModes(fd); });
  EXPECT_TRUE(modes.empty());

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(autocam::configureCam("/dev/video0", 1280, 720, 15, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[autocam] /dev/video0 does NOT support 1280x720@15 MJPG. Supported modes:\n");
  EXPECT_TRUE(fake_.devices["/dev/video0"].setFormats.empty());
}

struct SupportCase {
  Mode requested;
  bool supported;
};

class Autocam_Support : public Autocam_Detection,
                        public ::testing::WithParamInterface<SupportCase> {};

TEST_P(Autocam_Support, SupportsOnlyTheExactTriple) {
  addDevice("video0", mjpgCamera(kReportModes));
  const Mode mode = GetParam().requested;
  const bool supported = withOpenDevice("/dev/video0", [&](int fd) {
    return autocam::supportsMjpg(fd, mode.width, mode.height, mode.fps);
  });
  EXPECT_EQ(supported, GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Autocam_Support,
    ::testing::Values(SupportCase{{640, 480, 15}, true}, SupportCase{{1280, 720, 30}, true},
                      SupportCase{{1280, 720, 15}, false}, SupportCase{{640, 720, 30}, false},
                      SupportCase{{720, 1280, 30}, false}, SupportCase{{640, 480, 60}, false}));

// ---- capability probe ------------------------------------------------------------------

struct CapabilityCase {
  const char* name;
  bool opens;
  bool answersQueryCap;
  uint32_t deviceCaps;
  bool isCapture;
};

class Autocam_Capability : public Autocam_Detection,
                           public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(Autocam_Capability, NeedsCaptureAndStreaming) {
  const CapabilityCase& c = GetParam();
  FakeDevice device;
  device.opens = c.opens;
  device.answersQueryCap = c.answersQueryCap;
  device.deviceCaps = c.deviceCaps;
  addDevice("video0", device);

  EXPECT_EQ(autocam::isVideoCapture("/dev/video0"), c.isCapture);
  ASSERT_EQ(fake_.opened.size(), 1u);
  EXPECT_EQ(fake_.opened[0].second, O_RDWR | O_NONBLOCK);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Autocam_Capability,
    ::testing::Values(
        CapabilityCase{"CaptureAndStreaming", true, true, kCaptureAndStreaming, true},
        CapabilityCase{"WithExtraCaps", true, true,
                       kCaptureAndStreaming | V4L2_CAP_READWRITE | V4L2_CAP_EXT_PIX_FORMAT, true},
        CapabilityCase{"CaptureOnly", true, true, V4L2_CAP_VIDEO_CAPTURE, false},
        CapabilityCase{"StreamingOnly", true, true, V4L2_CAP_STREAMING, false},
        CapabilityCase{"MetadataNode", true, true, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING,
                       false},
        CapabilityCase{"OutputNode", true, true, V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, false},
        CapabilityCase{"QueryCapFails", true, false, kCaptureAndStreaming, false},
        CapabilityCase{"DoesNotOpen", false, true, kCaptureAndStreaming, false}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return info.param.name; });

// ---- locking one device ----------------------------------------------------------------

TEST_F(Autocam_Detection, LocksFormatThenFrameRateWithAllOtherBytesZero) {
  addDevice("video0", mjpgCamera(kHdAt15));

  EXPECT_TRUE(autocam::configureCam("/dev/video0", 1280, 720, 15, true));

  const FakeDevice& device = fake_.devices["/dev/video0"];
  ASSERT_EQ(device.setFormats.size(), 1u);
  const v4l2_pix_format& pix = device.setFormats[0].fmt.pix;
  EXPECT_EQ(device.setFormats[0].type, V4L2_BUF_TYPE_VIDEO_CAPTURE);
  EXPECT_EQ(pix.width, 1280u);
  EXPECT_EQ(pix.height, 720u);
  EXPECT_EQ(pix.pixelformat, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(pix.field, static_cast<uint32_t>(V4L2_FIELD_ANY));
  // Beyond those fields every byte, reserved ones and the rest of the union included, is zero.
  v4l2_format expected_format;
  std::memset(&expected_format, 0, sizeof expected_format);
  expected_format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  expected_format.fmt.pix.width = 1280;
  expected_format.fmt.pix.height = 720;
  expected_format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
  expected_format.fmt.pix.field = V4L2_FIELD_ANY;
  EXPECT_EQ(std::memcmp(&device.setFormats[0], &expected_format, sizeof expected_format), 0);

  ASSERT_EQ(device.setParms.size(), 1u);
  const v4l2_fract& interval = device.setParms[0].parm.capture.timeperframe;
  EXPECT_EQ(interval.numerator, 1u);
  EXPECT_EQ(interval.denominator, 15u);
  v4l2_streamparm expected_parm;
  std::memset(&expected_parm, 0, sizeof expected_parm);
  expected_parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  expected_parm.parm.capture.timeperframe = {1, 15};
  EXPECT_EQ(std::memcmp(&device.setParms[0], &expected_parm, sizeof expected_parm), 0);

  // The lock is a blocking read-write open.
  ASSERT_EQ(fake_.opened.size(), 1u);
  EXPECT_EQ(fake_.opened[0].second, O_RDWR);
  EXPECT_EQ(autocam::getActualSettings("/dev/video0"), (Mode{1280, 720, 15}));
}

TEST_F(Autocam_Detection, RejectsModeOfferedOnlyAtAnotherRateAndListsModes) {
  addDevice("video0", mjpgCamera(kHdOnlyAt30));

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(autocam::configureCam("/dev/video0", 1280, 720, 15, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[autocam] /dev/video0 does NOT support 1280x720@15 MJPG. Supported modes:\n"
            "  640x480 @ 30 FPS\n"
            "  1280x720 @ 30 FPS\n");
  EXPECT_TRUE(fake_.devices["/dev/video0"].setFormats.empty());

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(autocam::configureCam("/dev/video0", 1280, 720, 15, false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Autocam_Detection, RefusedFormatFailsButRefusedFrameRateDoesNot) {
  FakeDevice refuses_format = mjpgCamera(kHdAt15);
  refuses_format.acceptsFormat = false;
  addDevice("video0", refuses_format);
  FakeDevice refuses_rate = mjpgCamera(kHdAt15);
  refuses_rate.acceptsParm = false;
  addDevice("video1", refuses_rate);

  EXPECT_FALSE(autocam::configureCam("/dev/video0", 1280, 720, 15, true));
  EXPECT_TRUE(fake_.devices["/dev/video0"].setParms.empty());
  EXPECT_TRUE(autocam::configureCam("/dev/video1", 1280, 720, 15, true));
  EXPECT_FALSE(autocam::configureCam("/dev/missing", 1280, 720, 15, true));
}

// ---- reading back ----------------------------------------------------------------------

TEST_F(Autocam_Detection, ActualSettingsFallBackToZero) {
  FakeDevice locked = mjpgCamera(kHdAt15);
  locked.currentWidth = 1280;
  locked.currentHeight = 720;
  locked.currentInterval = {1, 30};
  FakeDevice no_format = locked;
  no_format.answersGetFormat = false;
  FakeDevice no_parm = locked;
  no_parm.answersGetParm = false;
  FakeDevice zero_interval = locked;
  zero_interval.currentInterval = {0, 30};
  addDevice("video0", locked);
  addDevice("video1", no_format);
  addDevice("video2", no_parm);
  addDevice("video3", zero_interval);

  EXPECT_EQ(autocam::getActualSettings("/dev/video0"), (Mode{1280, 720, 30}));
  EXPECT_EQ(autocam::getActualSettings("/dev/video1"), (Mode{0, 0, 0}));
  EXPECT_EQ(autocam::getActualSettings("/dev/video2"), (Mode{1280, 720, 0}));
  EXPECT_EQ(autocam::getActualSettings("/dev/video3"), (Mode{1280, 720, 0}));
  EXPECT_EQ(autocam::getActualSettings("/dev/missing"), (Mode{0, 0, 0}));
}

// ---- scanning /dev ---------------------------------------------------------------------

TEST_F(Autocam_Detection, TakesFirstThreeInDirectoryOrderThenSortsAsStrings) {
  fake_.directory->push_back(".");
  fake_.directory->push_back("..");
  addDevice("video3", mjpgCamera(kHdAt15));
  addDevice("v4l", FakeDevice{});
  addDevice("video10", mjpgCamera(kHdAt15));
  addDevice("video2", mjpgCamera(kHdAt15));
  addDevice("video0", mjpgCamera(kHdAt15));

  const auto paths = autocam::detectAndLock(3, 1280, 720, 15, false);

  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/video10", "/dev/video2", "/dev/video3"}));
  // Scanning stopped at the third camera: the fourth is neither probed nor locked.
  EXPECT_FALSE(fake_.wasOpened("/dev/video0"));
  EXPECT_FALSE(fake_.wasOpened("/dev/v4l"));
  EXPECT_EQ(fake_.devices["/dev/video3"].setFormats.size(), 1u);
}

TEST_F(Autocam_Detection, ReportsLockedDevicesWithModesGroupedBySize) {
  for (const char* name : {"video1", "video0", "video2"}) {
    FakeDevice device = mjpgCamera(kReportModes);
    // 1280x720 comes first from the driver; the report lists sizes ascending.
    device.sizesByFormat[V4L2_PIX_FMT_MJPEG].push_back({640, 360, {{1, 60}}});
    addDevice(name, device);
  }

  ::testing::internal::CaptureStderr();
  const auto paths = autocam::detectAndLock(3, 640, 480, 15, true);
  const std::string report = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/video0", "/dev/video1", "/dev/video2"}));
  std::string expected =
      "Scanning /dev for video devices...\n"
      "Found 3 compatible camera(s) with actual settings:\n";
  for (const char* path : {"/dev/video0", "/dev/video1", "/dev/video2"}) {
    expected += std::string(" \xE2\x94\x80 ") + path + ": 640x480 @ 15 FPS\n";
    expected += " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 [640x360 @ 60fps]\n";
    expected += " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 [640x480 @ 30fps/15fps]\n";
    expected += " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 [1280x720 @ 30fps]\n";
  }
  EXPECT_EQ(report, expected);
}

TEST_F(Autocam_Detection, SilentWhenNotVerbose) {
  addDevice("video0", mjpgCamera(kHdAt15));
  addDevice("video1", mjpgCamera(kHdOnlyAt30));
  addDevice("video2", mjpgCamera(kHdAt15));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(autocam::detectAndLock(2, 1280, 720, 15, false),
            (std::vector<std::string>{"/dev/video0", "/dev/video2"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Autocam_Detection, TooFewCamerasReportsThenFails) {
  addDevice("video0", mjpgCamera(kHdAt15));
  addDevice("video-meta", metadataNode());
  addDevice("video1", mjpgCamera(kHdOnlyAt30));
  FakeDevice busy = mjpgCamera(kHdAt15);
  busy.opens = false;
  addDevice("video4", busy);
  addDevice("video2", mjpgCamera(kHdAt15));

  ::testing::internal::CaptureStderr();
  try {
    autocam::detectAndLock(3, 1280, 720, 15, true);
    ADD_FAILURE() << "expected a failure with two cameras";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "[autocam] only 2 fully-compatible cameras detected; need 3");
  }
  const std::string report = ::testing::internal::GetCapturedStderr();

  // The metadata node was probed (its name begins with "video") but never locked.
  EXPECT_TRUE(fake_.wasOpened("/dev/video-meta"));
  EXPECT_TRUE(fake_.devices["/dev/video-meta"].setFormats.empty());
  EXPECT_EQ(report,
            "Scanning /dev for video devices...\n"
            "[autocam] /dev/video1 does NOT support 1280x720@15 MJPG. Supported modes:\n"
            "  640x480 @ 30 FPS\n"
            "  1280x720 @ 30 FPS\n"
            "Found 2 compatible camera(s) with actual settings:\n"
            " \xE2\x94\x80 /dev/video0: 1280x720 @ 15 FPS\n"
            " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 [1280x720 @ 30fps/15fps]\n"
            " \xE2\x94\x80 /dev/video2: 1280x720 @ 15 FPS\n"
            " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 [1280x720 @ 30fps/15fps]\n");
}

TEST_F(Autocam_Detection, UnreadableDevFails) {
  fake_.directory.reset();

  ::testing::internal::CaptureStderr();
  EXPECT_THROW(
      {
        try {
          autocam::detectAndLock(3, 1280, 720, 15, true);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "opendir /dev failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- the real program ------------------------------------------------------------------

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// This machine has no video devices, so "--autocams" must stop before opening any camera.
TEST(Autocam_Binary, AutocamsWithoutCamerasPrintsErrorAndFails) {
  const std::string binary = VELTRAX_BINARY_DIR "/veltrax";
  ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary << " is not built";
  char work_dir[] = "/tmp/autocam_binary_XXXXXX";
  ASSERT_NE(mkdtemp(work_dir), nullptr);
  const std::string stderr_path = std::string(work_dir) + "/stderr.txt";

  // The time limit only guards against a start-up that goes on to calibrate instead.
  const std::string command = "cd " + std::string(work_dir) + " && timeout 60 " + binary +
                              " --autocams >/dev/null 2>" + stderr_path;
  const int status = std::system(command.c_str());
  const std::string errors = readFile(stderr_path);
  std::system(("rm -rf " + std::string(work_dir)).c_str());

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_NE(errors.find("Scanning /dev for video devices...\n"
                        "Found 0 compatible camera(s) with actual settings:\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("[autocam] only 0 fully-compatible cameras detected; need 3"),
            std::string::npos)
      << errors;
}

}  // namespace
