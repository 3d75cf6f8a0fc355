// ScoreQueue: one mutex, one condition variable signalled on every push.
#include "common/score_queue.h"

#include <chrono>
#include <string>

#include "common/logging.h"

// Hands results between threads through a bounded deque under one mutex: push never waits for room
// but drops the oldest entry, and pop sleeps until a result or its timeout comes. A capacity of 0
// becomes 1, so a full queue has an entry to drop.
ScoreQueue::ScoreQueue(size_t capacity) : capacity(capacity > 0 ? capacity : 1) {}

void ScoreQueue::push(const DetectorResult& result) {
  bool reportDrop = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (results.size() >= capacity) {
      results.pop_front();
      // Only the first drop of a run is reported, and the warning is logged after the lock is
      // released.
      reportDrop = !overflowing;
      overflowing = true;
    }
    results.push_back(result);
  }
  available.notify_one();
  if (reportDrop) {
    LOG_WARN("Score queue full (" + std::to_string(capacity) +
             " results, nobody is taking them): dropping the oldest");
  }
}

bool ScoreQueue::pop(DetectorResult& out, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!available.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !results.empty(); })) {
    return false;
  }
  out = results.front();
  results.pop_front();
  // Taking a result ends the run, so the next drop warns again.
  overflowing = false;
  return true;
}

size_t ScoreQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex);
  return results.size();
}
