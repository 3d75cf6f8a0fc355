// Fixed-point number text for the runtime stages' log lines and debug pictures.
#pragma once

#include <cstdio>
#include <string>

namespace number_text {

// value with exactly `places` decimals, e.g. decimals(0.2, 6) == "0.200000".
inline std::string decimals(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", places, value);
  return text;
}

}  // namespace number_text
