// Console reports of the runtime: start-up banner, configuration, version line and help text.
#pragma once

#include <string>
#include <vector>

namespace debug {

// The banner: a line of 37 "=", "  <name> v<version> starting...", the "=" line again.
void printStartup(const std::string& name, const std::string& version);

// The requested capture format, the model path, the numbered camera sources and, for a rig of
// other than three cameras, how many will score and how well.
void printConfig(int width, int height, int fps, const std::string& model,
                 const std::vector<std::string>& cameras);

[[noreturn]] void printVersionAndExit(const std::string& version);
[[noreturn]] void printHelpAndExit();

}  // namespace debug
