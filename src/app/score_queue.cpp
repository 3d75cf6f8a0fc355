// ScoreQueue: one mutex, one condition variable signalled on every push.
#include "app/score_queue.h"

#include <chrono>

// Passes results between threads under one mutex, waking a waiting pop on each push.
void ScoreQueue::push(const DetectorResult& result) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(result);
  }
  available.notify_one();
}

bool ScoreQueue::pop(DetectorResult& out, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate is checked under the lock, so a spurious wake-up keeps waiting and an already
  // queued result returns at once.
  if (!available.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !results.empty(); })) {
    return false;
  }
  out = results.front();
  results.pop_front();
  return true;
}

size_t ScoreQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex);
  return results.size();
}
