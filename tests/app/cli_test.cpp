// The real veltrax binary up to the point where it would start the loop: help and version
// texts, banner and configuration report, bad numbers, auto-detection failure, missing sources,
// the quiet level and the log file. Each run uses a fresh working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Strings = std::vector<std::string>;
using test_support::plainLinesContaining;
using test_support::ProcessResult;

// Runs the built program as a child process and checks its exit status, standard output and
// standard error. The Cli_Binary fixture holds a temporary working directory and a helper that
// puts the program path before the arguments; the parameterised fixtures derive from it and feed
// tables of cases through the same helper. None of the runs gets a usable camera or video, so each
// ends by itself after printing its text or reporting the failure.
const std::string kBinary = VELTRAX_BINARY_DIR "/veltrax";

// Compared in full, so a change to any option, default or space in the program's help must be
// repeated here. Adjacent literals join without a break, which is why long entries continue on a
// second line.
const char* const kHelp =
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

const char* const kVersion = "Veltrax runtime version: 0.0.0-dev\n";

// Tests that start the program twice share one working directory, because the fixture is built
// once per test.
class Cli_Binary : public ::testing::Test {
 protected:
  ProcessResult run(const Strings& args) {
    Strings all = {kBinary};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::runProcess(all);
  }

  test_support::TempWorkDir workDir;
};

// `what` becomes the last part of the test name, so it must be unique within its table and hold
// just letters, digits and underscores.
struct TextCase {
  const char* what;
  Strings args;
  const char* out;
};

class Cli_FixedText : public Cli_Binary, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Cli_FixedText, IsPrintedAloneWithStatusZero) {
  const ProcessResult result = run(GetParam().args);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, GetParam().out);
  // Help and version are normal output; anything on the error stream would be a failure here.
  EXPECT_EQ(result.err, "");
}

// The last two cases fix the precedence: version beats help even when help comes first, and help
// is printed with status 0 although "abc" is no valid width.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cli_FixedText,
    ::testing::Values(TextCase{"help", {"--help"}, kHelp},
                      TextCase{"version", {"--version"}, kVersion},
                      TextCase{"version_wins", {"--help", "--version"}, kVersion},
                      TextCase{"help_with_other_options", {"--width", "abc", "--help"}, kHelp}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.what; });

// Also pins lenient parsing: " 480" is read as 480 and "30x" as 30, while the empty entry between
// the commas still counts as camera 2.
TEST_F(Cli_Binary, MissingSourceReportsAndEndsWithStatusOne) {
  const ProcessResult result = run({"--cams", "missing.avi,,/dev/video9", "--width", "640",
                                    "--height", " 480", "--fps", "30x", "--model", "m.param"});
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);  // nothing ran: a supervisor must see the failure
  const std::string expectedStart =
      "=====================================\n"
      "  Veltrax v0.0.0-dev starting...\n"
      "=====================================\n"
      "Configuration:\n"
      "  - Resolution: 640x480\n"
      "  - FPS: 30\n"
      "  - Model: m.param\n"
      "  - Cameras (3):\n"
      "      1: missing.avi\n"
      "      2: \n"
      "      3: /dev/video9\n"
      "-------------------------------------\n";
  // Compares just the beginning, since log lines follow the report on the same stream.
  EXPECT_EQ(result.out.substr(0, expectedStart.size()), expectedStart);
  Strings messages = plainLinesContaining(result.out, "] - ");
  // Drops the tags in front of the message; 4 is the length of "] - ". "[INFO][SYSTEM] - Scoring:
  // x" would leave "Scoring: x".
  for (std::string& line : messages) line = line.substr(line.find("] - ") + 4);
  // The list is exact and ordered: the first source that fails ends the opening, so the empty
  // entry and /dev/video9 get no message.
  EXPECT_EQ(
      messages,
      (Strings{"Initializing 3 cameras...", "Failed to open camera/video missing.avi",
               "Failed to initialize cameras", "Signal handlers registered for graceful shutdown",
               "Detector not initialized - cannot run"}));
}

// A rig of other than three cameras is told how many will score and how well, in the report and
// in one log line; a rig of three keeps its report as it was (above).
struct RigCase {
  const char* what;
  const char* cams;
  const char* scoring;  // start of the sentence after "Scoring: "
};

// The named video files do not exist, so these runs fail later; the report and the log line are
// already out by then.
class Cli_RigSize : public Cli_Binary, public ::testing::WithParamInterface<RigCase> {};

TEST_P(Cli_RigSize, ReportAndOneLogLineSayHowManyCamerasScore) {
  const ProcessResult result = run({"--cams", GetParam().cams});
  const std::string label = "\n  - Scoring: ";
  const size_t at = result.out.find(label + GetParam().scoring);
  // Must stop the test on a miss, because the position is used for the arithmetic below.
  ASSERT_NE(at, std::string::npos) << result.out;
  const size_t from = at + label.size();
  // Takes the sentence up to the end of its line, including the part the case table leaves open,
  // so the log line has to repeat the full wording.
  const std::string sentence = result.out.substr(from, result.out.find('\n', from) - from);
  // The banner is ruled with equals signs, so the first row of dashes is the end of the
  // configuration report.
  EXPECT_LT(at, result.out.find("-------------------------------------")) << result.out;
  EXPECT_EQ(plainLinesContaining(result.out, "[INFO][SYSTEM] - Scoring: " + sentence).size(), 1u)
      << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, Cli_RigSize,
    ::testing::Values(RigCase{"one", "a.avi", "1 camera will score; expect about "},
                      RigCase{"two", "a.avi,b.avi", "2 cameras will score; expect about "},
                      RigCase{"four", "a.avi,b.avi,c.avi,d.avi",
                              "no camera will score: Veltrax scores with 1 to 3 cameras, 4 given"}),
    [](const ::testing::TestParamInfo<RigCase>& info) { return info.param.what; });

// Quiet mode still prints errors to standard output, and the exit status stays 1.
TEST_F(Cli_Binary, QuietShowsErrorsOnlyAndDebugWinsOverIt) {
  const ProcessResult quiet = run({"-q", "--cams", "missing.avi"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_TRUE(plainLinesContaining(quiet.out, "[INFO]").empty());
  EXPECT_EQ(plainLinesContaining(quiet.out, "[ERROR]").size(), 3u);

  // With both flags the debug level must hold, shown by one general message and one line tagged
  // DEBUG. The log counts cameras from 1, whereas --seg20 counts them from 0.
  const ProcessResult both = run({"-q", "-d", "--cams", "missing.avi"});
  EXPECT_EQ(plainLinesContaining(both.out, "Debug mode enabled - showing all log messages").size(),
            1u);
  EXPECT_EQ(
      plainLinesContaining(both.out, "[DEBUG][CAMERA] - Opening camera 1: missing.avi").size(), 1u)
      << both.out;
}

TEST_F(Cli_Binary, LogFileGetsPlainCopiesWhenDirectoryExists) {
  // The directory has to exist before the program starts. The path is relative, so the test and
  // the child process must share a current directory.
  std::filesystem::create_directory("debug_frames");
  run({"--cams", "missing.avi"});
  const std::string log = test_support::readFile("debug_frames/veltrax.log");
  EXPECT_EQ(plainLinesContaining(log, "][ERROR][CAMERA] - Failed to open camera/video missing.avi")
                .size(),
            1u)
      << log;
  // The escape character starts terminal colour codes, so its absence shows that the file copy is
  // plain text.
  EXPECT_EQ(log.find('\033'), std::string::npos);
}

// `message` is a part of the expected error text, so wording after it may change without breaking
// the case.
struct BadNumberCase {
  const char* what;
  Strings args;
  const char* message;
};

class Cli_BadNumberOption : public Cli_Binary,
                            public ::testing::WithParamInterface<BadNumberCase> {};

// Empty standard output proves that the options are checked before the banner is printed; the
// complaint goes to standard error.
TEST_P(Cli_BadNumberOption, EndsWithStatusOneBeforeTheBanner) {
  const ProcessResult result = run(GetParam().args);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

// The two numeric limits are one step outside a 32-bit int, whose range is -2147483648 to
// 2147483647. In the camera_twice case each point is valid alone and the repeated camera 1 is what
// gets refused. The last case ends the command line right after the option name.
INSTANTIATE_TEST_SUITE_P(
    Options, Cli_BadNumberOption,
    ::testing::Values(
        BadNumberCase{"word", {"--width", "wide"}, "Invalid value for --width: 'wide'"},
        BadNumberCase{
            "too_large", {"--fps", "2147483648"}, "Invalid value for --fps: '2147483648'"},
        BadNumberCase{
            "too_small", {"--height", "-2147483649"}, "Invalid value for --height: '-2147483649'"},
        BadNumberCase{"segment20_without_camera",
                      {"--seg20", "640,200"},
                      "Invalid value for --seg20: '640,200' (expected CAM:X,Y"},
        BadNumberCase{
            "segment20_word", {"--seg20", "0:left,200"}, "Invalid value for --seg20: '0:left,200'"},
        BadNumberCase{"segment20_camera_twice",
                      {"--seg20", "1:5,5", "--seg20", "1:6,6"},
                      "Invalid value for --seg20: camera 1 is given more than one point"},
        BadNumberCase{
            "segment20_without_value", {"--cams", "a.avi", "--seg20"}, "--seg20 needs a value"}),
    [](const ::testing::TestParamInfo<BadNumberCase>& info) { return info.param.what; });

// True when a name in /dev starts with "video", as in "video0"; rfind with position 0 tests the
// start of the name and nothing further along.
bool hasVideoDevices() {
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    if (entry.path().filename().string().rfind("video", 0) == 0) return true;
  }
  return false;
}

TEST_F(Cli_Binary, AutocamsFailureEndsWithStatusOneAndIgnoresCams) {
  // Detection looks at the real machine, so the expected count of 0 holds just where no such
  // device exists.
  if (hasVideoDevices()) GTEST_SKIP() << "this machine has video devices";
  const ProcessResult result = run({"--autocams", "--cams", "given.avi"});
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("[autocam] only 0 fully-compatible cameras detected; need 3"),
            std::string::npos)
      << result.err;
  // The banner is out but the configuration report is not, which places detection between the two.
  // The absent file name shows that --cams was not used as a fallback.
  EXPECT_NE(result.out.find("Veltrax v0.0.0-dev starting..."), std::string::npos);
  EXPECT_EQ(result.out.find("Configuration:"), std::string::npos);
  EXPECT_EQ(result.out.find("given.avi"), std::string::npos);
}

}  // namespace
