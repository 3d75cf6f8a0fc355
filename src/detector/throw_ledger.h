// The throws of the present run, numbered from 1 as the `throw` events number them, with the
// score each holds now (a correction replaces it). Written by the main thread, corrected by a
// service thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class ThrowLedger {
 public:
  // Keeps a new throw; returns its number.
  int record(const std::string& score);
  // Replaces throw `number`'s score; `previous` receives the score it held. False when no such
  // throw was recorded.
  bool correct(int number, const std::string& score, std::string& previous);

 private:
  std::mutex mutex;
  std::vector<std::string> scores;  // throw number - 1 -> its score now
};

namespace throw_ledger {

// A score a dart can have: "S", "D" or "T" with 1 to 20, "BULL", "OUTER" or "MISS".
bool isThrowScore(const std::string& score);

}  // namespace throw_ledger
