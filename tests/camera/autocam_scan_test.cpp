// Camera auto-detection against scripted V4L2 devices: scanning /dev, the stderr report and the
// failure messages, plus the real binary on a machine without cameras.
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

// ---- scanning /dev ---------------------------------------------------------------------

TEST_F(Autocam_Detection, TakesFirstThreeInDirectoryOrderThenSortsAsStrings) {
  fake_.directory->push_back(".");
  fake_.directory->push_back("..");
  // The registration order is the scan order here: video3, video10 and video2 fill the three
  // places, and video0 comes too late. The v4l entry sits in between to show that a name not
  // beginning with "video" is passed over.
  addDevice("video3", mjpgCamera(kHdAt15));
  addDevice("v4l", FakeDevice{});
  addDevice("video10", mjpgCamera(kHdAt15));
  addDevice("video2", mjpgCamera(kHdAt15));
  addDevice("video0", mjpgCamera(kHdAt15));

  const auto paths = autocam::detectAndLock(3, 1280, 720, 15, false);

  // Sorting compares text, so video10 comes before video2 because '1' is less than '2'; a numeric
  // sort would give 2, 3, 10.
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
  // Devices appear in sorted path order. Each has one line with the settings read back after
  // locking, then one line per frame size with its rates joined by a slash.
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
  // This camera has the size but not the rate, so it is rejected mid-scan. With verbose off that
  // must leave no trace on stderr, and the scan must go on to video2 to reach two cameras.
  addDevice("video1", mjpgCamera(kHdOnlyAt30));
  addDevice("video2", mjpgCamera(kHdAt15));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(autocam::detectAndLock(2, 1280, 720, 15, false),
            (std::vector<std::string>{"/dev/video0", "/dev/video2"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Autocam_Detection, TooFewCamerasReportsThenFails) {
  // Of the five entries two qualify; the others are a metadata node, a camera without the
  // requested rate, and a device that cannot be opened.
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
  // The rejection of video1 is printed while scanning, so it precedes the summary. The metadata
  // node and the device that does not open get no line, and the summary appears although the call
  // then fails.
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
  // With no listing at all, the fake makes opening /dev fail, which is different from an empty
  // directory.
  fake_.directory.reset();

  ::testing::internal::CaptureStderr();
  // EXPECT_THROW checks the type alone, so the inner handler compares the text and rethrows for
  // the outer check.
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
  // A file that cannot be opened reads as an empty string, which then fails the text searches in
  // the caller.
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// This machine has no video devices, so "--autocams" must stop before opening any camera.
TEST(Autocam_Binary, AutocamsWithoutCamerasPrintsErrorAndFails) {
  const std::string binary = VELTRAX_BINARY_DIR "/veltrax";
  ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary << " is not built";
  // mkdtemp replaces the six X characters in place, so this must be a writable array, not a
  // pointer to a literal.
  char work_dir[] = "/tmp/autocam_binary_XXXXXX";
  ASSERT_NE(mkdtemp(work_dir), nullptr);
  const std::string stderr_path = std::string(work_dir) + "/stderr.txt";

  // The time limit only guards against a start-up that goes on to calibrate instead.
  const std::string command = "cd " + std::string(work_dir) + " && timeout 60 " + binary +
                              " --autocams >/dev/null 2>" + stderr_path;
  // The command runs inside the temporary directory so that files the program writes by relative
  // path stay there. If the limit expires, timeout exits with 124, which the check for 1 tells
  // apart from the expected failure.
  const int status = std::system(command.c_str());
  const std::string errors = readFile(stderr_path);
  // Removal comes after the read and ahead of the assertions, so a failed assertion leaves no
  // directory behind.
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
