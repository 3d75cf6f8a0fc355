// Loopback clients for the network services, for tests and benchmarks: free loopback ports, a
// scratch working directory, raw TCP clients and a minimal reader of WebSocket server frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// A port the kernel just handed out and released; good enough for a test on loopback.
inline int freePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// Polls the condition every 10 ms until it holds or the deadline passes.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs a test inside a fresh directory, since the services read relative paths.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous(std::filesystem::current_path()) {
    char pattern[] = "/tmp/veltrax-service-XXXXXX";
    path = mkdtemp(pattern);
    std::filesystem::current_path(path);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

 private:
  std::filesystem::path previous;
  std::filesystem::path path;
};

// A blocking TCP client on 127.0.0.1 with a receive timeout, so a missing reply fails a
// test instead of hanging it.
class TcpClient {
 public:
  explicit TcpClient(int port, int receiveBufferBytes = 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBufferBytes > 0) {
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    }
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected = waitFor(
        [&] { return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0; });
  }
  ~TcpClient() { closeNow(); }
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool isConnected() const { return connected; }

  void setReceiveTimeout(std::chrono::milliseconds timeout) {
    timeval value{static_cast<time_t>(timeout.count() / 1000),
                  static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
  }

  bool sendText(const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // Reads until the buffer holds `marker`; returns everything up to and including it.
  bool readUntil(const std::string& marker, std::string& out) {
    size_t found;
    while ((found = buffer.find(marker)) == std::string::npos) {
      if (!fill()) return false;
    }
    out = buffer.substr(0, found + marker.size());
    buffer.erase(0, found + marker.size());
    return true;
  }

  bool readExact(size_t count, std::string& out) {
    while (buffer.size() < count) {
      if (!fill()) return false;
    }
    out = buffer.substr(0, count);
    buffer.erase(0, count);
    return true;
  }

  // True when the peer has closed the connection (end of stream or reset).
  bool peerClosed() {
    char byte;
    const ssize_t result = recv(fd, &byte, 1, 0);
    if (result > 0) buffer.push_back(byte);
    return result == 0 || (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  // Closes without any goodbye; with `reset` the kernel sends RST instead of FIN.
  void closeNow(bool reset = false) {
    if (fd < 0) return;
    if (reset) {
      linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    close(fd);
    fd = -1;
  }

  int descriptor() const { return fd; }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t received = recv(fd, chunk, sizeof(chunk), 0);
    if (received <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(received));
    return true;
  }

  int fd = -1;
  bool connected = false;
  std::string buffer;
};

struct WebSocketFrame {
  bool final = false;
  bool masked = false;
  int opcode = -1;
  std::string payload;
};

// One server frame: FIN/opcode byte, length (7, 16 or 64 bit), optional mask, payload.
inline bool readWebSocketFrame(TcpClient& client, WebSocketFrame& frame) {
  std::string head;
  if (!client.readExact(2, head)) return false;
  frame.final = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0F;
  frame.masked = (head[1] & 0x80) != 0;
  uint64_t length = static_cast<unsigned char>(head[1]) & 0x7F;
  const size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (extended > 0) {
    std::string bytes;
    if (!client.readExact(extended, bytes)) return false;
    length = 0;
    for (unsigned char byte : bytes) length = (length << 8) | byte;
  }
  std::string mask;
  if (frame.masked && !client.readExact(4, mask)) return false;
  return client.readExact(length, frame.payload);
}

}  // namespace loopback
