// The ScoreQueue as the service uses it: timed pops, order, and hand-over between threads
// (run under the thread sanitizer by scripts/test).
#include "common/score_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The number travels as the score's text, so a popped result can be traced back to its push.
DetectorResult numbered(int number) {
  DetectorResult result;
  result.dartDetected = true;
  result.score = std::to_string(number);
  return result;
}

TEST(ScoreQueueHandover_Threads, EmptyPopTimesOutAndLeavesTheOutputUntouched) {
  ScoreQueue queue;
  // Filled beforehand, so that a timed-out pop which wrote to its output would show.
  DetectorResult out = numbered(7);
  EXPECT_FALSE(queue.pop(out, 100));
  EXPECT_EQ(out.score, "7");
  EXPECT_TRUE(out.dartDetected);
}

TEST(ScoreQueueHandover_Threads, PopsInPushOrderWithEveryField) {
  ScoreQueue queue;
  DetectorResult first = numbered(1);
  // Distinctive values make a field lost on the way through the queue visible. The floats are only
  // copied, never computed with, so exact comparison holds.
  first.position = {12.9f, -3.7f};
  first.confidence = 0.9f;
  first.cameraIndex = 2;
  first.reserved = 99;
  first.motionDetected = true;
  first.processingTimeMs = 31;
  queue.push(first);
  queue.push(numbered(2));
  DetectorResult out;
  // No wait is needed: both pushes finished earlier on this same thread.
  ASSERT_TRUE(queue.pop(out, 0));
  EXPECT_EQ(out.score, "1");
  EXPECT_EQ(out.position, cv::Point2f(12.9f, -3.7f));
  EXPECT_EQ(out.confidence, 0.9f);
  EXPECT_EQ(out.cameraIndex, 2);
  EXPECT_EQ(out.reserved, 99);
  EXPECT_TRUE(out.motionDetected);
  EXPECT_EQ(out.processingTimeMs, 31);
  ASSERT_TRUE(queue.pop(out, 0));
  EXPECT_EQ(out.score, "2");
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ScoreQueueHandover_Threads,
     ConsumerReceivesEveryResultOfConcurrentProducersOnceEachInTheirOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  ScoreQueue queue(kProducers * kPerProducer);  // room for all: nothing may be dropped
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop changes it while the thread runs. Each producer owns
    // a block of 2000 numbers: 4100 is item 100 of producer 2, as 4100 / 2000 = 2.
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) queue.push(numbered(p * kPerProducer + i));
    });
  }
  // Starts at -1 because producer 0's first number is 0 and the order check is strict.
  std::vector<int> lastSeen(kProducers, -1);
  std::set<int> seen;
  DetectorResult out;
  // The count is tested first, so no pop waits once all 8000 numbers are in. A lost result makes a
  // pop time out and fails the count below instead of hanging the test.
  while (static_cast<int>(seen.size()) < kProducers * kPerProducer && queue.pop(out, 2000)) {
    const int number = std::stoi(out.score);
    const int producer = number / kPerProducer;
    EXPECT_GT(number, lastSeen[producer]);  // each producer's results stay in order
    lastSeen[producer] = number;
    EXPECT_TRUE(seen.insert(number).second) << "duplicate " << number;
  }
  // Joined only now, so that pops and pushes overlap. The checks in the loop are non-fatal,
  // because leaving early would destroy joinable threads and terminate the program.
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(static_cast<int>(seen.size()), kProducers * kPerProducer);
  // An extra copy left in the queue would be popped here.
  EXPECT_FALSE(queue.pop(out, 10));
}

}  // namespace
