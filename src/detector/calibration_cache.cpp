// Calibration cache: field-by-field little-endian serialisation, atomic file replacement, and
// the reference frames as JPEG files.
#include "detector/calibration_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <opencv2/imgcodecs.hpp>

#include "common/logging.h"

namespace cache::geometry {

namespace {

// Keeps calibrations and reference frames on disk so that a later start can load them. Saving lays
// out each record at fixed offsets in a zeroed buffer behind a short header and passes the bytes
// to replaceFile; loading reads the whole file, lets checkLayout compare header and length, and
// only then decodes. The encode and decode functions mirror each other offset by offset, so a
// layout change must be made on both sides together with a new VERSION. Background frames go
// through the same replacement step, but as separate JPEG files.
const char* const kCalibrationPath = "cache/geometry_calibration.dat";
const char* const kBackgroundDirectory = "cache/backgrounds";
constexpr int kCachedCameras = 3;  // a cached start knows at most three cameras

using Bytes = std::vector<unsigned char>;

// The index in the name is the frame's place in the vector given to saveBackgroundFrames; loading
// builds the same names, so both sides must keep using this function.
std::string backgroundPath(size_t cameraIndex) {
  return std::string(kBackgroundDirectory) + "/camera_" + std::to_string(cameraIndex) +
         "_background.jpg";
}

void runMkdir(const std::string& directory) {
  // Fixed paths of this program; no outside input reaches the shell.
  const std::string command = "mkdir -p " + directory;
  // With "-p" an existing folder is not an error, so this can run before each save.
  const int status = std::system(command.c_str());
  (void)status;  // a missing folder shows up as the following open failing
}

// ---- Little-endian encoding ----------------------------------------------------------------

// Writes into a zeroed record buffer at fixed offsets, so padding bytes are always zero.
class Writer {
 public:
  // Holds a bare pointer and checks no bounds: the caller must supply a buffer that covers the
  // offsets written and outlives the Writer.
  explicit Writer(unsigned char* base) : base_(base) {}
  void u32(size_t offset, uint32_t value) {
    // Shifting, rather than copying memory, fixes the byte order whatever the machine's own is. A
    // width of 1280 (0x500) becomes 00 05 00 00.
    for (int i = 0; i < 4; ++i) base_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void u64(size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) base_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void i32(size_t offset, int32_t value) { u32(offset, static_cast<uint32_t>(value)); }
  void i64(size_t offset, int64_t value) { u64(offset, static_cast<uint64_t>(value)); }
  void f32(size_t offset, float value) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number, so a float comes back bit for bit,
    // including NaN and infinity.
    std::memcpy(&bits, &value, sizeof(bits));
    u32(offset, bits);
  }
  void f64(size_t offset, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    u64(offset, bits);
  }
  void flag(size_t offset, bool value) { base_[offset] = value ? 1 : 0; }
  void point(size_t offset, const cv::Point& p) {
    i32(offset, p.x);
    i32(offset + 4, p.y);
  }
  void point2f(size_t offset, const cv::Point2f& p) {
    f32(offset, p.x);
    f32(offset + 4, p.y);
  }
  // Takes 20 bytes: five floats in the order centre x, centre y, width, height, angle.
  void rotatedRect(size_t offset, const cv::RotatedRect& r) {
    f32(offset, r.center.x);
    f32(offset + 4, r.center.y);
    f32(offset + 8, r.size.width);
    f32(offset + 12, r.size.height);
    f32(offset + 16, r.angle);
  }

 private:
  unsigned char* base_;
};

// Counterpart of Writer, reading the same offsets. It checks no bounds either, so the length has
// to be verified before one is used on file data.
class Reader {
 public:
  explicit Reader(const unsigned char* base) : base_(base) {}
  uint32_t u32(size_t offset) const {
    uint32_t value = 0;
    // The cast must come before the shift: a plain byte is promoted to int, where moving a value
    // of 128 or more up by 24 bits would not fit.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(base_[offset + i]) << (8 * i);
    return value;
  }
  uint64_t u64(size_t offset) const {
    uint64_t value = 0;
    // Here the 64-bit cast is also what makes shifts of 32 and more valid.
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(base_[offset + i]) << (8 * i);
    return value;
  }
  int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
  int64_t i64(size_t offset) const { return static_cast<int64_t>(u64(offset)); }
  float f32(size_t offset) const {
    const uint32_t bits = u32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  double f64(size_t offset) const {
    const uint64_t bits = u64(offset);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  // Any non-zero byte counts as true, though the Writer stores only 0 or 1.
  bool flag(size_t offset) const { return base_[offset] != 0; }
  cv::Point point(size_t offset) const { return cv::Point(i32(offset), i32(offset + 4)); }
  cv::Point2f point2f(size_t offset) const { return cv::Point2f(f32(offset), f32(offset + 4)); }
  cv::RotatedRect rotatedRect(size_t offset) const {
    return cv::RotatedRect(cv::Point2f(f32(offset), f32(offset + 4)),
                           cv::Size2f(f32(offset + 8), f32(offset + 12)), f32(offset + 16));
  }

 private:
  const unsigned char* base_;
};

// Fills bytes 40 to 208 of the record. The gaps after the flags, for example 81 to 83, keep the
// following numbers aligned and stay zero from the buffer's initial fill.
void encodeEllipses(Writer& w, const ellipse_processing::EllipseBoundaryData& e) {
  w.rotatedRect(40, e.outerDouble);
  w.rotatedRect(60, e.innerDouble);
  w.flag(80, e.doublesValid);
  w.i32(84, e.outerDoublePointCount);
  w.i32(88, e.innerDoublePointCount);
  w.rotatedRect(92, e.outerTriple);
  w.rotatedRect(112, e.innerTriple);
  w.rotatedRect(132, e.outerBull);
  w.rotatedRect(152, e.bullseye);
  w.flag(172, e.triplesValid);
  w.flag(173, e.bullsValid);
  w.f64(176, e.offsetX);
  w.f64(184, e.offsetY);
  w.f64(192, e.offsetMagnitude);
  w.f64(200, e.offsetAngle);
  w.flag(208, e.isValid);
}

// Wire points start at 216 with 8 bytes each, so the room up to 376, where the camera index
// follows, is exactly twenty points: 216 + 8 x 20 = 376. More points would overwrite the fields
// behind them.
void encodeWiresAndOrientation(Writer& w, const DartboardCalibration& c) {
  for (size_t i = 0; i < c.wires.wirePoints.size(); ++i)
    w.point2f(216 + 8 * i, c.wires.wirePoints[i]);
  w.i32(376, c.wires.cameraIndex);
  w.flag(380, c.wires.isValid);
  const orientation_processing::OrientationData& o = c.orientation;
  w.i32(384, o.cameraIndex);
  w.flag(388, o.isStar);
  w.point2f(392, o.reservedPoint);
  w.i32(400, o.southWireIndex);
  w.i32(404, o.wedge20WireIndex);
  w.f32(408, o.angleOffset);
  // Stored as the enumerator's number, so renumbering CameraPosition would change the meaning of
  // files already written.
  w.i32(412, static_cast<int32_t>(o.position));
  w.i32(416, o.wedgeNumber);
  // The last field: 420 + 4 bytes ends at 424, which is RECORD_SIZE. A field added behind it needs
  // a larger record.
  w.f32(420, o.crossAverage);
}

void encodeRecord(const DartboardCalibration& c, unsigned char* record) {
  Writer w(record);
  w.point(0, c.bullCenter);
  w.point(8, c.frameCenter);
  w.i32(16, c.cameraIndex);
  w.i32(20, c.frameWidth);
  w.i32(24, c.frameHeight);
  // Widened to 64 bits so that the layout does not depend on the size of time_t. Bytes 28 to 31 in
  // front of it are unused.
  w.i64(32, static_cast<int64_t>(c.timestamp));
  encodeEllipses(w, c.ellipses);
  encodeWiresAndOrientation(w, c);
}

// Must name the same offsets as encodeEllipses; a mismatch would not be noticed by checkLayout,
// which looks only at the header and the file's length.
ellipse_processing::EllipseBoundaryData decodeEllipses(const Reader& r) {
  ellipse_processing::EllipseBoundaryData e;
  e.outerDouble = r.rotatedRect(40);
  e.innerDouble = r.rotatedRect(60);
  e.doublesValid = r.flag(80);
  e.outerDoublePointCount = r.i32(84);
  e.innerDoublePointCount = r.i32(88);
  e.outerTriple = r.rotatedRect(92);
  e.innerTriple = r.rotatedRect(112);
  e.outerBull = r.rotatedRect(132);
  e.bullseye = r.rotatedRect(152);
  e.triplesValid = r.flag(172);
  e.bullsValid = r.flag(173);
  e.offsetX = r.f64(176);
  e.offsetY = r.f64(184);
  e.offsetMagnitude = r.f64(192);
  e.offsetAngle = r.f64(200);
  e.isValid = r.flag(208);
  return e;
}

// Rebuilds one calibration from RECORD_SIZE bytes that the caller has already checked to exist.
// Field values are taken as they are, without a range check.
DartboardCalibration decodeRecord(const unsigned char* record) {
  const Reader r(record);
  DartboardCalibration c;
  c.bullCenter = r.point(0);
  c.frameCenter = r.point(8);
  c.cameraIndex = r.i32(16);
  c.frameWidth = r.i32(20);
  c.frameHeight = r.i32(24);
  c.timestamp = static_cast<time_t>(r.i64(32));
  c.ellipses = decodeEllipses(r);
  for (size_t i = 0; i < c.wires.wirePoints.size(); ++i)
    c.wires.wirePoints[i] = r.point2f(216 + 8 * i);
  c.wires.cameraIndex = r.i32(376);
  c.wires.isValid = r.flag(380);
  c.orientation.cameraIndex = r.i32(384);
  c.orientation.isStar = r.flag(388);
  c.orientation.reservedPoint = r.point2f(392);
  c.orientation.southWireIndex = r.i32(400);
  c.orientation.wedge20WireIndex = r.i32(404);
  c.orientation.angleOffset = r.f32(408);
  c.orientation.position = static_cast<orientation_processing::CameraPosition>(r.i32(412));
  c.orientation.wedgeNumber = r.i32(416);
  c.orientation.crossAverage = r.f32(420);
  return c;
}

// Sizes the buffer in advance and fills it with zeros. Three cameras need 12 + 3 x 424 = 1284
// bytes, with records at 12, 436 and 860. An empty vector yields just the header, which load
// accepts as zero records.
Bytes encodeFile(const std::vector<DartboardCalibration>& calibrations) {
  Bytes bytes(HEADER_SIZE + RECORD_SIZE * calibrations.size(), 0);
  Writer header(bytes.data());
  header.u32(0, MAGIC);
  header.u32(4, VERSION);
  header.u32(8, static_cast<uint32_t>(calibrations.size()));
  for (size_t i = 0; i < calibrations.size(); ++i) {
    encodeRecord(calibrations[i], bytes.data() + HEADER_SIZE + RECORD_SIZE * i);
  }
  return bytes;
}

// ---- Atomic file replacement -----------------------------------------------------------------

enum class WriteResult { OK, OPEN_FAILED, WRITE_FAILED };

// write may accept fewer bytes than asked, so the loop continues from where the last call stopped
// until the buffer is used up.
bool writeAll(int fd, const Bytes& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A signal interrupted the call before anything was written; this is no failure, so try the
    // same range again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// Writes a temporary file in the target's folder and renames it over the target, so readers
// see either the old file or the complete new one.
WriteResult replaceFile(const std::string& path, const Bytes& bytes) {
  // The temporary name extends the target's path, which puts it in the same folder: rename
  // replaces a file atomically only within one file system.
  std::string temporary = path + ".XXXXXX";
  // mkstemp writes the name it chose back into the string, so rename and unlink below refer to the
  // real file.
  const int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) return WriteResult::OPEN_FAILED;
  // mkstemp creates the file readable by its owner only, hence the mode change. fsync comes before
  // the rename so that the final name does not point to contents still missing on disk after a
  // crash.
  const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // Closed whether or not writing worked, so the descriptor does not leak. A failing close counts
  // as a failed write because it can report a late error.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    // The old target is still untouched here; only the temporary file has been removed.
    return WriteResult::WRITE_FAILED;
  }
  return WriteResult::OK;
}

// False means the file could not be opened or reading broke off. An empty file reads successfully
// with no bytes and is turned down later by checkLayout.
bool readFile(const std::string& path, Bytes& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Empty when the file's header and length agree; otherwise the reason.
std::string checkLayout(const Bytes& bytes) {
  if (bytes.size() < HEADER_SIZE) {
    return "file is " + std::to_string(bytes.size()) + " bytes, shorter than the " +
           std::to_string(HEADER_SIZE) + "-byte header";
  }
  // Reading header fields is allowed only after the size test above, as Reader would otherwise run
  // past the buffer.
  const Reader header(bytes.data());
  if (header.u32(0) != MAGIC) return "wrong magic number";
  if (header.u32(4) != VERSION) return "unsupported version " + std::to_string(header.u32(4));
  // Computed in 64 bits because the count comes from the file: a huge value must give a huge
  // expected length, not one that wraps round to match.
  const uint64_t expected = HEADER_SIZE + static_cast<uint64_t>(header.u32(8)) * RECORD_SIZE;
  if (bytes.size() != expected) {
    return "file is " + std::to_string(bytes.size()) + " bytes but " +
           std::to_string(header.u32(8)) + " records need " + std::to_string(expected);
  }
  return "";
}

// Encodes in memory first, so an encoding failure leaves the existing picture alone. JPEG is
// lossy: a reloaded frame can differ slightly from the one saved.
bool writeBackground(const cv::Mat& frame, const std::string& path) {
  Bytes jpeg;
  if (!cv::imencode(".jpg", frame, jpeg)) return false;
  return replaceFile(path, jpeg) == WriteResult::OK;
}

}  // namespace

// Creates the folder as a side effect, since replaceFile needs it to exist for its temporary file.
std::string generateFilename() {
  runMkdir("cache");
  return kCalibrationPath;
}

bool save(const std::vector<DartboardCalibration>& calibrations) {
  try {
    const std::string path = generateFilename();
    // The two failures are told apart for the log: opening fails typically when the folder is
    // missing or not writable, writing when the disk is full.
    switch (replaceFile(path, encodeFile(calibrations))) {
      case WriteResult::OPEN_FAILED:
        LOG_ERROR("Failed to open file for writing: " + path);
        return false;
      case WriteResult::WRITE_FAILED: LOG_ERROR("Failed to write calibration data"); return false;
      case WriteResult::OK: break;
    }
    LOG_DEBUG("Saved " + std::to_string(calibrations.size()) + " calibrations to cache");
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR(std::string("Error saving calibration: ") + e.what());
    return false;
  }
}

bool saveBackgroundFrames(const std::vector<cv::Mat>& frames) {
  try {
    runMkdir(kBackgroundDirectory);
    for (size_t i = 0; i < frames.size(); ++i) {
      // A skipped frame still uses up its index, so the files of later cameras keep their own
      // numbers.
      if (frames[i].empty()) continue;
      if (!writeBackground(frames[i], backgroundPath(i))) {
        LOG_ERROR("Failed to save background frame for camera " + std::to_string(i));
        return false;
      }
    }
    LOG_INFO("Saved " + std::to_string(frames.size()) + " background frames");
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR(std::string("Error saving background frames: ") + e.what());
    return false;
  }
}

std::vector<cv::Mat> loadBackgroundFrames() {
  try {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < kCachedCameras; ++i) {
      cv::Mat frame = cv::imread(backgroundPath(static_cast<size_t>(i)), cv::IMREAD_COLOR);
      // Stops rather than skips: the position in the result is the camera index, and a gap would
      // shift later frames to the wrong camera.
      if (frame.empty()) break;
      frames.push_back(frame);
      LOG_DEBUG("Loaded background frame for camera " + std::to_string(i));
    }
    if (!frames.empty()) LOG_INFO("Loaded " + std::to_string(frames.size()) + " background frames");
    return frames;
  } catch (const std::exception& e) {
    LOG_ERROR(std::string("Error loading background frames: ") + e.what());
    return {};
  }
}

// Clears out first and decodes only after the checks have passed, so a rejected file adds no
// records. On success error ends up empty, whatever it held before.
bool load(const std::string& path, std::vector<DartboardCalibration>& out, std::string& error) {
  out.clear();
  Bytes bytes;
  if (!readFile(path, bytes)) {
    error = "cannot read " + path;
  } else {
    error = checkLayout(bytes);
  }
  if (!error.empty()) {
    LOG_ERROR("Failed to load calibration cache: " + error);
    return false;
  }
  // Equals the count in the header, because checkLayout has compared the length with it.
  const size_t count = (bytes.size() - HEADER_SIZE) / RECORD_SIZE;
  for (size_t i = 0; i < count; ++i)
    out.push_back(decodeRecord(bytes.data() + HEADER_SIZE + RECORD_SIZE * i));
  LOG_DEBUG("Loaded " + std::to_string(count) + " calibrations from cache");
  return true;
}

}  // namespace cache::geometry
