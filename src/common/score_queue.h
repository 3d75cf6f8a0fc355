// First-in-first-out hand-over of results from the run loop to the score service thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "common/detector_result.h"

class ScoreQueue {
 public:
  // Results held while nobody takes them (for example when the score service could not
  // start). Far above any real backlog, so it only caps memory when the consumer is gone.
  static constexpr size_t kDefaultCapacity = 1000;

  explicit ScoreQueue(size_t capacity = kDefaultCapacity);

  // Appends a copy and wakes one waiter; when full, the oldest result is dropped first.
  void push(const DetectorResult& result);
  // Waits up to timeoutMs for a result; false (and `out` untouched) when none arrived.
  bool pop(DetectorResult& out, int timeoutMs);
  size_t size() const;

 private:
  const size_t capacity;
  mutable std::mutex mutex;
  std::condition_variable available;
  std::deque<DetectorResult> results;
  bool overflowing = false;  // a drop has been reported and nothing was taken since
};
