// The runtime's configuration record: every option the application reads, carried from main
// through the Scorer to the detector and reported by GET "/config".
#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/stream_ports.h"

// The settling rules of "--settle": a fixed count of quiet frames, or as soon as the board is
// still.
inline const char* const kSettleFrames = "frames";
inline const char* const kSettleStill = "still";

// Camera index (from 0, the order of the cameras) -> picture point inside segment 20, px.
using Segment20Points = std::map<int, cv::Point2f>;

struct RuntimeOptions {
  // "--model": model file path, shown in the report only
  std::string model = "/usr/local/share/veltrax/models/dart.param";
  bool autocams = false;              // "--autocams": detect cameras instead of reading "--cams"
  std::vector<std::string> cams;      // "--cams" (or what "--autocams" found): sources, in order
  int width = 1280;                   // "--width": requested frame width, px
  int height = 720;                   // "--height": requested frame height, px
  int fps = 15;                       // "--fps": requested frames per second
  bool debug = false;                 // "--debug" / "-d": DEBUG log level and debug pictures
  bool quiet = false;                 // "--quiet" / "-q": ERROR log level unless debug
  std::string detector = "geometry";  // "--detector": detector type name for the factory
  bool loop = false;                  // "--loop": video files play again from their start
  // "--settle": when a throw's event completes, kSettleFrames (15 quiet frames, then 6 averaged)
  // or kSettleStill (once every camera is still, then 3 averaged)
  std::string settle = kSettleFrames;
  // "--seg20 CAM:X,Y" (repeatable): per camera index, a picture point inside segment 20, px;
  // PUT "/config" changes it while running
  Segment20Points segment20Points;
  // "--allow-origin ORIGIN" (repeatable): web origins besides the dashboard's own that may use
  // the routes that change something, e.g. "http://scoreboard.local:8080"
  std::vector<std::string> allowedOrigins;
  int servicePort = 13520;   // TCP port of the score service (REST, "/scores", "/events")
  int rawStreamPort = stream_ports::kRawMosaic;  // TCP port of the raw camera mosaic (MJPEG)
};
