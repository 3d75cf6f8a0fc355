// Calibration cache: exact byte layout of the calibration file, zeroed padding, the reader's
// checks, atomic replacement, and the reference frames. Every test runs in its own scratch
// working directory, since the cache lives under "cache/" of the working directory.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "../calibration/stage_test_support.h"
#include "detector/calibration_cache.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Saves calibration records and background frames through the cache, then checks the files byte by
// byte and reads them back. Most tests start from distinctRecord, save it, and pull single values
// out of the raw bytes with the little-endian readers, so the layout is checked without help from
// the cache's own loader. The damage tests alter a valid file and expect load to refuse it with a
// matching reason. The fixture's scratch directory keeps the relative cache path separate for each
// test.
const char* const kCachePath = "cache/geometry_calibration.dat";

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into the bytes.
Bytes readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The parent folder must already exist, since an output stream does
// not create one.
void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Puts the value together from single bytes, lowest first, so the result does not depend on the
// host's byte order: 1, 0, 0, 0 gives 1. There is no bounds check, so offset + 3 must lie inside
// the buffer.
uint32_t u32At(const Bytes& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

float f32At(const Bytes& bytes, size_t offset) {
  const uint32_t bits = u32At(bytes, offset);
  float value;
  // Copying the bits avoids reading an integer through a float pointer, which the language does
  // not allow.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The lower four bytes come first, followed by the upper four, which matches the little-endian
// order of u32At.
double f64At(const Bytes& bytes, size_t offset) {
  const uint64_t bits = static_cast<uint64_t>(u32At(bytes, offset)) |
                        static_cast<uint64_t>(u32At(bytes, offset + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// A record with a distinct value in every field, built on memory full of 0xAB so that any
// padding copied from memory would show up in the file.
DartboardCalibration distinctRecord(int camera) {
  DartboardCalibration record;
  // The fill also wipes the defaults set by the constructor, so each field has to be assigned
  // below; one left out would keep the 0xAB pattern. This works only while the record owns no heap
  // memory, because the fill would destroy its pointers.
  std::memset(static_cast<void*>(&record), 0xAB, sizeof(record));
  // Position, camera index and timestamp vary with the camera, so swapped or repeated records can
  // be told apart.
  record.bullCenter = cv::Point(641 + camera, 359);
  record.frameCenter = cv::Point(640, 360);
  record.cameraIndex = camera;
  record.frameWidth = 1280;
  record.frameHeight = 720;
  record.timestamp = 1765800000 + camera;
  auto& e = record.ellipses;
  e.outerDouble = cv::RotatedRect(cv::Point2f(652.5f, 361.25f), cv::Size2f(420.0f, 330.5f), 12.5f);
  e.innerDouble = cv::RotatedRect(cv::Point2f(651.0f, 361.0f), cv::Size2f(400.0f, 314.0f), 12.0f);
  e.doublesValid = true;
  e.outerDoublePointCount = 117;
  e.innerDoublePointCount = 115;
  e.outerTriple = cv::RotatedRect(cv::Point2f(648.0f, 360.5f), cv::Size2f(265.0f, 208.0f), 11.0f);
  e.innerTriple = cv::RotatedRect(cv::Point2f(647.5f, 360.0f), cv::Size2f(245.0f, 192.0f), 10.5f);
  e.outerBull = cv::RotatedRect(cv::Point2f(641.0f, 359.5f), cv::Size2f(39.0f, 30.0f), 3.0f);
  e.bullseye = cv::RotatedRect(cv::Point2f(641.0f, 359.0f), cv::Size2f(16.0f, 12.0f), 2.0f);
  e.triplesValid = true;
  // Set differently from triplesValid, its neighbour in the file, so that mixing up the two bytes
  // would show.
  e.bullsValid = false;
  e.offsetX = 12.0;
  e.offsetY = 2.0;
  // Agrees with the offsets above: the square root of 12 * 12 + 2 * 2 is about 12.1655, and the
  // angle of (12, 2) is about 9.4623 degrees.
  e.offsetMagnitude = 12.165525;
  e.offsetAngle = 9.462322;
  e.isValid = false;
  for (size_t i = 0; i < record.wires.wirePoints.size(); ++i) {
    // Each wire gets its own point; the last one, index 19, becomes (119, 219.5), which the layout
    // and reader tests look for.
    record.wires.wirePoints[i] = cv::Point2f(100.0f + i, 200.5f + i);
  }
  record.wires.cameraIndex = camera;
  record.wires.isValid = true;
  auto& o = record.orientation;
  o.cameraIndex = camera;
  o.isStar = true;
  o.reservedPoint = cv::Point2f(0.0f, 0.0f);
  o.southWireIndex = 7;
  o.wedge20WireIndex = 15;
  o.angleOffset = -4.5f;
  o.position = orientation_processing::BOTTOM;
  o.wedgeNumber = 7;
  o.crossAverage = 0.25f;
  return record;
}

class CalibrationCache_WriteRead : public ::testing::Test {
 protected:
  stage_test::ScratchDirectory scratch_;
};

TEST_F(CalibrationCache_WriteRead, GenerateFilenameCreatesTheFolder) {
  EXPECT_EQ(cache::geometry::generateFilename(), "cache/geometry_calibration.dat");
  EXPECT_TRUE(stage_test::fileExists("cache"));
}

TEST_F(CalibrationCache_WriteRead, ThreeRecordsMakeHeaderAndFixedSizeRecords) {
  stage_test::LogCapture log;
  ASSERT_TRUE(cache::geometry::save({distinctRecord(0), distinctRecord(1), distinctRecord(2)}));
  EXPECT_NE(log.text().find("Saved 3 calibrations to cache"), std::string::npos);

  const Bytes bytes = readBytes(kCachePath);
  // A 12-byte header and three records of 424 bytes: 12 + 3 * 424 = 1284.
  ASSERT_EQ(bytes.size(), 1284u);
  // The header is three four-byte groups, lowest byte first: the magic number, version 1 and
  // record count 3.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
            (Bytes{0x4C, 0x4C, 0x55, 0x42, 1, 0, 0, 0, 3, 0, 0, 0}));
  // Records follow in vector order: the camera index of each sits at offset 16 of its record.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(u32At(bytes, 12 + 424 * i + 16), i);
}

TEST_F(CalibrationCache_WriteRead, EmptyListMakesHeaderOnly) {
  // An empty list is a valid save and not an error; the count in the header is then 0.
  ASSERT_TRUE(cache::geometry::save({}));
  EXPECT_EQ(readBytes(kCachePath), (Bytes{0x4C, 0x4C, 0x55, 0x42, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// Offsets count from the start of the record, not of the file. A double can hold each i32 and f32
// value exactly, so one column serves for the integer, float and flag rows as well.
struct FieldCase {
  const char* field;
  size_t offset;
  double expected;
  char type;  // 'i' i32, 'f' f32, 'd' f64, 'b' bool byte
};

class CalibrationCache_RecordLayout : public CalibrationCache_WriteRead,
                                      public ::testing::WithParamInterface<FieldCase> {};

TEST_P(CalibrationCache_RecordLayout, FieldSitsAtItsOffset) {
  // Camera 2 fixes the values that depend on the camera: bullCenter.x is 641 + 2 = 643 and the
  // timestamp ends in 2.
  ASSERT_TRUE(cache::geometry::save({distinctRecord(2)}));
  const Bytes bytes = readBytes(kCachePath);
  ASSERT_EQ(bytes.size(), 12u + 424u);
  const FieldCase& c = GetParam();
  const size_t at = 12 + c.offset;
  switch (c.type) {
    case 'i':
      EXPECT_EQ(static_cast<int32_t>(u32At(bytes, at)), static_cast<int32_t>(c.expected));
      break;
    case 'f': EXPECT_FLOAT_EQ(f32At(bytes, at), static_cast<float>(c.expected)); break;
    case 'd': EXPECT_DOUBLE_EQ(f64At(bytes, at), c.expected); break;
    default: EXPECT_EQ(bytes[at], static_cast<unsigned char>(c.expected)); break;
  }
}

// The 64-bit timestamp is checked as two 32-bit words, and its upper word is 0 because the value
// fits in the lower one. Wire points take 8 bytes each, so the y of point 19 sits at 216 + 19 * 8
// + 4 = 372. A change to the record layout has to be carried over to these rows and to the padding
// list further down.
INSTANTIATE_TEST_SUITE_P(
    Fields, CalibrationCache_RecordLayout,
    ::testing::Values(
        FieldCase{"bullCenter.x", 0, 643, 'i'}, FieldCase{"bullCenter.y", 4, 359, 'i'},
        FieldCase{"frameCenter.x", 8, 640, 'i'}, FieldCase{"cameraIndex", 16, 2, 'i'},
        FieldCase{"frameWidth", 20, 1280, 'i'}, FieldCase{"frameHeight", 24, 720, 'i'},
        FieldCase{"timestamp low word", 32, 1765800002.0, 'i'},
        FieldCase{"timestamp high word", 36, 0, 'i'},
        FieldCase{"outerDouble.center.x", 40, 652.5, 'f'},
        FieldCase{"outerDouble.height", 52, 330.5, 'f'},
        FieldCase{"outerDouble.angle", 56, 12.5, 'f'},
        FieldCase{"innerDouble.width", 68, 400.0, 'f'}, FieldCase{"doublesValid", 80, 1, 'b'},
        FieldCase{"outerDoublePointCount", 84, 117, 'i'},
        FieldCase{"innerDoublePointCount", 88, 115, 'i'},
        FieldCase{"outerTriple.center.y", 96, 360.5, 'f'},
        FieldCase{"innerTriple.angle", 128, 10.5, 'f'},
        FieldCase{"outerBull.width", 140, 39.0, 'f'}, FieldCase{"bullseye.height", 164, 12.0, 'f'},
        FieldCase{"triplesValid", 172, 1, 'b'}, FieldCase{"bullsValid", 173, 0, 'b'},
        FieldCase{"offsetX", 176, 12.0, 'd'}, FieldCase{"offsetY", 184, 2.0, 'd'},
        FieldCase{"offsetMagnitude", 192, 12.165525, 'd'},
        FieldCase{"offsetAngle", 200, 9.462322, 'd'}, FieldCase{"isValid", 208, 0, 'b'},
        FieldCase{"wirePoints[0].x", 216, 100.0, 'f'},
        FieldCase{"wirePoints[19].y", 372, 219.5, 'f'}, FieldCase{"wires.cameraIndex", 376, 2, 'i'},
        FieldCase{"wires.isValid", 380, 1, 'b'}, FieldCase{"orientation.cameraIndex", 384, 2, 'i'},
        FieldCase{"orientation.isStar", 388, 1, 'b'}, FieldCase{"reservedPoint.y", 396, 0.0, 'f'},
        FieldCase{"southWireIndex", 400, 7, 'i'}, FieldCase{"wedge20WireIndex", 404, 15, 'i'},
        FieldCase{"angleOffset", 408, -4.5, 'f'}, FieldCase{"position", 412, 3, 'i'},
        FieldCase{"wedgeNumber", 416, 7, 'i'}, FieldCase{"crossAverage", 420, 0.25, 'f'}),
    [](const ::testing::TestParamInfo<FieldCase>& info) {
      std::string name = info.param.field;
      for (char& ch : name) {
        // Test names may hold only letters, digits and underscores, so bullCenter.x becomes
        // bullCenter_x. The names must still differ after this replacement. The cast is needed
        // because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(CalibrationCache_WriteRead, PaddingIsWrittenAsZero) {
  ASSERT_TRUE(cache::geometry::save({distinctRecord(0)}));
  const Bytes bytes = readBytes(kCachePath);
  ASSERT_EQ(bytes.size(), 436u);
  // Pairs of offset and length within the record. They fill the gaps before aligned fields:
  // doublesValid takes byte 80 and the next integer starts at 84, which leaves 81 to 83. The seven
  // bytes from 209 reach up to the wire points at 216.
  const std::vector<std::pair<size_t, size_t>> pads = {{28, 4},  {81, 3},  {174, 2},
                                                       {209, 7}, {381, 3}, {389, 3}};
  for (const auto& [offset, length] : pads) {
    for (size_t i = 0; i < length; ++i)
      EXPECT_EQ(bytes[12 + offset + i], 0) << "pad byte " << offset + i;
  }
}

TEST_F(CalibrationCache_WriteRead, RecordAndItsCopyGiveIdenticalBytes) {
  const DartboardCalibration record = distinctRecord(1);
  DartboardCalibration copy;
  // Assignment need not copy padding, so the two objects may differ in memory there. Equal bytes
  // in the file show that the padding does not come from memory.
  copy = record;
  ASSERT_TRUE(cache::geometry::save({record, copy}));
  const Bytes bytes = readBytes(kCachePath);
  ASSERT_EQ(bytes.size(), 12u + 2 * 424u);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 436),
            Bytes(bytes.begin() + 436, bytes.end()));
}

TEST_F(CalibrationCache_WriteRead, ReaderReturnsWhatWasSaved) {
  // The default record in the middle checks that unset values survive the round trip too, such as
  // camera index -1.
  const std::vector<DartboardCalibration> saved = {distinctRecord(0), DartboardCalibration(),
                                                   distinctRecord(2)};
  ASSERT_TRUE(cache::geometry::save(saved));
  std::vector<DartboardCalibration> loaded;
  std::string error;
  ASSERT_TRUE(cache::geometry::load(kCachePath, loaded, error)) << error;
  ASSERT_EQ(loaded.size(), 3u);
  // Writing what was read gives the very same file.
  const Bytes original = readBytes(kCachePath);
  ASSERT_TRUE(cache::geometry::save(loaded));
  EXPECT_EQ(readBytes(kCachePath), original);
  EXPECT_EQ(loaded[0].bullCenter, cv::Point(641, 359));
  EXPECT_EQ(loaded[0].orientation.position, orientation_processing::BOTTOM);
  EXPECT_EQ(loaded[1].cameraIndex, -1);
  EXPECT_FALSE(loaded[1].ellipses.doublesValid);
  EXPECT_EQ(loaded[2].timestamp, 1765800002);
  EXPECT_FLOAT_EQ(loaded[2].wires.wirePoints[19].y, 219.5f);
}

// The function receives its own copy of a valid three-record file and returns the damaged version.
// The reason only has to appear somewhere in the error text.
struct DamagedFile {
  const char* name;
  Bytes (*damage)(Bytes);
  const char* reason;
};

Bytes truncateByOne(Bytes b) {
  b.pop_back();
  return b;
}
Bytes appendOne(Bytes b) {
  b.push_back(0);
  return b;
}
// Changes the first magic byte from 0x4C to 0x4D and leaves the size intact, so the size check
// cannot be what rejects the file.
Bytes wrongMagic(Bytes b) {
  b[0] = 0x4D;
  return b;
}
// Byte 4 is the lowest byte of the version, so the reader sees 2 where 1 was written.
Bytes wrongVersion(Bytes b) {
  b[4] = 2;
  return b;
}
// Five bytes hold the whole magic number but only the first byte of the version, so the header
// cannot be read in full.
Bytes headerOnlyPart(Bytes b) {
  b.resize(5);
  return b;
}
// The header now claims four records, which need 12 + 4 * 424 = 1708 bytes, while the file still
// has 1284.
Bytes countTooLarge(Bytes b) {
  b[8] = 4;
  return b;
}
// Sets the count to 4294967295. Multiplied by 424 this no longer fits in 32 bits, so the size has
// to be worked out in a wider type, and the message must show the count as unsigned rather than as
// -1.
Bytes countOverflowing(Bytes b) {
  b[8] = b[9] = b[10] = b[11] = 0xFF;
  return b;
}

class CalibrationCache_DamagedCache : public CalibrationCache_WriteRead,
                                      public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(CalibrationCache_DamagedCache, IsRejectedWithAReason) {
  ASSERT_TRUE(cache::geometry::save({distinctRecord(0), distinctRecord(1), distinctRecord(2)}));
  writeBytes(kCachePath, GetParam().damage(readBytes(kCachePath)));
  // Starts with one record so that the check for an empty list proves load clears its output when
  // it fails.
  std::vector<DartboardCalibration> loaded = {DartboardCalibration()};
  std::string error;
  stage_test::LogCapture log;
  EXPECT_FALSE(cache::geometry::load(kCachePath, loaded, error));
  EXPECT_TRUE(loaded.empty());
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  // The logged line must carry the same reason that the caller receives.
  EXPECT_NE(log.text().find("Failed to load calibration cache: " + error), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationCache_DamagedCache,
    ::testing::Values(DamagedFile{"Truncated", truncateByOne, "1283 bytes but 3 records need 1284"},
                      DamagedFile{"Oversized", appendOne, "1285 bytes but 3 records need 1284"},
                      DamagedFile{"WrongMagic", wrongMagic, "wrong magic number"},
                      DamagedFile{"WrongVersion", wrongVersion, "unsupported version 2"},
                      DamagedFile{"ShorterThanHeader", headerOnlyPart,
                                  "shorter than the 12-byte header"},
                      DamagedFile{"CountTooLarge", countTooLarge, "4 records need 1708"},
                      DamagedFile{"CountOverflowing", countOverflowing, "4294967295 records need"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

TEST_F(CalibrationCache_WriteRead, MissingFileIsRejected) {
  std::vector<DartboardCalibration> loaded;
  std::string error;
  EXPECT_FALSE(cache::geometry::load("cache/none.dat", loaded, error));
  EXPECT_EQ(error, "cannot read cache/none.dat");
}

TEST_F(CalibrationCache_WriteRead, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(cache::geometry::save({distinctRecord(0), distinctRecord(1)}));
  // The second list is shorter on purpose: 436 bytes afterwards, instead of the earlier 860, show
  // that nothing of the first file remains.
  ASSERT_TRUE(cache::geometry::save({distinctRecord(2)}));
  EXPECT_EQ(readBytes(kCachePath).size(), 436u);
  // The -A option also lists names that start with a dot, so a hidden temporary file would be
  // found. The listing is written outside the cache folder so that it does not list itself.
  const std::string listing = "ls -A cache > listing.txt";
  ASSERT_EQ(std::system(listing.c_str()), 0);
  const Bytes names = readBytes("listing.txt");
  EXPECT_EQ(std::string(names.begin(), names.end()), "geometry_calibration.dat\n");
}

TEST_F(CalibrationCache_WriteRead, UnwritableFolderFailsAndKeepsNothingHalfWritten) {
  writeBytes("cache", Bytes{1, 2, 3});  // a file where the folder should be
  stage_test::LogCapture log;
  EXPECT_FALSE(cache::geometry::save({distinctRecord(0)}));
  EXPECT_NE(log.text().find("Failed to open file for writing: cache/geometry_calibration.dat"),
            std::string::npos);
  // The file that blocks the folder must keep its content after the failed save.
  EXPECT_EQ(readBytes("cache"), (Bytes{1, 2, 3}));
}

// A single grey level hardly changes under JPEG compression, so the mean brightness tells which
// frame was read back. The size is given as rows and then columns: 48 high and 64 wide.
cv::Mat uniformFrame(unsigned char level) {
  return cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(level));
}

TEST_F(CalibrationCache_WriteRead, BackgroundFramesSkipEmptyOnesButCountThem) {
  stage_test::LogCapture log;
  ASSERT_TRUE(
      cache::geometry::saveBackgroundFrames({uniformFrame(60), cv::Mat(), uniformFrame(200)}));
  // The count is the length of the list, including the empty frame. File numbers follow the
  // position in the list too, so camera 2 keeps its number although camera 1 has no file.
  EXPECT_NE(log.text().find("Saved 3 background frames"), std::string::npos);
  EXPECT_TRUE(stage_test::fileExists("cache/backgrounds/camera_0_background.jpg"));
  EXPECT_FALSE(stage_test::fileExists("cache/backgrounds/camera_1_background.jpg"));
  EXPECT_TRUE(stage_test::fileExists("cache/backgrounds/camera_2_background.jpg"));
}

TEST_F(CalibrationCache_WriteRead, LoadingStopsAtTheFirstMissingCamera) {
  ASSERT_TRUE(
      cache::geometry::saveBackgroundFrames({uniformFrame(60), cv::Mat(), uniformFrame(200)}));
  const std::vector<cv::Mat> loaded = cache::geometry::loadBackgroundFrames();
  // Camera 2's file exists, but the gap at camera 1 ends the loading. The result therefore has no
  // holes, and an index in it equals the camera number.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].size(), cv::Size(64, 48));
  EXPECT_EQ(loaded[0].type(), CV_8UC3);
  // JPEG is lossy, so a small deviation is allowed. One channel is enough because the frame is
  // grey.
  EXPECT_NEAR(cv::mean(loaded[0])[0], 60.0, 2.0);
}

TEST_F(CalibrationCache_WriteRead, AFourthCameraIsWrittenButNeverReadBack) {
  stage_test::LogCapture log;
  ASSERT_TRUE(cache::geometry::saveBackgroundFrames(
      {uniformFrame(10), uniformFrame(20), uniformFrame(30), uniformFrame(40)}));
  EXPECT_TRUE(stage_test::fileExists("cache/backgrounds/camera_3_background.jpg"));
  const std::vector<cv::Mat> loaded = cache::geometry::loadBackgroundFrames();
  // Reading back is limited to three cameras; the last one returned is camera 2 with level 30, not
  // the fourth with level 40.
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_NEAR(cv::mean(loaded[2])[0], 30.0, 2.0);
  EXPECT_NE(log.text().find("Loaded 3 background frames"), std::string::npos);
}

TEST_F(CalibrationCache_WriteRead, NoBackgroundsGiveAnEmptyList) {
  // Having no saved frames is an ordinary result here, reported as an empty list.
  EXPECT_TRUE(cache::geometry::loadBackgroundFrames().empty());
}

TEST_F(CalibrationCache_WriteRead, UnwritableBackgroundFolderFails) {
  ASSERT_EQ(std::system("mkdir -p cache && touch cache/backgrounds"), 0);  // a file, not a folder
  stage_test::LogCapture log;
  EXPECT_FALSE(cache::geometry::saveBackgroundFrames({uniformFrame(60)}));
  // The error names the first camera whose frame could not be written.
  EXPECT_NE(log.text().find("Failed to save background frame for camera 0"), std::string::npos);
}

}  // namespace
