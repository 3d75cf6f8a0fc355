// SHA-1, Base64, the handshake accept value and text framing for the score service.
#include "service/websocket_protocol.h"

namespace {

// Fixed by RFC 6455 for deriving the accept value from the client's key.
const char* const kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

const char* const kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the most significant byte first, the order that both SHA-1 and WebSocket lengths use: 300
// with a byteCount of 2 appends 0x01, 0x2C. Bytes of the value above byteCount are dropped.
void appendBigEndian(std::vector<unsigned char>& out, uint64_t value, int byteCount) {
  for (int shift = (byteCount - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
  }
}

}  // namespace

SHA1::SHA1() : state{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, block{} {}

// `bits` must lie between 1 and 31, because a shift of a 32-bit value by 32 is undefined; the
// callers use 1, 5 and 30.
uint32_t SHA1::leftRotate(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

void SHA1::update(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // bufferIndex stays below 64 between calls, so a message may arrive in pieces of any size and
    // a full block is hashed at once.
    block[bufferIndex++] = data[i];
    ++byteCount;
    if (bufferIndex == 64) {
      processBlock();
      bufferIndex = 0;
    }
  }
}

void SHA1::processBlock() {
  uint32_t words[80];
  for (int i = 0; i < 16; ++i) {
    words[i] = (uint32_t(block[i * 4]) << 24) | (uint32_t(block[i * 4 + 1]) << 16) |
               (uint32_t(block[i * 4 + 2]) << 8) | uint32_t(block[i * 4 + 3]);
  }
  for (int i = 16; i < 80; ++i) {
    words[i] = leftRotate(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f;
    uint32_t k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t next = leftRotate(a, 5) + f + e + k + words[i];
    e = d;
    d = c;
    c = leftRotate(b, 30);
    b = a;
    a = next;
  }
  // Adding to the previous state, rather than replacing it, chains each block to the ones before
  // it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

std::vector<unsigned char> SHA1::finalize() {
  const uint64_t bitLength = byteCount * 8;
  // Padding: one 0x80 byte, zeros up to 56 mod 64, then the length; update() keeps counting
  // bytes, so the length is captured first.
  const unsigned char marker = 0x80;
  // For the 3 bytes "abc" the marker makes 4 and 52 zeros reach 56. For 60 bytes the marker makes
  // 61, three zeros complete that block, and 56 more start another.
  update(&marker, 1);
  const unsigned char zero = 0x00;
  while (bufferIndex != 56) update(&zero, 1);
  std::vector<unsigned char> length;
  appendBigEndian(length, bitLength, 8);
  // These eight bytes fill the block from 56 to 64, so update() hashes the last block here and the
  // state is final.
  update(length.data(), length.size());

  std::vector<unsigned char> digest;
  for (uint32_t word : state) appendBigEndian(digest, word, 4);
  return digest;
}

std::string base64_encode(const std::vector<unsigned char>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t available = bytes.size() - i;
    // Missing bytes count as zero bits and their characters become "=": the single byte 0x4D gives
    // "TQ==".
    const uint32_t group = (uint32_t(bytes[i]) << 16) |
                           (available > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (available > 2 ? uint32_t(bytes[i + 2]) : 0);
    out += kBase64Alphabet[(group >> 18) & 0x3F];
    out += kBase64Alphabet[(group >> 12) & 0x3F];
    out += available > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
    out += available > 2 ? kBase64Alphabet[group & 0x3F] : '=';
  }
  return out;
}

std::string generate_websocket_accept(const std::string& key) {
  const std::string text = key + kWebSocketGuid;
  SHA1 hasher;
  hasher.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return base64_encode(hasher.finalize());
}

std::vector<unsigned char> create_websocket_frame(const std::string& payload) {
  std::vector<unsigned char> frame;
  // The longest header takes 10 bytes: two fixed ones and an eight-byte length.
  frame.reserve(payload.size() + 10);
  // 0x81 is the final-fragment bit plus opcode 1, text.
  frame.push_back(0x81);
  const uint64_t length = payload.size();
  // The shortest length form is chosen: 125 fits in one byte, 300 becomes 126, 0x01, 0x2C, and
  // 70000 becomes 127 and eight bytes. The top bit of the length byte stays clear, which marks the
  // frame as unmasked.
  if (length <= 125) {
    frame.push_back(static_cast<unsigned char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(126);
    appendBigEndian(frame, length, 2);
  } else {
    frame.push_back(127);
    appendBigEndian(frame, length, 8);
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}
