// MJPEG streamer: a tiny HTTP server showing one live picture as multipart/x-mixed-replace,
// for browsers and video players watching the cameras and the runtime stages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

class streamer {
 public:
  streamer(uint16_t port, int fps);
  ~streamer();

  streamer(const streamer&) = delete;
  streamer& operator=(const streamer&) = delete;
  streamer(streamer&&) = delete;
  streamer& operator=(streamer&&) = delete;

  // Encodes the picture to JPEG (outside the lock) and makes it the latest picture.
  void push(const cv::Mat& picture);

  // Sends every byte, looping over partial sends; false when the peer is gone.
  static bool sendAll(int socket, const unsigned char* data, size_t length);
  // 1,000,000 / max(1, fps): the pause between two parts sent to one client, in µs.
  static int frameIntervalMicros(int fps);

 private:
  // What client threads use; they hold it by shared pointer so it outlives the streamer
  // object even if a thread is still unwinding when the destructor returns.
  struct SharedState {
    std::atomic<bool> stop{false};     // set by the destructor; every loop polls it
    int frameIntervalUs = 0;           // pause between parts to one client, µs
    std::mutex mutex;                  // guards latestJpeg only
    std::vector<unsigned char> latestJpeg;  // the last pushed picture, JPEG-encoded
    std::mutex clientsMutex;           // guards clientSockets and clientCount
    std::condition_variable clientsDone;  // signalled when a client thread ends
    std::set<int> clientSockets;       // open client connections, shut down on destruction
    int clientCount = 0;               // client threads started and not yet finished
  };

  void serve();
  static void client(std::shared_ptr<SharedState> state, int socket);
  static void endClient(SharedState& state, int socket);
  void waitForClients();

  uint16_t port;
  std::shared_ptr<SharedState> state;
  std::thread servingThread;
};
