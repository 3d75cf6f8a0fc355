// Process-wide logger: coloured console lines and a plain copy appended to the log file.
// Call sites use the LOG_* macros so the module name comes from the caller's signature.
#pragma once

#include <atomic>
#include <string>

namespace logging {

enum LogLevel : int { ERROR = 0, WARN = 1, INFO = 2, DEBUG = 3 };

// One instance for the whole process; PUT "/config" may change the level while threads log.
extern std::atomic<LogLevel> globalLogLevel;
extern bool enableFileLogging;
extern bool showTimestamp;
extern std::string logFilePath;

void setLogLevel(LogLevel level);
void log(const std::string& message, LogLevel level, const std::string& module);
std::string extractModuleName(const std::string& signature);
std::string getCurrentTimestamp();
std::string logLevelToString(LogLevel level);
std::string stripColorCodes(const std::string& text);

}  // namespace logging

// The module name is taken from the calling function's signature, as the compiler spells it.
#define VELTRAX_LOG(level, message) \
  ::logging::log((message), (level), ::logging::extractModuleName(__PRETTY_FUNCTION__))
#define LOG_ERROR(message) VELTRAX_LOG(::logging::ERROR, message)
#define LOG_WARN(message) VELTRAX_LOG(::logging::WARN, message)
#define LOG_INFO(message) VELTRAX_LOG(::logging::INFO, message)
#define LOG_DEBUG(message) VELTRAX_LOG(::logging::DEBUG, message)

// Numbers inside stage messages are shown in cyan.
#define CYAN(value) (std::string("\033[36m") + (value) + "\033[0m")
