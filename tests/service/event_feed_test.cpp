// The event feed: every reader gets every event in order, a reader that falls far behind loses
// only the oldest, new clients learn the last state of each retained kind.
#include "service/event_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The number identifies an event once the feed has turned it into JSON text; the type is what the
// feed's retention goes by.
nlohmann::json event(const std::string& type, int number) {
  return {{"type", type}, {"number", number}};
}

// Reads until nothing newer is waiting, since the zero timeout makes next() give up at once. The
// cursor is the caller's own and moves on with each event read.
std::vector<int> drain(EventFeed& feed, uint64_t& cursor) {
  std::vector<int> numbers;
  std::string text;
  while (feed.next(cursor, text, 0)) numbers.push_back(nlohmann::json::parse(text)["number"]);
  return numbers;
}

TEST(EventFeed_Readers, EveryReaderGetsEveryEventInOrderWithATimestamp) {
  EventFeed feed;
  // Taken before any publish, so this reader gets all three events; a cursor starts behind what is
  // already in the feed, which is why the second one misses event 1.
  uint64_t first = feed.newestCursor();
  feed.publish(event("throw", 1));
  uint64_t second = feed.newestCursor();  // joins after the first event
  feed.publish(event("throw", 2));
  feed.publish(event("throw", 3));
  EXPECT_EQ(drain(feed, first), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(drain(feed, second), (std::vector<int>{2, 3}));
  std::string text;
  uint64_t again = 0;
  ASSERT_TRUE(feed.next(again, text, 0));
  // event() sets no timestamp, so the feed must have added it. The value exceeds 32 bits, hence
  // int64_t.
  EXPECT_GT(nlohmann::json::parse(text)["timestamp"].get<int64_t>(), 1700000000000);
}

TEST(EventFeed_Readers, AReaderFarBehindLosesOnlyTheOldestEvents) {
  EventFeed feed;
  uint64_t cursor = feed.newestCursor();
  // Five more than the feed keeps: numbers 0 to 4 are dropped while the cursor still points at
  // them, so reading resumes at 5, the oldest one left.
  const int published = static_cast<int>(EventFeed::kKeptEvents) + 5;
  for (int i = 0; i < published; ++i) feed.publish(event("throw", i));
  const std::vector<int> got = drain(feed, cursor);
  ASSERT_EQ(got.size(), EventFeed::kKeptEvents);
  EXPECT_EQ(got.front(), 5);
  EXPECT_EQ(got.back(), published - 1);
}

TEST(EventFeed_Readers, AReaderGoesOnWithNewEventsAfterAClear) {
  EventFeed feed;
  uint64_t cursor = feed.newestCursor();
  feed.publish(event("throw", 1));
  // Event 1 is discarded unread. The cursor from before the clear must stay usable, or this reader
  // would miss event 2.
  feed.clear();
  feed.publish(event("throw", 2));
  EXPECT_EQ(drain(feed, cursor), std::vector<int>{2});
}

TEST(EventFeed_Readers, RetainsTheLastEventOfEachStateKindInAFixedOrder) {
  EventFeed feed;
  // Published in another order than expected below, so the result shows an order by kind, not by
  // time. The second motion event replaces the first, and the throw is not retained.
  feed.publish(event("cameras", 1));
  feed.publish(event("motion", 2));
  feed.publish(event("throw", 3));
  feed.publish(event("calibration", 4));
  feed.publish(event("motion", 5));
  std::vector<int> retained;
  for (const std::string& text : feed.retained())
    retained.push_back(nlohmann::json::parse(text)["number"]);
  EXPECT_EQ(retained, (std::vector<int>{4, 5, 1}));  // calibration, motion, cameras
}

}  // namespace
