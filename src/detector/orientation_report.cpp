// JSON and hints on the deciding source of a camera's orientation.
#include "detector/orientation_report.h"

namespace orientation_report {

// The ordered JSON type keeps the keys in the order written here. Each inner pair starts with a
// string, which is what makes the list an object and not an array.
nlohmann::ordered_json toJson(const orientation_decision::Decision& decision) {
  return {{"source", orientation_decision::sourceName(decision.source)},
          {"stageWedge20WireIndex", decision.stageWedge20WireIndex},
          {"numbersCandidate", decision.reading.bestCandidate},
          {"numbersScore", decision.reading.bestScore},
          {"numbersMargin", decision.reading.margin},
          {"pointRefused", decision.pointRefused}};
}

// The two checks are independent: a refused point whose camera then fell back to the upright
// default gives both hints, the refused point first. The list is empty when neither applies.
// `cameraIndex` goes into the option text as it is, counting from 0 as the option's parser does.
std::vector<std::string> hintsFor(const orientation_decision::Decision& decision, int cameraIndex) {
  std::vector<std::string> hints;
  const std::string option = "--seg20 " + std::to_string(cameraIndex) + ":X,Y";
  if (decision.pointRefused)
    hints.push_back("the " + option +
                    " point is not on the calibrated board and was ignored: give a pixel inside "
                    "segment 20 (any ring, not the bull).");
  if (decision.source == orientation_decision::Source::UPRIGHT_DEFAULT)
    hints.push_back(
        "which way the board is turned could not be read from it, so the camera is "
        "assumed upright with segment 20 the dark segment nearest the top of the "
        "picture. Check the segment numbers on the --overlay picture; if they are "
        "wrong, give " +
        option + " with a pixel inside segment 20.");
  return hints;
}

}  // namespace orientation_report
