// How a camera's segment-20 wire was decided (veltrax-inspect, the dashboard): a JSON object for
// the record's report and plain hints when the user should check or override it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calibration/orientation_decision.h"

namespace orientation_report {

// {"source": "override" | "board numbers" | "clip wires" | "upright default" | "none",
//  "stageWedge20WireIndex", "numbersMargin", "numbersScore", "numbersCandidate", "pointRefused"}.
nlohmann::ordered_json toJson(const orientation_decision::Decision& decision);

// Hints for the user: the default was assumed, or the given point was refused.
std::vector<std::string> hintsFor(const orientation_decision::Decision& decision, int cameraIndex);

}  // namespace orientation_report
