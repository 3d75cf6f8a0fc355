// Camera auto-detection against scripted V4L2 devices: listing modes, the capability probe,
// locking one device and reading its settings back.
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

#include "fake_v4l2.h"

namespace {

using autocam::Mode;
using fake_v4l2::Autocam_Detection;
using fake_v4l2::FakeDevice;
using fake_v4l2::FakeSize;
using fake_v4l2::metadataNode;
using fake_v4l2::mjpgCamera;
using fake_v4l2::kCaptureAndStreaming;
using fake_v4l2::kHdAt15;
using fake_v4l2::kHdOnlyAt30;
using fake_v4l2::kReportModes;

// ---- mode enumeration ------------------------------------------------------------------

TEST_F(Autocam_Detection, ListsOnlyDiscreteMjpgModesInDriverOrder) {
  FakeDevice device = mjpgCamera({{640, 480, 30}, {640, 480, 15}, {1280, 720, 30}});
  // A YUYV format ahead of MJPG must not contribute its sizes.
  device.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
  device.sizesByFormat[V4L2_PIX_FMT_YUYV] = {{1920, 1080, {{1, 5}}}};
  // Stepwise entries among discrete ones are skipped, not counted.
  auto& sizes = device.sizesByFormat[V4L2_PIX_FMT_MJPEG];
  // The stepwise size goes between the two discrete ones, so a listing that stopped at it would
  // lose 1280x720.
  sizes.insert(sizes.begin() + 1, FakeSize{320, 240, {{1, 30}}, V4L2_FRMSIZE_TYPE_STEPWISE});
  // This interval belongs to 640x480 and would read as 60 fps if its type were ignored.
  sizes[0].intervals.push_back({1, 60, V4L2_FRMIVAL_TYPE_STEPWISE});
  addDevice("video0", device);

  const auto modes =
      withOpenDevice("/dev/video0", [](int fd) { return autocam::listMjpgModes(fd); });

  EXPECT_EQ(modes, (std::vector<Mode>{{640, 480, 30}, {640, 480, 15}, {1280, 720, 30}}));
}

TEST_F(Autocam_Detection, FrameRateIsDenominatorOverNumeratorAndZeroNumeratorIsSkipped) {
  FakeDevice device = mjpgCamera({});
  // Intervals are seconds per frame, given as numerator and denominator. The zero numerator stands
  // in the middle so that the entry after it proves the listing goes on; dividing by it would be
  // undefined.
  device.sizesByFormat[V4L2_PIX_FMT_MJPEG] = {{640, 480, {{1001, 30000}, {0, 30}, {2, 15}}}};
  addDevice("video0", device);

  const auto modes =
      withOpenDevice("/dev/video0", [](int fd) { return autocam::listMjpgModes(fd); });

  // 30000/1001 = 29 and 15/2 = 7 by integer division; the zero-numerator entry names no rate.
  EXPECT_EQ(modes, (std::vector<Mode>{{640, 480, 29}, {640, 480, 7}}));
}

TEST_F(Autocam_Detection, StepwiseOnlyDeviceHasNoModesAndIsRejected) {
  FakeDevice device = mjpgCamera({});
  // Neither size type is discrete, so the requested 1280x720 at 15 fps does not count even though
  // the first entry names those very numbers.
  device.sizesByFormat[V4L2_PIX_FMT_MJPEG] = {{1280, 720, {{1, 15}}, V4L2_FRMSIZE_TYPE_STEPWISE},
                                              {640, 480, {{1, 15}}, V4L2_FRMSIZE_TYPE_CONTINUOUS}};
  addDevice("video0", device);

  const auto modes =
      withOpenDevice("/dev/video0", [](int fd) { return autocam::listMjpgModes(fd); });
  EXPECT_TRUE(modes.empty());

  ::testing::internal::CaptureStderr();
  // Nothing can be listed, so the message is the heading with no mode lines under it.
  EXPECT_FALSE(autocam::configureCam("/dev/video0", 1280, 720, 15, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[autocam] /dev/video0 does NOT support 1280x720@15 MJPG. Supported modes:\n");
  // Support is checked first, so a rejected device is left with its format untouched.
  EXPECT_TRUE(fake_.devices["/dev/video0"].setFormats.empty());
}

struct SupportCase {
  Mode requested;
  bool supported;
};

// WithParamInterface is used rather than TestWithParam because the fixture already derives from
// the gtest Test class; a second Test base would make the class ambiguous.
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

// The device offers 640x480 at 30 and 15 fps and 1280x720 at 30. The refused cases recombine those
// numbers: 15 fps belongs to the other size, 640x720 mixes two sizes, 720x1280 swaps the sides,
// and 60 fps is offered for neither.
INSTANTIATE_TEST_SUITE_P(
    Modes, Autocam_Support,
    ::testing::Values(SupportCase{{640, 480, 15}, true}, SupportCase{{1280, 720, 30}, true},
                      SupportCase{{1280, 720, 15}, false}, SupportCase{{640, 720, 30}, false},
                      SupportCase{{720, 1280, 30}, false}, SupportCase{{640, 480, 60}, false}));

// ---- capability probe ------------------------------------------------------------------

struct CapabilityCase {
  const char* name;
  bool opens;
  // When false the capability query fails, whatever deviceCaps holds.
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

  // Both the capture and the streaming bit are needed, and extra bits do no harm. A failed open or
  // query counts as not a camera instead of raising an error.
  EXPECT_EQ(autocam::isVideoCapture("/dev/video0"), c.isCapture);
  // An attempt to open is recorded even when it fails, so this holds for the DoesNotOpen case as
  // well.
  ASSERT_EQ(fake_.opened.size(), 1u);
  // The probe opens without blocking, unlike the lock, which uses plain O_RDWR.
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

  // The fake keeps the structures it was handed, so the request is checked as the driver would
  // receive it.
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
  // memset rather than an empty initializer, since memcmp also compares padding and union bytes
  // that initialization need not clear.
  std::memset(&expected_format, 0, sizeof expected_format);
  expected_format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  expected_format.fmt.pix.width = 1280;
  expected_format.fmt.pix.height = 720;
  expected_format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
  expected_format.fmt.pix.field = V4L2_FIELD_ANY;
  EXPECT_EQ(std::memcmp(&device.setFormats[0], &expected_format, sizeof expected_format), 0);

  ASSERT_EQ(device.setParms.size(), 1u);
  // 15 fps is passed as its inverse, an interval of 1/15 second.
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
  // Read back after the count of opens was checked, because this call takes a path and opens the
  // device again.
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
  // The verdict does not depend on verbose; the flag decides whether the reason is printed.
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
  // The format is set first and its refusal ends the attempt, so no frame rate request follows.
  EXPECT_TRUE(fake_.devices["/dev/video0"].setParms.empty());
  // A refused rate still leaves the camera usable, so the call reports success.
  EXPECT_TRUE(autocam::configureCam("/dev/video1", 1280, 720, 15, true));
  EXPECT_FALSE(autocam::configureCam("/dev/missing", 1280, 720, 15, true));
}

// ---- reading back ----------------------------------------------------------------------

TEST_F(Autocam_Detection, ActualSettingsFallBackToZero) {
  // The base device is completed before it is copied, so that each variant below differs from it
  // in one point.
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
  // Without a format the whole result is zero, though the fake would still answer the rate query.
  EXPECT_EQ(autocam::getActualSettings("/dev/video1"), (Mode{0, 0, 0}));
  // A failed rate query keeps the size and zeroes the rate alone.
  EXPECT_EQ(autocam::getActualSettings("/dev/video2"), (Mode{1280, 720, 0}));
  // A zero numerator would mean division by zero, so the rate is reported as 0, not 30.
  EXPECT_EQ(autocam::getActualSettings("/dev/video3"), (Mode{1280, 720, 0}));
  // A device that cannot be opened looks the same as one without a format, so callers cannot tell
  // the two apart from this result.
  EXPECT_EQ(autocam::getActualSettings("/dev/missing"), (Mode{0, 0, 0}));
}

}  // namespace
