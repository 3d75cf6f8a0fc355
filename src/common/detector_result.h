// The scored dart that travels from a detector through the ScoreQueue to the score service.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

struct DetectorResult {
  bool dartDetected = false;           // a new dart was found and scored; the truth value
  std::string score;                   // "T20", "D16", "S5", "BULL", "OUTER", "MISS" or "END"
  cv::Point2f position{-1.0f, -1.0f};  // tip in pixels of the reporting camera's frame
  float confidence = 0.0f;             // 0 to 1, from scoring
  int32_t cameraIndex = -1;            // zero-based camera whose view produced the score
  int64_t reserved = 0;                // carried along, never read
  bool motionDetected = false;         // a detector asks the loop to note motion
  int32_t processingTimeMs = 0;        // capture start to end of detection, set by the loop

  explicit operator bool() const { return dartDetected; }
};
