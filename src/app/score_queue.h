// First-in-first-out hand-over of results from the run loop to the score service thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "app/detector_result.h"

class ScoreQueue {
 public:
  void push(const DetectorResult& result);
  // Waits up to timeoutMs for a result; false (and `out` untouched) when none arrived.
  bool pop(DetectorResult& out, int timeoutMs);
  size_t size() const;

 private:
  mutable std::mutex mutex;
  std::condition_variable available;
  std::deque<DetectorResult> results;
};
