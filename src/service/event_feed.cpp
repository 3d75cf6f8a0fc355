// Event feed: a numbered ring of recent events with one wait for every reader, the retained
// last event per type, and the calibration pictures the score service hands out.
#include "service/event_feed.h"

#include <algorithm>
#include <chrono>

#include "service/message_text.h"

void EventFeed::publish(nlohmann::json event) {
  event["timestamp"] = message_text::nowMilliseconds();
  const std::string text = message_text::compact(event);
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string type = event.value("type", "");
    if (std::find(retainedTypes.begin(), retainedTypes.end(), type) != retainedTypes.end()) {
      lastOfType[type] = text;
    }
    events.push_back(text);
    if (events.size() > kKeptEvents) events.pop_front();
    ++published;
  }
  arrived.notify_all();
}

bool EventFeed::next(uint64_t& cursor, std::string& out, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex);
  // After clear() nothing older is kept: a reader behind starts from what comes next.
  const auto hasEvent = [&] {
    if (events.empty()) cursor = std::max(cursor, published);
    return published > cursor;
  };
  if (!arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasEvent)) {
    return false;
  }
  const uint64_t oldest = published - events.size() + 1;  // cursor of events.front()
  const uint64_t wanted = std::max(cursor + 1, oldest);
  out = events[wanted - oldest];
  cursor = wanted;
  return true;
}

uint64_t EventFeed::newestCursor() const {
  std::lock_guard<std::mutex> lock(mutex);
  return published;
}

std::vector<std::string> EventFeed::retained() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> messages;
  for (const std::string& type : retainedTypes) {
    const auto found = lastOfType.find(type);
    if (found != lastOfType.end()) messages.push_back(found->second);
  }
  return messages;
}

void EventFeed::setCalibration(const nlohmann::json& value,
                               const std::vector<std::vector<unsigned char>>& pictures) {
  std::lock_guard<std::mutex> lock(mutex);
  calibration = value;
  overlays = pictures;
}

std::string EventFeed::calibrationJson() const {
  std::lock_guard<std::mutex> lock(mutex);
  return message_text::compact(calibration);
}

bool EventFeed::overlayJpeg(size_t camera, std::vector<unsigned char>& out) const {
  std::lock_guard<std::mutex> lock(mutex);
  if (camera >= overlays.size() || overlays[camera].empty()) return false;
  out = overlays[camera];
  return true;
}

void EventFeed::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  events.clear();  // `published` goes on counting, so readers' cursors stay valid
  lastOfType.clear();
  calibration = nlohmann::json::object();
  overlays.clear();
}

namespace event_feed {

EventFeed& instance() {
  static EventFeed feed;
  return feed;
}

}  // namespace event_feed
