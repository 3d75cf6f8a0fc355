// Rendering and calibrating the benchmark scenes once per frame size.
#include "bench_scene.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

#include "detector/geometry_calibration.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"

namespace bench_scene {
namespace {

// The camera benchmarks count to 3 on their own, so a change here needs the same change there.
const int kCameras = 3;
// Frames are numbered 00 to 29, which fits the two digits of the returned pattern.
const int kSequenceFrames = 30;

dart_model::Dart trebleTwenty() {
  dart_model::Dart dart;
  // A radius of 103 mm is the middle of the treble ring, which runs from 99 to 107 mm.
  dart.targetMm = dartboard::polarPoint(0.0, 103.0);
  return dart;
}

std::unique_ptr<Scene> render(int width, int height) {
  auto made = std::make_unique<Scene>();
  made->width = width;
  made->height = height;
  for (int k = 0; k < kCameras; ++k) {
    const auto camera = camera_rig::makeCamera("standard", k, width, height, 0.0);
    const board_renderer::BoardRenderer renderer(camera, board_renderer::RenderOptions{});
    made->emptyFrames.push_back(renderer.render());
    made->dartFrames.push_back(renderer.render({trebleTwenty()}));
    // Reads the still pushed above, so it must come after that push. One push per vector and pass
    // keeps index k the same camera in all three.
    made->calibrations.push_back(
        geometry_calibration::calibrateSingleCamera(made->emptyFrames.back(), k, false));
  }
  return made;
}

}  // namespace

const Scene& scene(int width, int height) {
  static std::map<std::pair<int, int>, std::unique_ptr<Scene>> scenes;
  // A new size inserts a null pointer, which the next line fills. If rendering throws, the slot
  // stays null and the next call tries again.
  auto& slot = scenes[{width, height}];
  if (!slot) slot = render(width, height);
  return *slot;
}

std::vector<std::string> writeStillSequences(const Scene& scene) {
  std::vector<std::string> patterns;
  for (size_t k = 0; k < scene.emptyFrames.size(); ++k) {
    const std::string stem = "still_" + std::to_string(scene.width) + "_cam" + std::to_string(k);
    const std::string first = stem + "_00.png";
    cv::imwrite(first, scene.emptyFrames[k]);
    // The same picture over and over: links instead of thirty encodings.
    for (int i = 1; i < kSequenceFrames; ++i) {
      const std::string name = stem + "_" + (i < 10 ? "0" : "") + std::to_string(i) + ".png";
      // symlink fails on an existing name, and this runs repeatedly in one directory. Without the
      // unlink, a second call would fall through to encoding every frame.
      unlink(name.c_str());
      if (symlink(first.c_str(), name.c_str()) != 0) cv::imwrite(name, scene.emptyFrames[k]);
    }
    patterns.push_back(stem + "_%02d.png");
  }
  return patterns;
}

}  // namespace bench_scene
