// Converts a calibration record to JSON (veltrax-inspect, the dashboard): every field of the
// record, in record order, with the camera position as text beside its stored value.
#pragma once

#include <nlohmann/json.hpp>

#include "calibration/dartboard_calibration.h"

namespace calibration_json {

// Every field of the record, nested as the record is (ellipses, wires, orientation).
nlohmann::ordered_json toJson(const DartboardCalibration& calibration);

}  // namespace calibration_json
