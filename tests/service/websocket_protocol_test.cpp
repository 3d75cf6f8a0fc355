// SHA-1, Base64, handshake accept value and text framing, against published test vectors
// (FIPS 180 / RFC 3174, RFC 4648, RFC 6455).
#include "service/websocket_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> bytesOf(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::string hex(const std::vector<unsigned char>& bytes) {
  std::string out;
  // Two digits and the terminating zero that snprintf writes.
  char pair[3];
  for (unsigned char byte : bytes) {
    // The fixed width keeps leading zeros: 0x0a becomes "0a". Without it a digest could come out
    // shorter than 40 characters.
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    out += pair;
  }
  return out;
}

std::string sha1Hex(const std::string& message) {
  // One hasher serves one message: update() takes the bytes and finalize() comes last, giving the
  // digest.
  SHA1 hasher;
  hasher.update(reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return hex(hasher.finalize());
}

struct DigestCase {
  std::string name;
  std::string message;
  std::string digest;  // published, or from an independent SHA-1 (Python hashlib)
};
void PrintTo(const DigestCase& digest, std::ostream* out) { *out << digest.name; }

class WebSocketProtocol_Sha1Vectors : public ::testing::TestWithParam<DigestCase> {};

TEST_P(WebSocketProtocol_Sha1Vectors, DigestOfWholeMessage) {
  EXPECT_EQ(sha1Hex(GetParam().message), GetParam().digest);
}

TEST_P(WebSocketProtocol_Sha1Vectors, DigestIsTheSameWhenFedInUnevenPieces) {
  const std::string& message = GetParam().message;
  SHA1 hasher;
  size_t offset = 0;
  // The pieces are 1, 4, 13, 40, 121 and so on, so they end at 1, 5, 18, 58 and 179 and cross the
  // 64-byte block limits at odd places. An empty message skips the loop and tests finalize()
  // alone.
  for (size_t piece = 1; offset < message.size(); piece = piece * 3 + 1) {
    // The last piece is cut to what is left: of 64 bytes, 58 are fed after four pieces and the
    // fifth is 6 long.
    const size_t length = std::min(piece, message.size() - offset);
    hasher.update(reinterpret_cast<const unsigned char*>(message.data()) + offset, length);
    offset += length;
  }
  EXPECT_EQ(hex(hasher.finalize()), GetParam().digest);
}

// The lambda at the end makes each case's name part of the test name, so names must be unique and
// hold only letters, digits and underscores. The million bytes fill exactly 15625 blocks.
INSTANTIATE_TEST_SUITE_P(
    KnownMessages, WebSocketProtocol_Sha1Vectors,
    ::testing::Values(DigestCase{"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                      DigestCase{"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                      DigestCase{"TwoBlocks",
                                 "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                      // 55 bytes leave room for the length in the last block, 56 bytes do not.
                      DigestCase{"PaddingFitsOneBlock", std::string(55, 'a'),
                                 "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
                      DigestCase{"PaddingNeedsExtraBlock", std::string(56, 'a'),
                                 "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
                      DigestCase{"ExactlyOneBlock", std::string(64, 'a'),
                                 "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
                      DigestCase{"MillionA", std::string(1000000, 'a'),
                                 "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

struct Base64Case {
  std::vector<unsigned char> bytes;
  std::string encoded;
};
void PrintTo(const Base64Case& example, std::ostream* out) { *out << example.encoded; }

class WebSocketProtocol_Base64Vectors : public ::testing::TestWithParam<Base64Case> {};

TEST_P(WebSocketProtocol_Base64Vectors, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(GetParam().bytes), GetParam().encoded);
}

// One byte left over gives two characters and "==", two give three and "=". The bytes FB FF BF
// split into the 6-bit values 62, 63, 62, 63, which covers the last two symbols of the alphabet,
// "+" and "/".
INSTANTIATE_TEST_SUITE_P(
    Rfc4648AndEdges, WebSocketProtocol_Base64Vectors,
    ::testing::Values(Base64Case{{}, ""}, Base64Case{bytesOf("f"), "Zg=="},
                      Base64Case{bytesOf("fo"), "Zm8="}, Base64Case{bytesOf("foo"), "Zm9v"},
                      Base64Case{bytesOf("foob"), "Zm9vYg=="},
                      Base64Case{bytesOf("fooba"), "Zm9vYmE="},
                      Base64Case{bytesOf("foobar"), "Zm9vYmFy"}, Base64Case{bytesOf("abc"), "YWJj"},
                      Base64Case{{0x00}, "AA=="}, Base64Case{{0x00, 0x00}, "AAA="},
                      Base64Case{{0xFB, 0xFF, 0xBF}, "+/+/"}));

TEST(WebSocketProtocol_Accept, Rfc6455ExampleKeyGivesTheRfcValue) {
  // The value is the Base64 form of a SHA-1 digest, so this checks both helpers working together.
  EXPECT_EQ(generate_websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketProtocol_Accept, KeyIsUsedExactlyAsSentAndResultHas28Characters) {
  const std::string plain = generate_websocket_accept("x");
  const std::string padded = generate_websocket_accept(" x");
  // A leading space changes the result, so the function does not trim the key; a caller has to
  // pass it as it should be hashed.
  EXPECT_NE(plain, padded);
  // A digest has 20 bytes: 18 of them give 24 characters and the last two give three and one "=",
  // 28 in all for whatever key.
  EXPECT_EQ(plain.size(), 28u);
  EXPECT_EQ(padded.size(), 28u);
  EXPECT_EQ(generate_websocket_accept("").size(), 28u);
}

struct FrameCase {
  size_t payloadLength;
  std::vector<unsigned char> header;
};
void PrintTo(const FrameCase& frame, std::ostream* out) { *out << frame.payloadLength << " bytes"; }

class WebSocketProtocol_TextFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WebSocketProtocol_TextFrames, HeaderUsesTheShortestLengthFormAndPayloadFollowsUnchanged) {
  std::string payload(GetParam().payloadLength, 'x');
  // Distinct first and last characters reveal a payload that is shifted or cut. With a length of 1
  // the second assignment wins and the payload is "}".
  if (!payload.empty()) {
    payload.front() = '{';
    payload.back() = '}';
  }
  const std::vector<unsigned char> frame = create_websocket_frame(payload);
  const std::vector<unsigned char>& header = GetParam().header;
  // Must hold before the lines below, which step over the header by its expected size and would
  // otherwise run past the end of a short frame.
  ASSERT_EQ(frame.size(), header.size() + payload.size());
  EXPECT_EQ(std::vector<unsigned char>(frame.begin(), frame.begin() + header.size()), header);
  EXPECT_EQ(std::string(frame.begin() + header.size(), frame.end()), payload);
}

// 0x81 marks a final text frame. Lengths up to 125 stand in the second byte itself; 0x7E announces
// two length bytes and 0x7F eight, highest byte first. So 126 is the first to need 00 7E, 65536
// the first with eight bytes, and 70000 is 0x11170. The mask bit stays clear, as in every frame
// from a server.
INSTANTIATE_TEST_SUITE_P(
    LengthForms, WebSocketProtocol_TextFrames,
    ::testing::Values(
        FrameCase{0, {0x81, 0x00}}, FrameCase{1, {0x81, 0x01}}, FrameCase{125, {0x81, 0x7D}},
        FrameCase{126, {0x81, 0x7E, 0x00, 0x7E}}, FrameCase{65535, {0x81, 0x7E, 0xFF, 0xFF}},
        FrameCase{65536, {0x81, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        FrameCase{70000, {0x81, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x11, 0x70}}));

}  // namespace
