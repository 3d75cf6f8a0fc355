// ScoreQueue: timeout on empty, first-in-first-out order, full copies, hand-over between
// threads, and the capacity that drops the oldest result.
#include <gtest/gtest.h>

#include <thread>

#include "../app/test_support.h"
#include "common/score_queue.h"

namespace {

// Builds a minimal detected dart for the queue tests, which push such results and check what pop
// hands back. Between them they cover the timeout on an empty queue, order and field copies, a
// consumer on another thread, and the limit that drops the oldest entry. The score text serves as
// each result's identity when order is checked.
DetectorResult dart(const std::string& score) {
  DetectorResult result;
  result.dartDetected = true;
  result.score = score;
  return result;
}

TEST(ScoreQueue_PushPop, EmptyPopTimesOutAndLeavesOutputAlone) {
  ScoreQueue queue;
  // Filled beforehand so that a pop which overwrote its output on timeout would be noticed.
  DetectorResult out = dart("T20");
  EXPECT_FALSE(queue.pop(out, 100));
  EXPECT_TRUE(out.dartDetected);
  EXPECT_EQ(out.score, "T20");
}

TEST(ScoreQueue_PushPop, PopsInPushOrderWithEveryField) {
  ScoreQueue queue;
  DetectorResult first = dart("D16");
  first.position = {12.5f, -3.25f};
  first.confidence = 0.75f;
  first.cameraIndex = 2;
  first.reserved = 1234567890123LL;
  first.motionDetected = true;
  first.processingTimeMs = 41;
  queue.push(first);
  queue.push(dart("S5"));

  DetectorResult out;
  ASSERT_TRUE(queue.pop(out, 100));
  EXPECT_EQ(out.score, "D16");
  EXPECT_EQ(out.position, cv::Point2f(12.5f, -3.25f));
  EXPECT_FLOAT_EQ(out.confidence, 0.75f);
  EXPECT_EQ(out.cameraIndex, 2);
  EXPECT_EQ(out.reserved, 1234567890123LL);
  EXPECT_TRUE(out.motionDetected);
  EXPECT_EQ(out.processingTimeMs, 41);
  ASSERT_TRUE(queue.pop(out, 100));
  EXPECT_EQ(out.score, "S5");
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ScoreQueue_PushPop, WaitingConsumerReceivesResultFromAnotherThread) {
  ScoreQueue queue;
  DetectorResult received;
  bool popped = false;
  // The long timeout is only a safety net; the push ends the wait.
  std::thread consumer([&] { popped = queue.pop(received, 60000); });
  queue.push(dart("BULL"));
  // Joining first makes the consumer's writes to popped and received visible here. The push may
  // come before or after the consumer starts waiting, and both orders must pass.
  consumer.join();
  EXPECT_TRUE(popped);
  EXPECT_EQ(received.score, "BULL");
}

TEST(ScoreQueue_PushPop, FullQueueDropsOldestAndWarnsOncePerEpisode) {
  ScoreQueue queue(3);
  ::testing::internal::CaptureStdout();
  // S4 pushes out S1 and S5 pushes out S2. These two drops belong to one episode, since no pop
  // comes between them, so a single warning is expected.
  for (const char* score : {"S1", "S2", "S3", "S4", "S5"}) queue.push(dart(score));
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(test_support::plainLinesContaining(console, "Score queue full").size(), 1u);
  DetectorResult out;
  for (const char* score : {"S3", "S4", "S5"}) {
    ASSERT_TRUE(queue.pop(out, 100));
    EXPECT_EQ(out.score, score);
  }
}

TEST(ScoreQueue_PushPop, DefaultCapacityHoldsAThousandResults) {
  ScoreQueue queue;
  for (int i = 0; i < 1000; ++i) queue.push(dart(std::to_string(i)));
  EXPECT_EQ(queue.size(), 1000u);
  DetectorResult out;
  ASSERT_TRUE(queue.pop(out, 100));
  // Getting the very first result back shows that none was dropped on the way to 1000.
  EXPECT_EQ(out.score, "0");
}

}  // namespace
