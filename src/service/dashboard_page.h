// The dashboard page served at "/" by the score service: one self-contained HTML document
// (CSS and JavaScript inline, nothing loaded from elsewhere), built into the binary.
#pragma once

#include <string>

namespace dashboard_page {

// The page, with the board's segment order and ring radii filled in from board_view.
const std::string& html();

}  // namespace dashboard_page
