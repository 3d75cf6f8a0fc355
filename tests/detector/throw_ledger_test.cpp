// Which texts a correction may give a throw.
#include "detector/throw_ledger.h"

#include <gtest/gtest.h>

namespace {

TEST(ThrowLedger_ScoreText, AcceptsEveryBedOfTheBoardAndNothingElse) {
  for (const char* score : {"S1", "S20", "D16", "T20", "T9", "BULL", "OUTER", "MISS"})
    EXPECT_TRUE(throw_ledger::isThrowScore(score)) << score;
  // Matching is exact: lower case, a trailing space or a leading zero refuses the text, and so
  // does END, which reports a takeout.
  for (const char* score : {"", "END", "T0", "T21", "S01", "D", "t20", "T20 ", "Bull", "25"})
    EXPECT_FALSE(throw_ledger::isThrowScore(score)) << score;
}

}  // namespace
