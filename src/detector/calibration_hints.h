// Plain-language hints on a calibration record (veltrax-inspect, the dashboard): what went wrong
// and what the user can change (camera aim, lighting, what is in view).
#pragma once

#include <string>
#include <vector>

#include "calibration/dartboard_calibration.h"
#include "calibration/orientation_decision.h"

namespace calibration_hints {

// One sentence per problem the record shows, most serious first; empty for a clean calibration.
std::vector<std::string> hintsFor(const DartboardCalibration& calibration);

// The record's hints followed by those on how its segment 20 was decided.
std::vector<std::string> hintsFor(const DartboardCalibration& calibration,
                                  const orientation_decision::Decision& decision);

// Share (0..1) of the outer double ellipse's outline that lies outside the picture; 0 for a
// record whose ring cannot be measured.
double doublesShareOutsidePicture(const DartboardCalibration& calibration);

}  // namespace calibration_hints
