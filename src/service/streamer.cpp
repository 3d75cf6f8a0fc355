// MJPEG streamer on plain POSIX sockets: one serving thread accepting connections, one
// detached thread per client sending the latest JPEG at the frame rate, and one encoder thread
// that encodes the latest pushed picture when a client's part is due.
#include "service/streamer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "common/logging.h"

namespace {

const char kResponseHead[] =
    "HTTP/1.0 200 OK\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
    "\r\n";
const int kJpegQuality = 80;
const int kListenBacklog = 10;
const long kAcceptPollMicros = 100000;
constexpr auto kClientPoll = std::chrono::milliseconds(1);
const size_t kRequestBytes = 1024;
const int kEncoderNice = 10;  // scheduling niceness of the encoder thread

bool sendText(int socket, const std::string& text) {
  return streamer::sendAll(socket, reinterpret_cast<const unsigned char*>(text.data()),
                           text.size());
}

// One multipart part: its header as one piece, the picture, the closing line break.
bool sendPart(int socket, const std::vector<unsigned char>& jpeg) {
  const std::string header =
      "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
      "\r\n\r\n";
  return sendText(socket, header) && streamer::sendAll(socket, jpeg.data(), jpeg.size()) &&
         sendText(socket, "\r\n");
}

int openListeningSocket(uint16_t port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 ||
      listen(listener, kListenBacklog) < 0) {
    close(listener);
    return -1;
  }
  return listener;
}

std::vector<unsigned char> encodeJpeg(const cv::Mat& picture) {
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality});
  return jpeg;
}

// What the JPEG encoder refuses: such a picture is encoded at once, so the pusher gets the
// error as it would with a client watching.
bool encoderRefuses(const cv::Mat& picture) {
  const int channels = picture.channels();
  return picture.empty() || (channels != 1 && channels != 3 && channels != 4);
}

bool waitReadable(int socket) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval timeout{0, kAcceptPollMicros};
  return select(socket + 1, &readable, nullptr, nullptr, &timeout) > 0;
}

}  // namespace

streamer::streamer(uint16_t port, int fps) : port(port), state(std::make_shared<SharedState>()) {
  state->frameIntervalUs = frameIntervalMicros(fps);
  std::cout << "[streamer] start on port " << port << ", fps " << fps << "\n" << std::flush;
  servingThread = std::thread(&streamer::serve, this);
  encoderThread = std::thread(&streamer::encode, state);
}

streamer::~streamer() {
  {
    std::lock_guard<std::mutex> lock(state->mutex);  // no lost wake-up of the encoder
    state->stop = true;
  }
  state->encodeWanted.notify_all();
  encoderThread.join();
  servingThread.join();
  std::cout << "[streamer] stopped\n" << std::flush;
  waitForClients();
}

int streamer::frameIntervalMicros(int fps) { return 1000000 / std::max(1, fps); }

void streamer::push(const cv::Mat& picture) {
  if (encoderRefuses(picture)) {
    // Throws (an empty picture, for instance), as an encoding in the pusher's thread would.
    std::vector<unsigned char> jpeg = encodeJpeg(picture);
    ++state->encodings;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->heldPicture.release();
    state->latestJpeg.swap(jpeg);
    state->jpegNumber = ++state->pushes;
    return;
  }
  // The copy goes into a buffer of an earlier picture when one is free: a new buffer of a large
  // picture costs its page faults on every push.
  cv::Mat copy;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    copy = std::move(state->spare);
  }
  picture.copyTo(copy);
  std::lock_guard<std::mutex> lock(state->mutex);
  // The picture it replaces is free unless the encoder is reading it.
  if (!state->heldPicture.empty() && state->heldNumber != state->encodingNumber)
    state->spare = std::move(state->heldPicture);
  state->heldPicture = copy;
  state->heldNumber = ++state->pushes;
}

bool streamer::hasClients() const {
  std::lock_guard<std::mutex> lock(state->clientsMutex);
  return state->clientCount > 0;
}

void streamer::forgetPicture() {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->heldPicture.release();
  state->latestJpeg.clear();
  state->jpegNumber = state->pushes;  // an encoding under way is outdated too
}

bool streamer::wantsPicture() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(state->mutex);
  const auto pace = now - state->lastAsked;
  const bool first = !state->asked;
  state->asked = true;
  state->lastAsked = now;
  if (first) return true;
  for (const auto& due : state->partsDue)
    if (due.second <= now + pace) return true;
  return false;
}

uint64_t streamer::encodings() const { return state->encodings; }

// The encoder thread: encodes the held picture whenever asked, outside the lock so pushes and
// clients never wait for it; pictures pushed meanwhile replace it, so only the newest is encoded.
void streamer::encode(std::shared_ptr<SharedState> state) {
  // Below the frame path's threads: a stream is for people watching and must not slow the
  // runtime stages that share the cores. Failing to lower it only costs that advantage.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kEncoderNice);
  std::unique_lock<std::mutex> lock(state->mutex);
  while (true) {
    state->encodeWanted.wait(lock, [&] { return state->stop || state->encodeRequested; });
    if (state->stop) return;
    state->encodeRequested = false;
    if (state->heldPicture.empty() || state->heldNumber <= state->jpegNumber) continue;
    cv::Mat picture = state->heldPicture;
    const uint64_t number = state->heldNumber;
    state->encodingNumber = number;
    lock.unlock();
    std::vector<unsigned char> jpeg;
    try {
      jpeg = encodeJpeg(picture);
      ++state->encodings;
    } catch (const std::exception& error) {
      LOG_ERROR(std::string("MJPEG streamer could not encode a picture: ") + error.what());
    }
    lock.lock();
    state->encodingNumber = 0;
    if (state->heldNumber == number) state->heldPicture.release();
    // Nobody else holds the encoded picture now: its buffer takes the next push's copy.
    state->spare = std::move(picture);
    if (!jpeg.empty() && number > state->jpegNumber) {
      state->latestJpeg.swap(jpeg);
      state->jpegNumber = number;
    }
  }
}

// Whether a picture up to push `newest` is still to be encoded (held, or under way) while the
// latest JPEG is older: a due part waits for it rather than show the older one. The caller holds
// the mutex.
bool streamer::awaitsEncoding(const SharedState& state, uint64_t newest) {
  const bool held = !state.heldPicture.empty() && state.heldNumber > state.jpegNumber;
  return state.jpegNumber < newest && (held || state.encodingNumber != 0);
}

// A client needs a part: have the held picture encoded if it is newer than the latest JPEG.
void streamer::requestEncoding(SharedState& state) {
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.heldPicture.empty() || state.heldNumber <= state.jpegNumber) return;
    state.encodeRequested = true;
  }
  state.encodeWanted.notify_one();
}

bool streamer::sendAll(int socket, const unsigned char* data, size_t length) {
  size_t sent = 0;
  while (sent < length) {
    const ssize_t result = send(socket, data + sent, length - sent, MSG_NOSIGNAL);
    if (result <= 0) return false;
    sent += static_cast<size_t>(result);
  }
  return true;
}

void streamer::serve() {
  const int listener = openListeningSocket(port);
  if (listener < 0) {
    LOG_WARN("MJPEG streamer could not listen on port " + CYAN(std::to_string(port)));
    while (!state->stop) std::this_thread::sleep_for(std::chrono::microseconds(kAcceptPollMicros));
    return;
  }
  while (!state->stop) {
    if (!waitReadable(listener)) continue;
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    {
      std::lock_guard<std::mutex> lock(state->clientsMutex);
      state->clientSockets.insert(connection);
      ++state->clientCount;
    }
    try {
      std::thread(&streamer::client, state, connection).detach();
    } catch (const std::system_error&) {
      endClient(*state, connection);  // no thread to serve it
    }
  }
  close(listener);
}

void streamer::client(std::shared_ptr<SharedState> state, int socket) {
  const int yes = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  char request[kRequestBytes];
  (void)recv(socket, request, sizeof(request), 0);  // the request is not parsed

  if (sendText(socket, kResponseHead)) {
    const auto interval = std::chrono::microseconds(state->frameIntervalUs);
    auto lastSent = std::chrono::steady_clock::now() - interval;
    // The first part shows the picture pushed last before the connection (once encoded) or a
    // later one, never an older JPEG left from an earlier viewer.
    uint64_t oldestShown = 0;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      oldestShown = state->pushes;
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->partsDue[socket] = lastSent + interval;
    }
    std::vector<unsigned char> jpeg;
    bool due = false;
    uint64_t newestWhenDue = 0;  // the part shows this push or a later one, once it is encoded
    while (!state->stop) {
      const auto now = std::chrono::steady_clock::now();
      if (!due && now - lastSent >= interval) {
        due = true;
        std::lock_guard<std::mutex> lock(state->mutex);
        newestWhenDue = state->pushes;
      }
      if (due) {
        // Copied only when a part is due: the same picture goes out as with a copy on
        // every poll, without copying it a thousand times a second.
        requestEncoding(*state);
        bool ready = false;
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          ready = !state->latestJpeg.empty() && state->jpegNumber >= oldestShown &&
                  !awaitsEncoding(*state, newestWhenDue);
          if (ready) jpeg = state->latestJpeg;
        }
        if (ready) {
          if (!sendPart(socket, jpeg)) break;
          lastSent = now;
          due = false;
          std::lock_guard<std::mutex> lock(state->mutex);
          state->partsDue[socket] = lastSent + interval;
        }
      }
      std::this_thread::sleep_for(kClientPoll);
    }
  }
  endClient(*state, socket);
}

void streamer::endClient(SharedState& state, int socket) {
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.partsDue.erase(socket);
  }
  std::lock_guard<std::mutex> lock(state.clientsMutex);
  // Unregistered before closing, so the destructor never shuts down a reused descriptor.
  state.clientSockets.erase(socket);
  close(socket);
  --state.clientCount;
  state.clientsDone.notify_all();
}

void streamer::waitForClients() {
  std::unique_lock<std::mutex> lock(state->clientsMutex);
  // Wakes clients blocked in recv or in a send to a stalled peer.
  for (int socket : state->clientSockets) shutdown(socket, SHUT_RDWR);
  state->clientsDone.wait(lock, [this] { return state->clientCount == 0; });
}
