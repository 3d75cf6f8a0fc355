// What a rig of a given size can expect from scoring: how many cameras score and, with fewer
// than three, the share of darts scored right as measured on the simulator's camera presets.
#pragma once

#include <cstddef>
#include <string>

namespace rig_expectation {

// One sentence for the configuration report and the start-up log; empty for a rig of three
// cameras, which scores as it always has; for no or more than three cameras, that none scores.
std::string scoringNote(std::size_t cameras);

}  // namespace rig_expectation
