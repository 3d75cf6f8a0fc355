// Which web pages may use the routes that change something: a page elsewhere that the user
// happens to visit must not be able to recalibrate or rescore the board through the browser.
#pragma once

#include <string>
#include <vector>

namespace origin_policy {

// True when the request may proceed: it carries no Origin (not sent by a web page), its Origin
// is the site it was sent to (`host`, the Host header: the dashboard's own page), or its Origin
// is one of `allowed` ("--allow-origin"). Scheme and host compare without regard to case; a
// trailing "/" of an allowed origin is ignored.
bool mayChange(const std::string& origin, const std::string& host,
               const std::vector<std::string>& allowed);

}  // namespace origin_policy
