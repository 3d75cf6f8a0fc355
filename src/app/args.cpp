// Command-line reading for the runtime's options.
#include "app/args.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>

bool hasFlag(int argc, char* argv[], const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

std::string getArg(int argc, char* argv[], const std::string& name,
                   const std::string& defaultValue) {
  // Stops one short of the end, so a name standing last has no value and yields the default. The
  // next argument is taken as it is, even if it looks like an option: "--model --debug" gives
  // "--debug".
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return argv[i + 1];
  }
  return defaultValue;
}

std::optional<int> parseInteger(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long value = std::strtoll(start, &end, 10);
  if (end == start || errno == ERANGE) return std::nullopt;
  // 3000000000 fits a long long without ERANGE, so the 32-bit range needs its own check.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

int getArg(int argc, char* argv[], const std::string& name, int defaultValue) {
  // The std::string default selects the text overload; an int would call this function again. An
  // empty value counts as absent.
  const std::string text = getArg(argc, argv, name, std::string());
  if (text.empty()) return defaultValue;
  const std::optional<int> value = parseInteger(text);
  if (!value) {
    // Guessing a frame size from a typo would open the cameras in a mode nobody asked for.
    std::cerr << "Invalid value for " << name << ": '" << text
              << "' (expected a whole number between -2147483648 and 2147483647)" << std::endl;
    std::exit(1);
  }
  return *value;
}

std::vector<std::string> splitString(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  size_t found;
  while ((found = text.find(delimiter, start)) != std::string::npos) {
    pieces.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  // Adds what follows the last delimiter, possibly nothing: "a,,b" gives "a", "", "b", and "a,"
  // gives "a", "".
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string> getArgVector(int argc, char* argv[], const std::string& name,
                                      const std::string& defaultValue) {
  return splitString(getArg(argc, argv, name, defaultValue), ',');
}
