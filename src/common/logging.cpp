// Logger implementation: level filter, console colouring, append-only log file.
#include "common/logging.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/debug_folder.h"

namespace logging {

// Takes a message through a level check, builds a coloured console line and then a plain line for
// the log file. The LOG_* macros feed log with the name that extractModuleName cuts from the
// caller's signature. The variables below are shared by the whole process and are read anew on
// each call, so a changed level, switch or path applies from the next message on.
std::atomic<LogLevel> globalLogLevel{INFO};
bool enableFileLogging = true;
bool showTimestamp = false;
std::string logFilePath = std::string(debug_folder::kRoot) + "/veltrax.log";

namespace {

const char* levelColor(LogLevel level) {
  switch (level) {
    case ERROR: return "\033[91m";
    case WARN: return "\033[33m";
    case INFO: return "\033[92m";
    case DEBUG: return "\033[34m";
  }
  // Reached only for a value outside the four levels; the console line then simply has no level
  // colour.
  return "";
}

const char* const kWhite = "\033[37m";
const char* const kGreen = "\033[32m";
const char* const kGrey = "\033[90m";
const char* const kReset = "\033[0m";

}  // namespace

void setLogLevel(LogLevel level) { globalLogLevel = level; }

std::string logLevelToString(LogLevel level) {
  switch (level) {
    case ERROR: return "ERROR";
    case WARN: return "WARN";
    case INFO: return "INFO";
    case DEBUG: return "DEBUG";
  }
  return "UNKNOWN";
}

// Takes the word in front of the first "::" and upper-cases it: "void ScoreQueue::push(...)" gives
// "SCOREQUEUE". A signature without any scope, such as a free function's, gives "SYSTEM".
std::string extractModuleName(const std::string& signature) {
  if (signature.find("logging::") != std::string::npos ||
      signature.find("extractModuleName") != std::string::npos) {
    return "SYSTEM";
  }
  const size_t scope = signature.find("::");
  if (scope == std::string::npos) return "SYSTEM";
  // Searching backwards from the scope drops the return type. A constructor's signature has no
  // blank there, so the name starts at 0.
  const size_t blank = signature.rfind(' ', scope);
  const size_t start = blank == std::string::npos ? 0 : blank + 1;
  std::string name = signature.substr(start, scope - start);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

std::string getCurrentTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder keeps only the part below one second, which strftime cannot print.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char clock[16];
  std::strftime(clock, sizeof(clock), "%H:%M:%S", &local);
  char text[24];
  std::snprintf(text, sizeof(text), "%s.%03d", clock, static_cast<int>(millis));
  return text;
}

std::string stripColorCodes(const std::string& text) {
  std::string result = text;
  size_t pos = 0;
  // pos stays where the erased code began, so a code directly behind it is found too. A sequence
  // without a closing 'm' ends the loop and stays in the text.
  while ((pos = result.find("\033[", pos)) != std::string::npos) {
    const size_t end = result.find('m', pos);
    if (end == std::string::npos) break;
    result.erase(pos, end - pos + 1);
  }
  return result;
}

void log(const std::string& message, LogLevel level, const std::string& module) {
  // Higher values mean more detail: at INFO (2), DEBUG (3) is dropped while WARN (1) passes.
  if (level > globalLogLevel) return;
  const std::string timestamp = getCurrentTimestamp();
  const std::string levelText = logLevelToString(level);

  std::ostringstream line;
  if (showTimestamp) line << kWhite << "[" << kGreen << timestamp << kWhite << "]" << kReset;
  line << kWhite << "[" << levelColor(level) << levelText << kWhite << "]";
  line << kWhite << "[" << kGrey << module << kWhite << "]" << kReset;
  line << " - " << message << '\n';
  // One write per line so lines from different threads do not interleave mid-line.
  std::cout << line.str() << std::flush;

  // showTimestamp affects the console only; the file line carries the time in either case.
  if (!enableFileLogging) return;
  std::ofstream file(logFilePath, std::ios::app);
  if (!file.is_open()) return;  // e.g. debug_frames/ not created yet: console only
  file << ("[" + timestamp + "][" + levelText + "][" + module + "] - " + stripColorCodes(message) +
           "\n")
       << std::flush;
}

}  // namespace logging
