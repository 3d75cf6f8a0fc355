// Plain-language hints for veltrax-inspect: what a calibration record says went wrong and what
// the user can change (camera aim, lighting, what is in view).
#pragma once

#include <string>
#include <vector>

#include "detector/dartboard_calibration.h"

namespace calibration_hints {

// One sentence per problem the record shows, most serious first; empty for a clean calibration.
std::vector<std::string> hintsFor(const DartboardCalibration& calibration);

// Share (0..1) of the outer double ellipse's outline that lies outside the picture; 0 for a
// record whose ring cannot be measured.
double doublesShareOutsidePicture(const DartboardCalibration& calibration);

}  // namespace calibration_hints
