// Command-line reading: flags, option values (text and whole numbers) and comma lists.
// Argument 0 (the program name) is never examined.
#pragma once

#include <optional>
#include <string>
#include <vector>

// True when any argument equals `name` exactly, wherever it stands.
bool hasFlag(int argc, char* argv[], const std::string& name);

// The argument after the first `name` that has one; `defaultValue` otherwise.
std::string getArg(int argc, char* argv[], const std::string& name,
                   const std::string& defaultValue);

// The value of `name` as a base-10 integer; `defaultValue` when the option is absent. A value
// that does not start with a number or lies outside the 32-bit range is reported on standard
// error and ends the process with status 1.
int getArg(int argc, char* argv[], const std::string& name, int defaultValue);

// Leading blanks and an optional sign, then digits; whatever follows the digits is ignored.
// Empty when there are no digits or the number lies outside the 32-bit range.
std::optional<int> parseInteger(const std::string& text);

// The pieces between delimiters, empty pieces included; "" gives one empty piece.
std::vector<std::string> splitString(const std::string& text, char delimiter);

// The option's value split at commas.
std::vector<std::string> getArgVector(int argc, char* argv[], const std::string& name,
                                      const std::string& defaultValue);
