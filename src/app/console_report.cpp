// Console reports written to standard output at start-up.
#include "app/console_report.h"

#include <cstdlib>
#include <iostream>

#include "app/rig_expectation.h"

namespace debug {

namespace {

// Builds the text written to standard output at start-up: banner, configuration report, version
// line and help. The two print-and-exit functions end the process with status 0, while the other
// two return so that start-up goes on. Everything here is plain formatting apart from the scoring
// line, whose wording comes from rig_expectation and depends only on the number of cameras.
const std::string kDoubleRule(37, '=');
// The parentheses select the constructor taking a count and a character; braces would give a
// two-character string instead.
const std::string kSingleRule(37, '-');

// The first thirteen lines are the runtime's own and stay first, in this order; options added
// later follow "--help", one line each.
const char* const kHelpText =
    "Usage: veltrax [options]\n"
    "Options:\n"
    "  --model <path>       Path to the AI model file (default: "
    "/usr/local/share/veltrax/models/dart.param)\n"
    "  --cams <cameras>     Comma-separated list of camera devices (default: "
    "/dev/video0,/dev/video1,/dev/video2)\n"
    "  --autocams           Automatically detect and lock up to 3 cameras\n"
    "  --width <width>      Frame width (default: 1280)\n"
    "  --height <height>    Frame height (default: 720)\n"
    "  --fps <fps>          Frames per second (default: 15)\n"
    "  --detector <type>    Detector type: geometry, ai, custom (default: geometry)\n"
    "  --debug, -d          Enable debug mode (saves frames to debug_frames/ directory)\n"
    "  --quiet, -q          Quiet mode (only show errors)\n"
    "  --version            Show version information\n"
    "  --help               Show this help message\n"
    "  --seg20 <cam:x,y>    Pixel x,y inside segment 20 of camera cam's picture (cam from 0; "
    "repeatable)\n"
    "  --loop               Play video files again from the start once they have all ended\n"
    "  --allow-origin <url> Web origin whose pages may change Veltrax (repeatable)\n"
    "  --settle <rule>      Settling before a throw is judged: frames or still (default: "
    "frames)\n";

}  // namespace

void printStartup(const std::string& name, const std::string& version) {
  std::cout << kDoubleRule << "\n"
            << "  " << name << " v" << version << " starting...\n"
            << kDoubleRule << std::endl;
}

// The cameras must be the sources really in use, so with auto-detection this runs after the
// detected list has replaced the requested one.
void printConfig(int width, int height, int fps, const std::string& model,
                 const std::vector<std::string>& cameras) {
  std::cout << "Configuration:\n"
            << "  - Resolution: " << width << "x" << height << "\n"
            << "  - FPS: " << fps << "\n"
            << "  - Model: " << model << "\n"
            << "  - Cameras (" << cameras.size() << "):\n";
  // Numbering here starts at 1, whereas "--seg20" counts from 0: the camera printed as "1:" is
  // camera 0 in that option.
  for (size_t i = 0; i < cameras.size(); ++i) {
    std::cout << "      " << i + 1 << ": " << cameras[i] << "\n";
  }
  // The note is empty for exactly three cameras, and the report then has no scoring line.
  const std::string scoring = rig_expectation::scoringNote(cameras.size());
  if (!scoring.empty()) std::cout << "  - Scoring: " << scoring << "\n";
  std::cout << kSingleRule << std::endl;
}

void printVersionAndExit(const std::string& version) {
  std::cout << "Veltrax runtime version: " << version << std::endl;
  // Exiting here keeps the [[noreturn]] promise; main's local objects are not destroyed, but
  // standard output is flushed.
  std::exit(0);
}

void printHelpAndExit() {
  std::cout << kHelpText << std::flush;
  std::exit(0);
}

}  // namespace debug
