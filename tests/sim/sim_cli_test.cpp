// Runs the veltrax-sim tool: help, a still picture, and refusal of bad option values.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// Runs the built command line tool through the shell and judges it from outside, by its exit
// status, its printed text and the pictures it leaves behind. Each test hands an argument string
// to one helper, which captures both output streams in a temporary file and returns them with the
// status. Successful runs are checked by reading the written picture back, and refusals come from
// a table pairing a bad command line with a piece of the expected message.
struct RunResult {
  int status;          // exit status of the tool
  std::string output;  // standard output and standard error together
};

// Blocks until the tool ends. The arguments go to the shell as they are, so spaces separate them
// and shell characters keep their meaning.
RunResult runTool(const std::string& arguments) {
  std::string log = (std::filesystem::temp_directory_path() /
                     ("veltrax_sim_cli_" + std::to_string(getpid()) + ".txt"))
                        .string();
  // Standard output is redirected first and standard error then joined to it. In the reverse order
  // error messages would miss the log.
  std::string command =
      std::string(VELTRAX_BINARY_DIR) + "/veltrax-sim " + arguments + " > " + log + " 2>&1";
  // The result is a wait status and not the exit code, so it is unpacked below. If the shell did
  // not exit normally or could not be started, the status becomes -1.
  int raw = std::system(command.c_str());
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  std::filesystem::remove(log);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

TEST(SimCli_Run, HelpNamesBothCommands) {
  RunResult result = runTool("--help");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("veltrax-sim scene --out DIR"), std::string::npos);
  EXPECT_NE(result.output.find("veltrax-sim still --out FILE.png"), std::string::npos);
}

TEST(SimCli_Run, StillWritesAPictureOfTheRequestedSize) {
  std::string out = (std::filesystem::temp_directory_path() /
                     ("veltrax_sim_still_" + std::to_string(getpid()) + ".png"))
                        .string();
  RunResult result = runTool("still --out " + out +
                             " --camera 2 --width 320 --height 240 --rotation 54 --preset steep"
                             " --number-style serif --logo --roll 180");
  EXPECT_EQ(result.status, 0) << result.output;
  cv::Mat picture = cv::imread(out);
  // An unreadable or missing file loads as an empty picture of size 0x0, so this also proves that
  // the file was written.
  EXPECT_EQ(picture.size(), cv::Size(320, 240));
  std::filesystem::remove(out);
}

TEST(SimCli_Run, StillRendersARigWithKnobsOverridingItsLook) {
  std::string out = (std::filesystem::temp_directory_path() /
                     ("veltrax_sim_rig_" + std::to_string(getpid()) + ".png"))
                        .string();
  // The offset comes without a height fill and is accepted because a rig is named. The same option
  // without a rig is refused in the table below.
  RunResult result = runTool("still --out " + out +
                             " --rig webcam-close --width 320 --height 180 --k1 -0.05"
                             " --offset -0.1,0.05 --backdrop white --jpeg 50 --warmth -0.5");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(cv::imread(out).size(), cv::Size(320, 180));
  std::filesystem::remove(out);
}

struct BadArguments {
  const char* arguments;  // command line after the tool name
  const char* message;    // part of the error text
};

class SimCli_Errors : public ::testing::TestWithParam<BadArguments> {};

// The status alone would not do, because the shell also returns non-zero when it cannot find the
// tool. The message shows that the tool itself refused, and for the intended reason.
TEST_P(SimCli_Errors, RefusesWithAnErrorAndNonZeroStatus) {
  RunResult result = runTool(GetParam().arguments);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
}

// Several rows sit just outside a limit: camera 3 where 0 to 2 exist, JPEG quality 101, an odd
// width of 321. Rotation must be a multiple of 18 because 20 segments share 360 degrees. Most
// messages are matched only by the option's name, so rewording the rest of the text does not break
// a row.
INSTANTIATE_TEST_SUITE_P(
    BadValues, SimCli_Errors,
    ::testing::Values(BadArguments{"", "missing command"},
                      BadArguments{"paint --out x", "unknown command"},
                      BadArguments{"still", "needs --out"},
                      BadArguments{"still --out /tmp/x.png --rotation 10", "multiple of 18"},
                      BadArguments{"still --out /tmp/x.png --width abc", "--width"},
                      BadArguments{"still --out /tmp/x.png --camera 3", "--camera"},
                      BadArguments{"still --out /tmp/x.png --preset nowhere", "--preset"},
                      BadArguments{"still --out /tmp/x.png --number-style comic", "--number-style"},
                      BadArguments{"still --out /tmp/x.png --rounds 2", "unknown option"},
                      BadArguments{"scene --out /tmp/x --fps 0", "--fps"},
                      BadArguments{"scene --out /tmp/x --width 321", "even"},
                      BadArguments{"scene --out /tmp/x --cameras 4", "--cameras"},
                      BadArguments{"scene --out /tmp/x --cameras 0", "--cameras"},
                      BadArguments{"scene --out", "missing value"},
                      BadArguments{"still --out /tmp/x.png --rig nowhere", "--rig"},
                      BadArguments{"still --out /tmp/x.png --rig budget-tripod --preset steep",
                                   "not both"},
                      BadArguments{"still --out /tmp/x.png --offset 0.1", "X,Y"},
                      BadArguments{"still --out /tmp/x.png --offset 0.1,0", "height fill"},
                      BadArguments{"still --out /tmp/x.png --k1 -0.9", "--k1"},
                      BadArguments{"still --out /tmp/x.png --palette neon", "--palette"},
                      BadArguments{"still --out /tmp/x.png --jpeg 101", "--jpeg"}));

}  // namespace
