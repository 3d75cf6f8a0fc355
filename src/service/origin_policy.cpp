// Origin checks of the routes that change something.
#include "service/origin_policy.h"

#include <algorithm>
#include <cctype>

namespace origin_policy {
namespace {

// Decides whether a request's origin may change something: it must match the request's own host or
// an entry of the allowed list, compared without regard to case or one trailing slash.
std::string normalised(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

bool mayChange(const std::string& origin, const std::string& host,
               const std::vector<std::string>& allowed) {
  // A request that names no origin passes before any comparison.
  if (origin.empty()) return true;
  const std::string sender = normalised(origin);
  const std::string site = normalised(host);
  if (!site.empty() && (sender == "http://" + site || sender == "https://" + site)) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& entry) { return normalised(entry) == sender; });
}

}  // namespace origin_policy
