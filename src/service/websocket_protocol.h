// The little of RFC 6455 the score service speaks: the handshake's accept value (SHA-1 and
// Base64) and unmasked server-to-client text frames. No library dependencies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Incremental SHA-1 (FIPS 180). Finalise once.
class SHA1 {
 public:
  SHA1();
  void update(const unsigned char* data, size_t length);
  std::vector<unsigned char> finalize();

 private:
  void processBlock();
  static uint32_t leftRotate(uint32_t value, int bits);

  uint32_t state[5];
  unsigned char block[64];
  uint64_t byteCount = 0;
  uint8_t bufferIndex = 0;
};

// Standard Base64 (RFC 4648) with "=" padding and no line breaks.
std::string base64_encode(const std::vector<unsigned char>& bytes);

// The "Sec-WebSocket-Accept" value for the client's "Sec-WebSocket-Key", used as sent.
std::string generate_websocket_accept(const std::string& key);

// One final, unmasked text frame carrying the payload unchanged.
std::vector<unsigned char> create_websocket_frame(const std::string& payload);
