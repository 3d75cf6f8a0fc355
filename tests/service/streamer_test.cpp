// MJPEG streamer against raw sockets and ffmpeg: response head, part format, pacing,
// disconnects, destruction with connected clients, encoding only while watched; and the
// camera mosaic.
#include "service/streamer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "loopback/loopback_client.h"
#include "service/combined_frame.h"

namespace {

using loopback::TcpClient;
using loopback::waitFor;

// connectAndReadHead compares this byte for byte, so a changed header, order or line break fails
// the tests that connect through it. There is no Content-Length: the body runs until the
// connection closes. The boundary name has to agree with the "--frame" that readPart looks for.
const std::string kHead =
    "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
    "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

// Colours are in OpenCV's BGR order, so {0, 0, 200} is a red. The parameters take width first,
// while cv::Mat takes rows first.
cv::Mat solid(cv::Scalar colour, int width = 64, int height = 48) {
  return cv::Mat(height, width, CV_8UC3, colour);
}

// The exact bytes the streamer sends for a picture: JPEG at quality 80.
std::string jpegOf(const cv::Mat& picture) {
  std::vector<unsigned char> bytes;
  // The same pixels at the same quality give the same bytes, so tests can tell which picture a
  // part holds by comparing strings, without decoding.
  cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, 80});
  return std::string(bytes.begin(), bytes.end());
}

// Consumes exactly the head, so the next unread byte is the first byte of a part. Failures are
// recorded with EXPECT, and the client is returned even then, so a caller's later reads fail as
// well.
std::unique_ptr<TcpClient> connectAndReadHead(int port) {
  auto client = std::make_unique<TcpClient>(port);
  EXPECT_TRUE(client->isConnected());
  client->sendText("GET /anything HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string head;
  EXPECT_TRUE(client->readExact(kHead.size(), head));
  EXPECT_EQ(head, kHead);
  return client;
}

// Reads one part and returns its JPEG bytes; empty when the part is malformed or missing.
std::string readPart(TcpClient& client) {
  std::string header;
  if (!client.readUntil("\r\n\r\n", header)) return "";
  const std::string prefix = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  // rfind with position 0 can match only at the start, which makes this a "starts with" test.
  if (header.rfind(prefix, 0) != 0) return "";
  // stoul stops at the first character that is not a digit, here the "\r" that ends the header
  // line.
  const size_t length = std::stoul(header.substr(prefix.size()));
  std::string jpeg;
  std::string end;
  // The line break after the JPEG belongs to the part. Left unread, it would stand before the next
  // "--frame" and make the prefix check of the next call fail.
  if (!client.readExact(length, jpeg) || !client.readExact(2, end) || end != "\r\n") return "";
  return jpeg;
}

struct IntervalCase {
  int fps;
  int micros;
};
// GoogleTest finds this function by argument lookup and shows its text for the parameter instead
// of the raw bytes of the struct.
void PrintTo(const IntervalCase& rate, std::ostream* out) { *out << rate.fps << " fps"; }

class Streamer_FrameIntervals : public ::testing::TestWithParam<IntervalCase> {};

// The division drops the fraction: 1000000 / 15 is 66666.67 and gives 66666.
TEST_P(Streamer_FrameIntervals, AreAMillionMicrosecondsOverTheRateAtLeastOne) {
  EXPECT_EQ(streamer::frameIntervalMicros(GetParam().fps), GetParam().micros);
}

// Rates of 0 and -5 count as 1 frame per second, so both give 1000000 and no division by zero can
// occur.
INSTANTIATE_TEST_SUITE_P(Rates, Streamer_FrameIntervals,
                         ::testing::Values(IntervalCase{15, 66666}, IntervalCase{30, 33333},
                                           IntervalCase{1, 1000000}, IntervalCase{0, 1000000},
                                           IntervalCase{-5, 1000000}));

TEST(Streamer_Clients, PrintsStartAndStopLines) {
  const int port = loopback::freePort();
  testing::internal::CaptureStdout();
  { streamer stream(static_cast<uint16_t>(port), 0); }
  // The inner scope has destroyed the streamer by now, so the line printed on stopping is in the
  // capture. The rate is printed as it was passed, 0, although the interval treats it as 1.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[streamer] start on port " + std::to_string(port) + ", fps 0\n[streamer] stopped\n");
}

TEST(Streamer_Clients, SendsHeadThenNothingUntilTheFirstPushThenExactParts) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 30);
  auto client = connectAndReadHead(port);
  // A short timeout turns "nothing arrives" into a quick answer. peerClosed() being false shows
  // that the connection is still open, and the failed read shows that not one byte followed the
  // head.
  client->setReceiveTimeout(std::chrono::milliseconds(300));
  EXPECT_FALSE(client->peerClosed());  // times out: nothing was pushed yet
  std::string nothing;
  EXPECT_FALSE(client->readExact(1, nothing));

  // Back to a long timeout, so that a slow machine does not fail the read of the real part.
  client->setReceiveTimeout(std::chrono::seconds(10));
  const cv::Mat picture = solid({0, 0, 200});
  stream.push(picture);
  const std::string jpeg = readPart(*client);
  EXPECT_EQ(jpeg, jpegOf(picture));
  const cv::Mat decoded =
      cv::imdecode(std::vector<unsigned char>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
  ASSERT_EQ(decoded.size(), picture.size());
  const cv::Scalar mean = cv::mean(decoded);
  // JPEG is lossy, so the mean is compared with a tolerance. Index 2 is red and index 1 green.
  EXPECT_NEAR(mean[2], 200, 8);
  EXPECT_NEAR(mean[1], 0, 8);
}

TEST(Streamer_Clients, RepeatsThePictureEachIntervalAndSendsOnlyTheLatestOfQuickPushes) {
  const int port = loopback::freePort();
  // At one part per second there is ample time to make both later pushes between the second part
  // and the third. The third part must then show the second of them, and the picture pushed first
  // never appears.
  streamer stream(static_cast<uint16_t>(port), 1);
  const cv::Mat first = solid({255, 0, 0});
  stream.push(first);
  auto client = connectAndReadHead(port);
  EXPECT_EQ(readPart(*client), jpegOf(first));
  EXPECT_EQ(readPart(*client), jpegOf(first));  // nothing new: the same picture again
  const cv::Mat skipped = solid({0, 255, 0});
  const cv::Mat latest = solid({0, 0, 255});
  stream.push(skipped);
  stream.push(latest);
  EXPECT_EQ(readPart(*client), jpegOf(latest));
}

TEST(Streamer_Clients, ClientThatVanishesDoesNotDisturbOthersOrThePusher) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 200);
  stream.push(solid({10, 20, 30}));
  auto leaving = connectAndReadHead(port);
  auto staying = connectAndReadHead(port);
  // Reading a part first proves that the streamer is already sending to this client when the
  // connection is reset.
  EXPECT_FALSE(readPart(*leaving).empty());
  leaving->closeNow(/*reset=*/true);

  // Pushing goes on in the background, so that pushes coincide with the streamer's handling of the
  // lost client. The flag is atomic because this thread clears it while the pusher reads it.
  std::atomic<bool> pushing{true};
  std::thread pusher([&] {
    for (int i = 0; pushing; ++i) {
      // The remainder keeps the blue value within 0 to 255. A push every 2 ms is faster than the 5
      // ms between parts at 200 per second.
      stream.push(solid({double(i % 256), 0, 0}));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(readPart(*staying).empty()) << "part " << i;
  pushing = false;
  // The pusher uses the streamer by reference, so it has to end before the streamer goes out of
  // scope.
  pusher.join();
}

TEST(Streamer_Clients, EmptyPictureMakesPushThrowAndKeepsThePreviousPicture) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 100);
  const cv::Mat picture = solid({1, 2, 3});
  stream.push(picture);
  // The failed push must not touch the picture already held: the client that connects afterwards
  // still gets {1, 2, 3}.
  EXPECT_ANY_THROW(stream.push(cv::Mat()));
  auto client = connectAndReadHead(port);
  EXPECT_EQ(readPart(*client), jpegOf(picture));
}

TEST(Streamer_Clients, TakenPortLeavesAWorkingObjectThatStopsCleanly) {
  const int port = loopback::freePort();
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Listening on all local addresses makes the port conflict whichever address the streamer binds
  // to.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  testing::internal::CaptureStdout();
  {
    streamer stream(static_cast<uint16_t>(port), 15);
    // Construction does not throw when the port is taken, and a push is accepted although nobody
    // can connect.
    stream.push(solid({0, 0, 0}));
    // The object stays alive for a moment before it is destroyed, so that the failure message has
    // time to appear whichever thread prints it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("could not listen on port"), std::string::npos) << output;
  close(taken);
}

// Ten clients, one of which never reads a large, fast stream, so its sends block.
TEST(Streamer_Clients, DestructionWithTenClientsIncludingAStalledOneReturnsAndClosesThemAll) {
  const int port = loopback::freePort();
  // Held by pointer so that reset() below destroys it at a chosen moment that can be timed.
  auto stream = std::make_unique<streamer>(static_cast<uint16_t>(port), 1000);
  cv::Mat noise(720, 1280, CV_8UC3);
  // Random noise compresses badly, so every part is large and fills the socket buffers quickly.
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
  stream->push(noise);

  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 9; ++i) clients.push_back(connectAndReadHead(port));
  // The small receive buffer limits how much the system takes in for this client. It does not go
  // through connectAndReadHead, which would read from the connection.
  TcpClient stalled(port, /*receiveBufferBytes=*/4096);
  stalled.sendText("GET / HTTP/1.0\r\n\r\n");
  std::atomic<bool> reading{true};
  std::vector<std::thread> readers;
  for (auto& client : clients) {
    // The raw pointer is copied into the lambda, so each thread keeps its own client after the
    // loop has moved on. The clients vector outlives the threads, which are joined below.
    readers.emplace_back([&, c = client.get()] {
      while (reading && !readPart(*c).empty()) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stalled send is blocked

  const auto start = std::chrono::steady_clock::now();
  // Runs while the readers are still reading and one client is stalled, so the destructor meets
  // both kinds of connection.
  stream.reset();
  const double destroyMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The time is only printed. A destructor that waited for the stalled client for ever would show
  // as a test that does not end.
  std::printf("streamer with 10 clients (1 stalled) destroyed in %.1f ms\n", destroyMs);
  reading = false;
  for (auto& reader : readers) reader.join();  // each reader ends: its connection was closed
  std::string rest;
  // Data that arrived before the close can still be read, so it is drained until a read fails.
  // Only then can peerClosed() tell a closed connection from a silent one.
  while (stalled.readExact(1, rest)) {
  }
  EXPECT_TRUE(stalled.peerClosed());
}

// --- Encoding only while somebody watches ------------------------------------------------

TEST(Streamer_Watching, UnwatchedPushesEncodeNothingAndALaterClientGetsTheLastPicture) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 10);
  EXPECT_FALSE(stream.hasClients());
  const cv::Mat last = solid({0, 90, 180});
  stream.push(solid({10, 10, 10}));
  stream.push(last);
  // Without a client, a push only keeps the picture, and the second push replaces the first.
  EXPECT_EQ(stream.encodings(), 0u);

  // Three clients come for the held picture: each gets it at quality 80, encoded once.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connectAndReadHead(port));
  for (auto& client : clients) EXPECT_EQ(readPart(*client), jpegOf(last));
  // A count of 1 after three clients shows that they share the encoded bytes.
  EXPECT_EQ(stream.encodings(), 1u);
}

TEST(Streamer_Watching, WatchedPushesAreEncodedOnceEachWhateverTheNumberOfClients) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 1000);
  auto first = connectAndReadHead(port);
  auto second = connectAndReadHead(port);
  ASSERT_TRUE(stream.hasClients());
  const cv::Mat pictures[] = {solid({255, 0, 0}), solid({0, 255, 0}), solid({0, 0, 255})};
  for (const cv::Mat& picture : pictures) {
    stream.push(picture);
    // Both clients must have seen a picture before the next push. Otherwise a newer one could
    // replace it before it was encoded, and the count would fall short of 3.
    for (TcpClient* client : {first.get(), second.get()}) {
      std::string jpeg;
      // With 1 ms between parts, many copies of the previous picture may still wait in the
      // connection. An empty result ends the loop when the read fails, and the comparison below
      // then reports it.
      do {
        jpeg = readPart(*client);
      } while (!jpeg.empty() && jpeg != jpegOf(picture));  // repeats of the previous one
      EXPECT_EQ(jpeg, jpegOf(picture));
    }
  }
  EXPECT_EQ(stream.encodings(), 3u);
}

TEST(Streamer_Watching, ClientsLeavingMakeLaterPushesCheapAgainAndTheNewestPictureIsShown) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 1000);
  {
    auto viewer = connectAndReadHead(port);
    ASSERT_TRUE(stream.hasClients());
    stream.push(solid({1, 1, 1}));
    EXPECT_EQ(readPart(*viewer), jpegOf(solid({1, 1, 1})));
  }
  // The viewer's connection ended with its scope, but the streamer notices that only later.
  // Without this wait the next push could still count as watched and be encoded.
  ASSERT_TRUE(waitFor([&] { return !stream.hasClients(); }));
  const cv::Mat newest = solid({50, 60, 70});
  stream.push(newest);
  // Still the single encoding made for the viewer: the new picture is held but not encoded until
  // somebody connects.
  EXPECT_EQ(stream.encodings(), 1u);
  auto next = connectAndReadHead(port);
  EXPECT_EQ(readPart(*next), jpegOf(newest));  // not the older picture encoded earlier
  EXPECT_EQ(stream.encodings(), 2u);
}

// Only pictures a part will show are encoded: pushes faster than the stream's rate leave the
// ones in between unencoded, and each part still shows the newest push before it was due.
TEST(Streamer_Watching, PushesFasterThanTheStreamEncodeOnlyWhatPartsShow) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 4);  // a part every 250 ms
  auto client = connectAndReadHead(port);
  ASSERT_TRUE(waitFor([&] { return stream.hasClients(); }));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 60; ++i) {
    stream.push(solid({double(i), 0, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The time is measured, because sleeps may last longer than asked. With exactly 600 ms the bound
  // below is 600 / 250 + 3 = 5 encodings for 60 pushes.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // One encoding per part that fell due meanwhile, not one per push; besides them, the part
  // already due when the pushes began (the viewer came earlier) and one under way.
  EXPECT_LE(stream.encodings(), static_cast<uint64_t>(took.count() / 250 + 3));
  // A fixed limit besides the measured one: fewer than half of the pushes, however long the loop
  // took.
  EXPECT_LT(stream.encodings(), 30u);
  const cv::Mat last = solid({0, 0, 99});
  stream.push(last);
  std::string jpeg;
  // Parts sent during the loop are still unread, so they are skipped until the last picture comes.
  // Its red value of 99 sets it apart from the blue ones pushed before.
  do {
    jpeg = readPart(*client);
  } while (!jpeg.empty() && jpeg != jpegOf(last));
  EXPECT_EQ(jpeg, jpegOf(last));
}

// An owner asking every 10 ms is wanted a picture about once per part (2 per second here), and
// each part then shows what it pushed when wanted.
TEST(Streamer_Watching, WantsAPictureOnlyWhenAPartFallsDueBeforeTheNextAsk) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 2);
  auto client = connectAndReadHead(port);
  ASSERT_TRUE(waitFor([&] { return stream.hasClients(); }));
  int wanted = 0;
  int asked = 0;
  // At 2 parts per second, 1600 ms hold parts at about 0, 500, 1000 and 1500 ms, so about 4 are
  // expected. The limits of 3 and 12 leave room for timing.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
  while (std::chrono::steady_clock::now() < end) {
    ++asked;
    if (stream.wantsPicture()) {
      ++wanted;
      stream.push(solid({double(wanted), 0, 0}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(wanted, 3);           // the first part and at least two more
  EXPECT_LE(wanted, 12);          // not one per ask
  // A ratio rather than a fixed number, because a loaded machine asks less often. With 4 wanted,
  // more than 16 asks are needed.
  EXPECT_GT(asked, 4 * wanted);   // (about 100 asks under no load)
  EXPECT_FALSE(readPart(*client).empty());
}

TEST(Streamer_Watching, UnsupportedPictureThrowsEvenUnwatched) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 10);
  // Two channels cannot be stored as JPEG. Since an unwatched push encodes nothing, the check has
  // to happen in push itself for the caller to get the exception.
  EXPECT_ANY_THROW(stream.push(cv::Mat(8, 8, CV_8UC2, cv::Scalar(1, 2))));
  EXPECT_ANY_THROW(stream.push(cv::Mat()));
}

TEST(Streamer_Watching, ForgottenPictureIsNotShownAndTheNextPushIs) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 1000);
  stream.push(solid({9, 9, 9}));
  stream.forgetPicture();
  auto client = connectAndReadHead(port);
  client->setReceiveTimeout(std::chrono::milliseconds(300));
  std::string nothing;
  // No byte within 300 ms shows that the client was not given the forgotten picture, although it
  // was pushed before the client came.
  EXPECT_FALSE(client->readExact(1, nothing));
  client->setReceiveTimeout(std::chrono::seconds(10));
  const cv::Mat live = solid({200, 100, 0});
  stream.push(live);
  EXPECT_EQ(readPart(*client), jpegOf(live));
  // Only the live picture was encoded, so the forgotten one cost nothing.
  EXPECT_EQ(stream.encodings(), 1u);
}

// ffmpeg as an independent MJPEG client: it must decode the pushed picture.
TEST(Streamer_Clients, FfmpegDecodesTheStream) {
  const int port = loopback::freePort();
  streamer stream(static_cast<uint16_t>(port), 20);
  const int width = 64, height = 48;
  std::atomic<bool> pushing{true};
  std::thread pusher([&] {
    while (pushing) {
      stream.push(solid({40, 160, 220}, width, height));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // The error output is merged in, so a message from ffprobe lands in the compared line and shows
  // in the failure. The timeout keeps a stream that never delivers from hanging the test.
  FILE* probe = popen(("timeout 20 ffprobe -v error -show_entries stream=codec_name,width,height "
                       "-of csv=p=0 " +
                       url + " 2>&1")
                          .c_str(),
                      "r");
  ASSERT_NE(probe, nullptr);
  char line[256] = {};
  const bool probed = fgets(line, sizeof(line), probe) != nullptr;
  pclose(probe);
  // Here the error output is dropped, because standard output carries raw pixels.
  FILE* decoder = popen(("timeout 20 ffmpeg -v error -i " + url +
                         " -frames:v 3 -f rawvideo -pix_fmt bgr24 - 2>/dev/null")
                            .c_str(),
                        "r");
  ASSERT_NE(decoder, nullptr);
  // Three frames of 64 x 48 pixels with 3 bytes each: 27648 bytes. A shorter read means that fewer
  // frames were decoded.
  std::vector<unsigned char> pixels(3 * width * height * 3);
  const size_t read = fread(pixels.data(), 1, pixels.size(), decoder);
  pclose(decoder);
  pushing = false;
  pusher.join();

  ASSERT_TRUE(probed);
  EXPECT_EQ(std::string(line), "mjpeg,64,48\n");
  ASSERT_EQ(read, pixels.size());
  // The frames lie one after another in the buffer, so they can be viewed without a copy as one
  // picture 64 wide and 144 high. The mean then covers all three.
  const cv::Mat frames(3 * height, width, CV_8UC3, pixels.data());
  const cv::Scalar mean = cv::mean(frames);
  EXPECT_NEAR(mean[0], 40, 8);
  EXPECT_NEAR(mean[1], 160, 8);
  EXPECT_NEAR(mean[2], 220, 8);
}

// --- Camera mosaic ------------------------------------------------------------------------

int countPixels(const cv::Mat& picture, cv::Rect area, cv::Vec3b colour) {
  // Counts exact matches only, so the blended edge pixels of a text do not count. The region is a
  // view into the picture, and the area has to lie inside it.
  int count = 0;
  const cv::Mat region = picture(area);
  for (int y = 0; y < region.rows; ++y) {
    for (int x = 0; x < region.cols; ++x) count += region.at<cv::Vec3b>(y, x) == colour;
  }
  return count;
}

TEST(Streamer_CombinedFrame, NoFramesGiveAnEmptyPicture) {
  EXPECT_TRUE(debug::createCombinedFrame({}, "RAW").empty());
}

TEST(Streamer_CombinedFrame, ShowsAtMostThreeLabelledFramesSideBySide) {
  // None of the frame colours equals the green or white of the texts, so the pixel counts below
  // cannot pick up background.
  const cv::Vec3b blue(200, 0, 0), red(0, 0, 200), grey(90, 90, 90), yellow(0, 200, 200);
  const cv::Vec3b green(0, 255, 0), white(255, 255, 255);
  const std::vector<cv::Mat> frames = {solid(blue, 320, 120), solid(grey, 320, 120),
                                       solid(red, 320, 120), solid(yellow, 320, 120)};
  const cv::Mat combined = debug::createCombinedFrame(frames, "RAW");
  ASSERT_EQ(combined.size(), cv::Size(960, 120));
  ASSERT_EQ(combined.type(), CV_8UC3);
  const cv::Vec3b slotColours[] = {blue, grey, red};
  for (int i = 0; i < 3; ++i) {
    const cv::Rect slot(i * 320, 0, 320, 120);
    // A point near the lower right corner of the slot, clear of the texts; for slot 1 it is column
    // 620 of row 110.
    EXPECT_EQ(combined.at<cv::Vec3b>(110, i * 320 + 300), slotColours[i]) << "slot " << i;
    // "Camera i" in green on the first text line, the label in white on the second.
    EXPECT_GT(countPixels(combined, cv::Rect(slot.x, 10, 200, 25), green), 50) << "slot " << i;
    EXPECT_GT(countPixels(combined, cv::Rect(slot.x, 45, 100, 20), white), 20) << "slot " << i;
  }
  // Yellow is the fourth frame, which must leave no trace.
  EXPECT_EQ(countPixels(combined, cv::Rect(0, 0, 960, 120), yellow), 0);
}

TEST(Streamer_CombinedFrame, EmptyFrameLeavesABlackSlotWithoutTexts) {
  // Wide enough that the first slot's texts stay inside it.
  const std::vector<cv::Mat> frames = {solid({80, 80, 80}, 320, 100), cv::Mat(),
                                       solid({80, 80, 80}, 320, 100)};
  const cv::Mat combined = debug::createCombinedFrame(frames, "diff");
  ASSERT_EQ(combined.size(), cv::Size(960, 100));
  // countNonZero takes one channel only, so reshape(1) views each pixel as three separate values.
  // The middle slot covers columns 320 to 639.
  EXPECT_EQ(cv::countNonZero(combined(cv::Rect(320, 0, 320, 100)).reshape(1)), 0);
  // The third frame stays in the third slot: an empty one before it does not make it move up.
  EXPECT_GT(cv::countNonZero(combined(cv::Rect(640, 0, 320, 100)).reshape(1)), 0);
}

TEST(Streamer_CombinedFrame, EmptyFirstFrameGivesAnEmptyPicture) {
  // The second frame is usable, yet the result is empty. An empty first frame is thus treated
  // differently from an empty one further on.
  EXPECT_TRUE(debug::createCombinedFrame({cv::Mat(), solid({1, 1, 1})}, "x").empty());
}

}  // namespace
