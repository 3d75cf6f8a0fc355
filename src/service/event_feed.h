// Event feed: the runtime's events for the "/events" WebSocket clients and the dashboard, kept
// in one process-wide place so the detector can publish without knowing the score service.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class EventFeed {
 public:
  // Events kept for readers that fall behind; an older one is lost to such a reader.
  static constexpr size_t kKeptEvents = 1000;

  // Stamps the event with "timestamp" (ms since the Unix epoch) and appends it. Events of a
  // type named in `retainedTypes` also replace the last one of that type, which new clients
  // are sent first (so a page opened late still learns the calibration and motion state).
  void publish(nlohmann::json event);
  // Waits up to timeoutMs for an event after `cursor` (0 = from the oldest kept); advances the
  // cursor. Several readers may wait, each with its own cursor.
  bool next(uint64_t& cursor, std::string& out, int timeoutMs);
  // The cursor of the newest event: a reader that starts here gets only later events.
  uint64_t newestCursor() const;
  // The last event of every retained type that has one: calibration, motion, cameras.
  std::vector<std::string> retained() const;

  // The calibration as JSON ({"cameras": [...]}, empty object before any) and each camera's
  // calibration overlay as JPEG bytes, camera order.
  void setCalibration(const nlohmann::json& calibration,
                      const std::vector<std::vector<unsigned char>>& overlays);
  std::string calibrationJson() const;
  // False when there is no overlay for that camera.
  bool overlayJpeg(size_t camera, std::vector<unsigned char>& out) const;

  // Forgets every event, retained message and calibration (tests, a new run).
  void clear();

 private:
  mutable std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> events;  // the newest kKeptEvents, compact JSON
  uint64_t published = 0;          // events ever published; the newest has this cursor
  std::vector<std::string> retainedTypes{"calibration", "motion", "cameras"};
  std::map<std::string, std::string> lastOfType;  // retained type -> its last event
  nlohmann::json calibration = nlohmann::json::object();
  std::vector<std::vector<unsigned char>> overlays;
};

namespace event_feed {

// The process's feed.
EventFeed& instance();

}  // namespace event_feed
