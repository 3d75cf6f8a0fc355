// What every JSON message of the score service shares: compact text and its timestamp.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace message_text {

// Compact JSON text; bytes that are not UTF-8 (file names, log lines) become U+FFFD instead of
// making the message fail.
std::string compact(const nlohmann::json& value);

// Milliseconds since the Unix epoch, now.
int64_t nowMilliseconds();

}  // namespace message_text
