// Version of the Veltrax runtime, shown by "--version" and in the start-up banner.
#pragma once

inline constexpr const char* version = "0.0.0-dev";
