// Camera auto-detection for "--autocams": finds V4L2 capture devices that offer MJPG at the
// requested mode, locks them to it and reports them on standard error.
#pragma once

#include <string>
#include <vector>

namespace autocam {

// One discrete MJPG mode a driver offers.
struct Mode {
  int width;   // frame width in pixels
  int height;  // frame height in pixels
  int fps;     // frames per second (interval denominator / numerator, integer division)

  bool operator==(const Mode& other) const {
    return width == other.width && height == other.height && fps == other.fps;
  }
};

// True when the path opens (read-write, non-blocking) and reports both video capture and
// streaming in its device capabilities. The descriptor is always closed.
bool isVideoCapture(const std::string& path);

// Every discrete MJPG mode of an open device, in driver order (formats, sizes, intervals).
// Stepwise and continuous sizes or intervals are ignored.
std::vector<Mode> listMjpgModes(int fd);

// True when listMjpgModes(fd) contains exactly this mode.
bool supportsMjpg(int fd, int width, int height, int fps);

// Locks the device to MJPG at this mode (format, then frame rate). False when the device
// cannot be opened, lacks the mode or refuses the format; with `verbose` a missing mode is
// reported on standard error together with the modes the device does offer.
bool configureCam(const std::string& path, int width, int height, int fps, bool verbose);

// The format and frame rate the device reports now, or {0, 0, 0} when it cannot be read.
Mode getActualSettings(const std::string& path);

// Scans "/dev" for "video*" devices, locks the first `maxCams` usable ones (directory order)
// to MJPG width x height @ fps and returns their paths sorted as strings. With `verbose` the
// scan and the locked devices with all their MJPG modes are reported on standard error.
// Throws std::runtime_error when "/dev" cannot be read ("opendir /dev failed") or fewer than
// `maxCams` devices qualify ("[autocam] only N fully-compatible cameras detected; need M");
// the caller prints the message to standard error and ends the process with status 1.
std::vector<std::string> detectAndLock(int maxCams, int width, int height, int fps, bool verbose);

}  // namespace autocam
