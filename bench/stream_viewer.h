// A viewer of one MJPEG stream that reads and discards everything, so the streamer sees a
// connected client for as long as the viewer lives.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback/loopback_client.h"

class StreamViewer {
 public:
  explicit StreamViewer(int port) : client(port) {
    client.setReceiveTimeout(std::chrono::milliseconds(100));
    client.sendText("GET / HTTP/1.0\r\n\r\n");
    reader = std::thread([this] {
      char chunk[65536];
      while (reading) (void)recv(client.descriptor(), chunk, sizeof(chunk), 0);
    });
  }
  ~StreamViewer() {
    reading = false;
    reader.join();
  }

 private:
  loopback::TcpClient client;
  std::atomic<bool> reading{true};
  std::thread reader;
};
