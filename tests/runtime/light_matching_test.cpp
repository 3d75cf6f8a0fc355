// Light matching on rendered camera views: the room's light, a lamp beside the board and an
// exposure step leave no difference a dart check would count, while a dart still stands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "runtime/light_matching.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/scene_writer.h"

namespace {

using scene_writer::LightState;

const int kWidth = 640;
const int kHeight = 360;

struct LightCase {
  const char* name;
  LightState light;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

LightState room(double change) {
  LightState light;
  light.room = change;
  return light;
}

LightState lamp(double left, double right) {
  LightState light;
  light.lampLeft = left;
  light.lampRight = right;
  return light;
}

LightState exposure(int camera, double change) {
  LightState light;
  light.exposure[camera] = change;
  return light;
}

// One camera's view rendered under a light, as the scene writer renders it.
class LitView {
 public:
  explicit LitView(int cameraIndex)
      : index(cameraIndex),
        renderer(camera_rig::makeCamera("standard", cameraIndex, kWidth, kHeight, 0.0),
                 board_renderer::RenderOptions{}),
        lamps{scene_writer::lampFalloff(renderer.camera(), -1),
              scene_writer::lampFalloff(renderer.camera(), 1)} {}

  cv::Mat grey(const LightState& light, const std::vector<dart_model::Dart>& darts = {}) const {
    cv::Mat scene = renderer.renderScene(darts);
    const cv::Mat gain = scene_writer::lightGain(light, index, lamps);
    if (!gain.empty()) {
      scene.convertTo(scene, CV_32FC3);
      scene = scene.mul(gain);
    }
    cv::Mat grey;
    cv::cvtColor(renderer.expose(scene), grey, cv::COLOR_BGR2GRAY);
    return grey;
  }

  int index;
  board_renderer::BoardRenderer renderer;
  std::array<cv::Mat, 2> lamps;
};

// Share of the picture's pixels above a grey level after a smoothing filter, per cent.
double percentAbove(const cv::Mat& smoothed, double level) {
  return 100.0 * cv::countNonZero(smoothed > level) / static_cast<double>(smoothed.total());
}

// What the board state counts: the difference after a 5x5 median, above 20 grey levels.
double dartCheckPercent(const cv::Mat& difference) {
  cv::Mat median;
  cv::medianBlur(difference, median, 5);
  return percentAbove(median, 20.0);
}

// What the motion stage counts: the difference after its 5x5 blur, above 10 grey levels.
double motionPercent(const cv::Mat& difference) {
  cv::Mat blurred;
  cv::GaussianBlur(difference, blurred, cv::Size(5, 5), 10.0, 10.0);
  return percentAbove(blurred, 10.0);
}

class LightMatching_ChangeAlone : public ::testing::TestWithParam<LightCase> {};

// The board state sees darts from 0.22 % changed pixels, the motion stage a throw from 8 %; a
// change of light alone must stay far below both (and it does not, unmatched).
TEST_P(LightMatching_ChangeAlone, LeavesNoDifferenceOnTheEmptyBoard) {
  const light_matching::LightParams params;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("camera " + std::to_string(k));
    const LitView view(k);
    const cv::Mat before = view.grey(LightState());
    const cv::Mat after = view.grey(GetParam().light);
    if (cv::norm(before, after, cv::NORM_INF) > 0.0) {
      cv::Mat plain;
      cv::absdiff(before, after, plain);
      EXPECT_GT(motionPercent(plain), 8.0);
    }
    const cv::Mat matched = light_matching::matchedDifference(before, after, params);
    EXPECT_LT(dartCheckPercent(matched), 0.02);
    EXPECT_LT(motionPercent(matched), 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RenderedViews, LightMatching_ChangeAlone,
    ::testing::Values(LightCase{"room30PercentBrighter", room(0.3)},
                      LightCase{"room30PercentDarker", room(-0.3)},
                      LightCase{"room10PercentBrighter", room(0.1)},
                      LightCase{"lampLeft30PercentBrighter", lamp(0.3, 0.0)},
                      LightCase{"lampRight25PercentDarker", lamp(0.0, -0.25)},
                      LightCase{"camera1Exposure20PercentShorter", exposure(1, -0.2)},
                      LightCase{"camera2Exposure30PercentLonger", exposure(2, 0.3)}),
    [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

// A dart thrown in the same moment as the light changed is all that remains of the difference.
TEST(LightMatching_Views, DartUnderNewLightStandsOut) {
  const LitView view(0);
  dart_model::Dart dart;
  dart.targetMm = dartboard::polarPoint(0.0, 135.0);
  const cv::Mat before = view.grey(LightState());
  const cv::Mat after = view.grey(lamp(0.3, 0.0), {dart});
  const cv::Mat difference =
      light_matching::matchedDifference(before, after, light_matching::LightParams());
  cv::Mat changed;
  cv::medianBlur(difference, changed, 5);
  cv::threshold(changed, changed, 20, 255, cv::THRESH_BINARY);
  std::vector<cv::Point> pixels;
  cv::findNonZero(changed, pixels);
  ASSERT_GT(pixels.size(), 100u);
  const cv::Rect box = cv::boundingRect(pixels);
  const cv::Point2d tip = camera_rig::projectBoardPoint(view.renderer.camera(), dart.targetMm);
  // Only the dart: its outline, not the lit side of the board, bounds the changed pixels.
  EXPECT_LT(box.width, kWidth / 6);
  EXPECT_LT(box.height, kHeight / 3);
  EXPECT_LT(cv::norm(cv::Point2d(box.x + box.width / 2.0, box.y + box.height / 2.0) - tip), 60.0);
}

// Pixels the sensor clipped carry no light level: the fit leaves them out, and a clipped level
// only tells that the truth was at least as bright.
TEST(LightMatching_Views, ClippedPixelsCountOnlyWhenTheCurrentIsDarker) {
  cv::Mat reference(480, 640, CV_8UC1, cv::Scalar(100));
  reference(cv::Rect(0, 0, 160, 480)).setTo(255);
  cv::Mat current;
  reference.convertTo(current, CV_8U, 0.8);
  current(cv::Rect(0, 0, 160, 480)).setTo(240);    // the clipped strip was brighter than 255 shows
  current(cv::Rect(480, 160, 20, 20)).setTo(200);  // a bright object on the unclipped board
  current(cv::Rect(320, 160, 20, 20)).setTo(255);  // clipped now: brighter by how much is unknown
  current(cv::Rect(40, 160, 20, 20)).setTo(30);    // a dark object on the clipped strip
  const cv::Mat difference =
      light_matching::matchedDifference(reference, current, light_matching::LightParams());
  EXPECT_EQ(difference.at<uchar>(400, 80), 0);     // clipped, current brighter than 0.8 * 255
  EXPECT_LE(difference.at<uchar>(400, 320), 1);    // matched light
  EXPECT_EQ(difference.at<uchar>(170, 490), 120);  // 200 against 80
  EXPECT_EQ(difference.at<uchar>(170, 330), 0);    // clipped, brighter than 80
  EXPECT_EQ(difference.at<uchar>(170, 50), 174);   // 30 against 204
}

// Nothing to fit (a black reference, or every pixel clipped): the pictures are compared as they are.
TEST(LightMatching_Views, UnfittableLightComparesThePicturesAsTheyAre) {
  const cv::Mat black(100, 100, CV_8UC1, cv::Scalar(0));
  cv::Mat halfLit = black.clone();
  halfLit(cv::Rect(0, 0, 50, 100)).setTo(200);
  const light_matching::LightParams params;
  EXPECT_EQ(cv::countNonZero(light_matching::matchedDifference(black, halfLit, params)), 5000);
  EXPECT_FALSE(
      light_matching::fitLight(cv::Mat(100, 100, CV_8UC1, cv::Scalar(255)), halfLit, params)
          .fitted);
}

// The fit as the model states it, written plainly: samples of cv::resize's area means, the
// whole normal matrix summed sample by sample, solved by Cholesky (SVD when loose), and every
// round refitted without the samples the previous fit missed by more than the tolerance.
cv::Mat gainsByTheModel(const cv::Mat& reference, const cv::Mat& current,
                        const light_matching::LightParams& params) {
  const int columns = params.gridColumns;
  const int rows = params.gridRows;
  const int n = (rows + 1) * (columns + 1);
  const cv::Size small(reference.cols / params.sampleStep, reference.rows / params.sampleStep);
  cv::Mat ref;
  cv::Mat cur;
  cv::resize(reference, ref, small, 0, 0, cv::INTER_AREA);
  cv::resize(current, cur, small, 0, 0, cv::INTER_AREA);
  const auto span = [](double at, int length, int cells, int& node) {
    const double x = at * cells / (length - 1);
    node = std::min(cells - 1, std::max(0, static_cast<int>(std::floor(x))));
    return std::min(1.0, std::max(0.0, x - node));
  };
  struct Sample {
    int nodes[4];
    double terms[4];
    double target;
  };
  std::vector<Sample> samples;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      const double r = ref.at<uchar>(y, x);
      const double c = cur.at<uchar>(y, x);
      if (r >= params.saturatedLevel || c >= params.saturatedLevel) continue;
      int row = 0;
      int col = 0;
      const double scaleY = static_cast<double>(reference.rows) / small.height;
      const double scaleX = static_cast<double>(reference.cols) / small.width;
      const double wy = span((y + 0.5) * scaleY - 0.5, reference.rows, rows, row);
      const double wx = span((x + 0.5) * scaleX - 0.5, reference.cols, columns, col);
      Sample s;
      for (int a = 0; a < 4; ++a) {
        s.nodes[a] = (row + a / 2) * (columns + 1) + col + a % 2;
        s.terms[a] = r * (a / 2 ? wy : 1.0 - wy) * (a % 2 ? wx : 1.0 - wx);
      }
      s.target = c;
      samples.push_back(s);
    }
  }
  std::vector<bool> inlier(samples.size(), true);
  cv::Mat solution;
  for (int round = 0; round < params.fitRounds; ++round) {
    cv::Mat normal = cv::Mat::zeros(n, n, CV_64F);
    cv::Mat right = cv::Mat::zeros(n, 1, CV_64F);
    for (size_t i = 0; i < samples.size(); ++i) {
      if (!inlier[i]) continue;
      const Sample& s = samples[i];
      for (int a = 0; a < 4; ++a) {
        right.at<double>(s.nodes[a]) += s.terms[a] * s.target;
        for (int b = 0; b < 4; ++b)
          normal.at<double>(s.nodes[a], s.nodes[b]) += s.terms[a] * s.terms[b];
      }
    }
    const double weight = params.smoothness * cv::trace(normal)[0] / n;
    const auto bend = [&](int before, int middle, int after) {
      const int nodes[3] = {before, middle, after};
      const double factors[3] = {1.0, -2.0, 1.0};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          normal.at<double>(nodes[a], nodes[b]) += weight * factors[a] * factors[b];
    };
    for (int row = 0; row <= rows; ++row)
      for (int col = 1; col < columns; ++col)
        bend(row * (columns + 1) + col - 1, row * (columns + 1) + col,
             row * (columns + 1) + col + 1);
    for (int col = 0; col <= columns; ++col)
      for (int row = 1; row < rows; ++row)
        bend((row - 1) * (columns + 1) + col, row * (columns + 1) + col,
             (row + 1) * (columns + 1) + col);
    if (!cv::solve(normal, right, solution, cv::DECOMP_CHOLESKY))
      cv::solve(normal, right, solution, cv::DECOMP_SVD);
    std::vector<double> misses(samples.size());
    std::vector<double> kept;
    for (size_t i = 0; i < samples.size(); ++i) {
      double predicted = 0.0;
      for (int a = 0; a < 4; ++a)
        predicted += samples[i].terms[a] * solution.at<double>(samples[i].nodes[a]);
      misses[i] = std::abs(samples[i].target - predicted);
      if (inlier[i]) kept.push_back(misses[i]);
    }
    std::nth_element(kept.begin(), kept.begin() + kept.size() / 2, kept.end());
    const double tolerance =
        std::max(params.minOutlierLevels, params.outlierMads * 1.4826 * kept[kept.size() / 2]);
    for (size_t i = 0; i < samples.size(); ++i) inlier[i] = misses[i] <= tolerance;
  }
  return solution;
}

// The fit takes area means blockwise where the picture divides into whole blocks, sums half the
// normal matrix and stops once a round keeps every sample's mark; its gains must be the model's to
// the bit, on sizes that divide into blocks and sizes that do not, with a dart and clipped pixels.
TEST(LightMatching_Views, FitIsTheModelsToTheBit) {
  for (const cv::Size size : {cv::Size(640, 360), cv::Size(1280, 720), cv::Size(333, 101)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cv::Mat reference(size, CV_8UC1);
    cv::randu(reference, 0, 256);
    cv::GaussianBlur(reference, reference, cv::Size(9, 9), 3.0);
    reference(cv::Rect(0, 0, size.width / 6, size.height / 2)).setTo(252);
    cv::Mat lamp(size, CV_32FC1);
    for (int y = 0; y < size.height; ++y) lamp.row(y).setTo(0.8 + 0.5 * y / size.height);
    cv::Mat lit;
    reference.convertTo(lit, CV_32F);
    cv::Mat current;
    cv::Mat(lit.mul(lamp)).convertTo(current, CV_8U);
    cv::line(current, {size.width / 3, size.height / 2}, {size.width / 2, size.height / 3},
             cv::Scalar(10), std::max(3, size.height / 40));
    const light_matching::LightParams params;
    const light_matching::LightField field = light_matching::fitLight(reference, current, params);
    ASSERT_TRUE(field.fitted);
    const cv::Mat model = gainsByTheModel(reference, current, params);
    EXPECT_EQ(cv::countNonZero(field.nodeGains != model), 0);
  }
}

// The difference as the model states it, one pixel at a time: the node gains interpolated down
// the rows, then across, the reference relit and clipped like a sensor.
cv::Mat differenceByTheModel(const cv::Mat& reference, const cv::Mat& current,
                             const light_matching::LightParams& params) {
  const cv::Mat gains = light_matching::fitLight(reference, current, params).nodeGains;
  const auto span = [](int pixel, int length, int cells, int& node) {
    const double at = static_cast<double>(pixel) * cells / (length - 1);
    node = std::min(cells - 1, std::max(0, static_cast<int>(std::floor(at))));
    return std::min(1.0, std::max(0.0, at - node));
  };
  const int across = params.gridColumns + 1;
  cv::Mat difference(current.size(), CV_8UC1);
  for (int y = 0; y < current.rows; ++y) {
    int row = 0;
    const double wy = span(y, current.rows, params.gridRows, row);
    for (int x = 0; x < current.cols; ++x) {
      int col = 0;
      const double wx = span(x, current.cols, params.gridColumns, col);
      const auto down = [&](int c) {
        return (1.0 - wy) * gains.at<double>(row * across + c) +
               wy * gains.at<double>((row + 1) * across + c);
      };
      const double gain = (1.0 - wx) * down(col) + wx * down(col + 1);
      const uchar ref = reference.at<uchar>(y, x);
      const uchar cur = current.at<uchar>(y, x);
      const int delta = cur - cv::saturate_cast<uchar>(gain * ref);
      const bool clipped = ref >= params.saturatedLevel || cur >= params.saturatedLevel;
      difference.at<uchar>(y, x) = static_cast<uchar>(delta < 0 ? -delta : (clipped ? 0 : delta));
    }
  }
  return difference;
}

// The difference is computed sixteen pixels at a time; it must be the model's to the bit, on
// widths with a remainder, across clipped, darkened and brightened pixels and a lamp's gradient.
TEST(LightMatching_Views, DifferenceIsTheModelsToTheBit) {
  for (const cv::Size size : {cv::Size(333, 101), cv::Size(640, 360), cv::Size(101, 67)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cv::Mat reference(size, CV_8UC1);
    cv::randu(reference, 0, 256);
    cv::GaussianBlur(reference, reference, cv::Size(5, 5), 2.0);
    reference(cv::Rect(0, 0, size.width / 5, size.height)).setTo(255);
    cv::Mat lamp(size, CV_32FC1);
    for (int x = 0; x < size.width; ++x) lamp.col(x).setTo(0.7 + 0.6 * x / size.width);
    cv::Mat lit;
    reference.convertTo(lit, CV_32F);
    cv::Mat current;
    cv::Mat(lit.mul(lamp)).convertTo(current, CV_8U);
    cv::circle(current, {size.width / 2, size.height / 2}, size.height / 6, cv::Scalar(15),
               cv::FILLED);
    cv::circle(current, {size.width / 3, size.height / 3}, size.height / 8, cv::Scalar(250),
               cv::FILLED);
    const light_matching::LightParams params;
    ASSERT_TRUE(light_matching::fitLight(reference, current, params).fitted);
    const cv::Mat difference = light_matching::matchedDifference(reference, current, params);
    EXPECT_EQ(cv::countNonZero(difference != differenceByTheModel(reference, current, params)), 0);
  }
}

}  // namespace
