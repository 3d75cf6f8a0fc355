// The dashboard page: the HTML of src/service/dashboard.html, embedded at configure time, with
// the board's facts put in where the page asks for them.
#include "service/dashboard_page.h"

#include <nlohmann/json.hpp>

#include "common/dartboard.h"
#include "service/dashboard_html.h"

namespace dashboard_page {
namespace {

// Where the page's script expects the board description.
const char* const kBoardMarker = "/*BOARD*/null";

std::string boardJson() {
  const dartboard::RingRadii& rings = dartboard::kStandardRings;
  const nlohmann::json board = {{"segments", dartboard::kSegmentNumbers},
                                {"ringsMm",
                                 {{"bullseye", rings.bullseye},
                                  {"outerBull", rings.outerBull},
                                  {"innerTriple", rings.innerTriple},
                                  {"outerTriple", rings.outerTriple},
                                  {"innerDouble", rings.innerDouble},
                                  {"outerDouble", rings.outerDouble}}}};
  return board.dump();
}

std::string filledPage() {
  std::string page = kDashboardHtml;
  const size_t marker = page.find(kBoardMarker);
  if (marker != std::string::npos)
    page.replace(marker, std::string(kBoardMarker).size(), boardJson());
  return page;
}

}  // namespace

const std::string& html() {
  static const std::string page = filledPage();
  return page;
}

}  // namespace dashboard_page
