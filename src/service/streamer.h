// MJPEG streamer: a tiny HTTP server showing one live picture as multipart/x-mixed-replace,
// for browsers and video players watching the cameras and the runtime stages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <map>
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

  // Makes a copy of the picture the latest one. The streamer's encoder thread turns it into a
  // JPEG when a client's next part is due, so a picture that no part will show (a newer one came
  // first, or nobody watches) is never encoded. A picture the encoder refuses (empty,
  // unsupported channels) throws here.
  void push(const cv::Mat& picture);
  // True while at least one client is connected: owners may skip building pictures otherwise.
  bool hasClients() const;
  // True when a client's part falls due before the owner's next push, at the pace the owner asks
  // this (once per picture it could push): a picture pushed now is the one that part shows.
  // Owners that build pictures only for the stream may skip the ones this refuses.
  bool wantsPicture();
  // Drops the held picture; for owners that stop pushing while nobody watches, so a client
  // who connects later waits for a live picture instead of seeing an old one.
  void forgetPicture();
  // JPEG encodings made so far.
  uint64_t encodings() const;

  // Sends every byte, looping over partial sends; false when the peer is gone.
  static bool sendAll(int socket, const unsigned char* data, size_t length);
  // 1,000,000 / max(1, fps): the pause between two parts sent to one client, in µs.
  static int frameIntervalMicros(int fps);

 private:
  // What client threads use; they hold it by shared pointer so it outlives the streamer
  // object even if a thread is still unwinding when the destructor returns.
  struct SharedState {
    std::atomic<bool> stop{false};          // set by the destructor; every loop polls it
    int frameIntervalUs = 0;                // pause between parts to one client, µs
    std::mutex mutex;                       // guards the picture fields below
    std::condition_variable encodeWanted;   // wakes the encoder thread
    bool encodeRequested = false;           // a client waits for the held picture
    uint64_t pushes = 0;                    // pictures pushed so far; numbers the pictures
    cv::Mat heldPicture;                    // latest picture not encoded yet (own copy), or empty
    uint64_t heldNumber = 0;                // push number of heldPicture
    uint64_t encodingNumber = 0;            // push number the encoder works on, 0 when idle
    cv::Mat spare;                          // a picture buffer nobody uses, for the next copy
    std::map<int, std::chrono::steady_clock::time_point> partsDue;  // per client socket, when
                                                                     // its next part is due
    std::chrono::steady_clock::time_point lastAsked;  // the previous wantsPicture call
    bool asked = false;                               // wantsPicture was called before
    std::vector<unsigned char> latestJpeg;  // the newest encoded picture
    uint64_t jpegNumber = 0;                // push number of latestJpeg; older pictures are stale
    std::atomic<uint64_t> encodings{0};     // JPEG encodings made, for tests and benchmarks
    mutable std::mutex clientsMutex;        // guards clientSockets and clientCount
    std::condition_variable clientsDone;    // signalled when a client thread ends
    std::set<int> clientSockets;            // open client connections, shut down on destruction
    int clientCount = 0;                    // client threads started and not yet finished
  };

  void serve();
  static void client(std::shared_ptr<SharedState> state, int socket);
  static void encode(std::shared_ptr<SharedState> state);
  static void requestEncoding(SharedState& state);
  static bool awaitsEncoding(const SharedState& state, uint64_t newest);
  static void endClient(SharedState& state, int socket);
  void waitForClients();

  uint16_t port;
  std::shared_ptr<SharedState> state;
  std::thread servingThread;
  std::thread encoderThread;  // encodes off the pusher's thread, on another core if free
};
