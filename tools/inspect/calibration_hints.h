// Plain-language hints for veltrax-inspect: what a calibration record says went wrong and what
// the user can change (camera aim, lighting, what is in view).
#pragma once

#include <string>
#include <vector>

#include "detector/dartboard_calibration.h"

namespace calibration_hints {

// One sentence per problem the record shows, most serious first; empty for a clean calibration.
std::vector<std::string> hintsFor(const DartboardCalibration& calibration);

// True when the outer double ellipse reaches within marginPx of the edge of the window that the
// region-of-interest stage lets through (or leaves the frame).
bool doublesTouchRegionEdge(const DartboardCalibration& calibration, int marginPx);

}  // namespace calibration_hints
