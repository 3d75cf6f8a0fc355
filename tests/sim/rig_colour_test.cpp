// Checks that each realistic rig renders the board's red and green rings, cream and black beds
// in the colours measured on real webcam and phone photos (HSV percentiles per area).
#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/rig_presets.h"

namespace {

enum Area { kRedRings, kGreenRings, kCreamBeds, kBlackBeds, kAreaCount };
const char* const kAreaNames[kAreaCount] = {"red rings", "green rings", "cream beds", "black beds"};

// Marks, for each area, the picture pixels well inside that area (away from wires and edges,
// where neighbouring colours blend).
std::array<cv::Mat, kAreaCount> areaMasks(const camera_rig::CameraModel& camera,
                                          const board_model::BoardDimensions& board) {
  std::array<cv::Mat, kAreaCount> masks;
  for (cv::Mat& mask : masks) mask = cv::Mat::zeros(camera.height, camera.width, CV_8UC1);
  const std::array<std::pair<double, double>, 4> beds = {{{board.rings.outerBull, board.rings.innerTriple},
                                                          {board.rings.innerTriple, board.rings.outerTriple},
                                                          {board.rings.outerTriple, board.rings.innerDouble},
                                                          {board.rings.innerDouble, board.rings.outerDouble}}};
  const cv::Rect inside(3, 3, camera.width - 6, camera.height - 6);
  for (int s = 0; s < 20; ++s) {
    bool dark = s % 2 == 0;  // segment 20 (slot 0) is black with red rings
    for (size_t b = 0; b < beds.size(); ++b) {
      bool ring = b % 2 == 1;
      Area area = ring ? (dark ? kRedRings : kGreenRings) : (dark ? kBlackBeds : kCreamBeds);
      double width = beds[b].second - beds[b].first;
      for (double f = 0.25; f <= 0.75 + 1e-9; f += 0.05)
        for (double a = -6.0; a <= 6.0; a += 0.25) {
          cv::Point2d mm = dartboard::polarPoint(s * 18.0 + a, beds[b].first + f * width);
          cv::Point px = camera_rig::projectBoardPoint(camera, mm);
          if (inside.contains(px)) masks[area].at<uchar>(px) = 255;
        }
    }
  }
  return masks;
}

// 10th, 50th and 90th percentiles of hue, saturation and value (OpenCV 8-bit HSV); hues of the
// red rings count from red, so a deep red just below 180 reads as a small negative hue.
struct Percentiles {
  std::array<std::array<double, 3>, 3> hsv;  // [channel H, S, V][10th, 50th, 90th]
};

Percentiles percentiles(std::array<std::vector<int>, 3> values) {
  Percentiles p;
  for (int c = 0; c < 3; ++c) {
    std::sort(values[c].begin(), values[c].end());
    for (int q = 0; q < 3; ++q)
      p.hsv[c][q] = values[c][std::min(values[c].size() - 1, values[c].size() * (1 + 4 * q) / 10)];
  }
  return p;
}

// Percentiles per area over the rig's three cameras.
std::array<Percentiles, kAreaCount> measureRig(const rig_presets::Rig& rig, cv::Size size) {
  std::array<std::array<std::vector<int>, 3>, kAreaCount> values;
  const board_model::BoardDimensions& board = board_model::boardDimensions(rig.look.boardStyle);
  for (int k = 0; k < 3; ++k) {
    camera_rig::CameraModel camera =
        camera_rig::makeCamera(rig.name, k, size.width, size.height, 0);
    cv::Mat hsv;
    cv::cvtColor(board_renderer::renderBoard(camera, rig.look), hsv, cv::COLOR_BGR2HSV);
    std::array<cv::Mat, kAreaCount> masks = areaMasks(camera, board);
    for (int area = 0; area < kAreaCount; ++area)
      for (int y = 0; y < hsv.rows; ++y)
        for (int x = 0; x < hsv.cols; ++x) {
          if (!masks[area].at<uchar>(y, x)) continue;
          cv::Vec3b c = hsv.at<cv::Vec3b>(y, x);
          int hue = area == kRedRings && c[0] >= 90 ? c[0] - 180 : c[0];
          values[area][0].push_back(hue);
          values[area][1].push_back(c[1]);
          values[area][2].push_back(c[2]);
        }
  }
  std::array<Percentiles, kAreaCount> result;
  for (int area = 0; area < kAreaCount; ++area) result[area] = percentiles(values[area]);
  return result;
}

// Range a percentile may take, in OpenCV 8-bit HSV units.
struct Range {
  double low, high;
};
constexpr Range kAnyHue{-180, 180};

// What a real photo shows of one area: hue, saturation and value from its 10th to its 90th
// percentile (../shared/notes/real-boards.md).
struct RealArea {
  Range h, s, v;
};

struct RigColours {
  const char* rig;
  std::array<RealArea, kAreaCount> real;  // red rings, green rings, cream beds, black beds
};

// Each rig against the photo it stands for: webcam-close frame1_L, webcam-upside-down t_cam1
// (blown creams as on both webcams), phone-cabinet IMG_20170428 (a phone photo), budget-tripod
// the rings of all three photos and the beds of IMG_20170428 (the budget board's photo).
// Grey blacks keep the low saturation real grey blacks have; only the near-black ones of
// t_cam1 reach high saturation.
const RigColours kRigColours[] = {
    {"webcam-close",
     {{{{7, 14}, {79, 161}, {200, 252}},
       {{73, 81}, {87, 187}, {134, 202}},
       {kAnyHue, {2, 5}, {249, 255}},
       {kAnyHue, {15, 76}, {41, 105}}}}},
    {"webcam-upside-down",
     {{{{1, 4}, {146, 177}, {219, 255}},
       {{66, 69}, {199, 252}, {139, 174}},
       {kAnyHue, {2, 31}, {240, 255}},
       {kAnyHue, {26, 157}, {13, 39}}}}},
    {"phone-cabinet",
     {{{{8, 13}, {115, 167}, {168, 235}},
       {{71, 76}, {113, 166}, {144, 204}},
       {kAnyHue, {2, 11}, {224, 250}},
       {kAnyHue, {9, 52}, {41, 84}}}}},
    {"budget-tripod",
     {{{{1, 14}, {79, 177}, {168, 255}},
       {{66, 81}, {87, 252}, {134, 204}},
       {kAnyHue, {2, 11}, {224, 250}},
       {kAnyHue, {9, 52}, {41, 84}}}}},
};

// Names the rig in test messages.
void PrintTo(const RigColours& c, std::ostream* os) { *os << c.rig; }

// Spread allowed beyond a photo's range: renders vary more across three cameras than one photo.
constexpr double kHueSlack = 3;
constexpr double kSlack = 12;

class RigColour_Rendered : public ::testing::TestWithParam<RigColours> {};

TEST_P(RigColour_Rendered, AreasFallWithinWhatTheRealPhotoShows) {
  const RigColours& c = GetParam();
  const rig_presets::Rig* rig = rig_presets::findRig(c.rig);
  ASSERT_NE(rig, nullptr);
  std::array<Percentiles, kAreaCount> measured = measureRig(*rig, {1280, 720});
  const char* channels = "HSV";
  for (int area = 0; area < kAreaCount; ++area) {
    const RealArea& real = c.real[area];
    const Range ranges[3] = {real.h, real.s, real.v};
    const auto& p = measured[area].hsv;
    for (int ch = 0; ch < 3; ++ch) {
      double slack = ch == 0 ? kHueSlack : kSlack;
      std::string where = std::string(c.rig) + " " + kAreaNames[area] + " " + channels[ch] +
                          " percentiles 10/50/90: " + std::to_string(int(p[ch][0])) + "/" +
                          std::to_string(int(p[ch][1])) + "/" + std::to_string(int(p[ch][2]));
      // Kept in the test report (--gtest_output=json) to compare rigs with the photos.
      RecordProperty(std::string(kAreaNames[area]) + " " + channels[ch], where);
      EXPECT_GE(p[ch][0], ranges[ch].low - slack) << where;
      EXPECT_LE(p[ch][2], ranges[ch].high + slack) << where;
    }
  }
}

std::string rigName(const ::testing::TestParamInfo<RigColours>& info) {
  std::string name = info.param.rig;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rigs, RigColour_Rendered, ::testing::ValuesIn(kRigColours), rigName);

TEST(RigColour_Table, EveryRigHasItsRow) {
  ASSERT_EQ(std::size(kRigColours), rig_presets::rigs().size());
  for (const RigColours& c : kRigColours) EXPECT_NE(rig_presets::findRig(c.rig), nullptr) << c.rig;
}

}  // namespace
