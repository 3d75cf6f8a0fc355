// Runs the real build/veltrax-inspect from a test's working directory and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace inspect_run {

struct RunResult {
  int status = -1;  // exit status, -1 when the tool did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string quoted(const std::string& arg) { return "'" + arg + "'"; }

inline RunResult runInspect(const std::vector<std::string>& args) {
  std::string command = quoted(VELTRAX_BINARY_DIR "/veltrax-inspect");
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " > inspect_out.txt 2> inspect_err.txt";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText("inspect_out.txt"),
          readText("inspect_err.txt")};
}

}  // namespace inspect_run
