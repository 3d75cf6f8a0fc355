// Throw numbering and score corrections.
#include "detector/throw_ledger.h"

#include <regex>

int ThrowLedger::record(const std::string& score) {
  std::lock_guard<std::mutex> lock(mutex);
  scores.push_back(score);
  // Read under the same lock as the push, so the size is this throw's own number.
  return static_cast<int>(scores.size());
}

bool ThrowLedger::correct(int number, const std::string& score, std::string& previous) {
  std::lock_guard<std::mutex> lock(mutex);
  // Zero would pass the size test alone and index before the first score.
  if (number < 1 || static_cast<size_t>(number) > scores.size()) return false;
  previous = scores[number - 1];
  scores[number - 1] = score;
  return true;
}

namespace throw_ledger {

bool isThrowScore(const std::string& score) {
  // Built once, on the first call; the whole text must match, so "T20" passes but "S21" and "t20"
  // fail.
  static const std::regex pattern("[SDT]([1-9]|1[0-9]|20)|BULL|OUTER|MISS");
  return std::regex_match(score, pattern);
}

}  // namespace throw_ledger
