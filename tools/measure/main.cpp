// Measures the runtime stages on simulated three-camera throws: per camera preset, rounds of
// three darts and a takeout, judged and scored with calibration from the simulator's truth or
// from the real calibration stages. Prints percent of darts scored right, tip error on the board
// in mm and the stage that lost each wrong dart.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "detector/geometry_calibration.h"
#include "runtime/dart_processing.h"
#include "runtime/score_processing.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/ground_truth.h"
#include "sim/scene_writer.h"

namespace {

struct Options {
  std::vector<std::string> presets = camera_rig::presetNames();
  int rounds = 3;                // rounds of three darts per preset
  unsigned seed = 1;             // seed of the darts and the sensor noise
  bool realCalibration = false;  // calibrate the rendered empty boards instead of using the truth
  bool verbose = false;          // one line per wrong dart or far tip
  std::string dumpDir;           // when set, pictures of views whose tip is more than 10 mm off
  // Dart numbers start at 1, so the default 0 matches no dart and leaves debug mode off.
  int debugDart = 0;             // judge this dart (counted from 1 per preset) in debug mode
  int width = 1280;
  int height = 720;
};

// What happened to one dart.
struct DartOutcome {
  bool right = false;
  // Stays empty for a right dart; a wrong dart gets exactly one stage, the first that fails in the
  // order presence, tip, calibration, vote.
  std::string lostAt;              // "presence", "tip", "calibration", "vote" or empty
  // Views without a tip add no entry, so an index here is not a camera index: with tips from
  // cameras 0 and 2, entry 1 belongs to camera 2.
  std::vector<double> tipErrorMm;  // per camera with a tip
  std::vector<double> tipErrorPx;
  int viewsWithoutTip = 0;
};

// Running sums for one preset or for all of them. As each wrong dart names one stage, presence,
// tip, calibration and vote add up to darts minus right.
struct Tally {
  int darts = 0;
  int right = 0;
  int presence = 0, tip = 0, calibration = 0, vote = 0;
  int viewsWithoutTip = 0;
  std::vector<double> errorsMm, errorsPx;
  void add(const DartOutcome& o) {
    ++darts;
    if (o.right) ++right;
    if (o.lostAt == "presence") ++presence;
    if (o.lostAt == "tip") ++tip;
    if (o.lostAt == "calibration") ++calibration;
    if (o.lostAt == "vote") ++vote;
    viewsWithoutTip += o.viewsWithoutTip;
    errorsMm.insert(errorsMm.end(), o.tipErrorMm.begin(), o.tipErrorMm.end());
    errorsPx.insert(errorsPx.end(), o.tipErrorPx.begin(), o.tipErrorPx.end());
  }
  // Appends the single errors rather than combining medians, so quantiles of a merged tally are
  // taken over all its tips.
  void merge(const Tally& t) {
    darts += t.darts;
    right += t.right;
    presence += t.presence;
    tip += t.tip;
    calibration += t.calibration;
    vote += t.vote;
    viewsWithoutTip += t.viewsWithoutTip;
    errorsMm.insert(errorsMm.end(), t.errorsMm.begin(), t.errorsMm.end());
    errorsPx.insert(errorsPx.end(), t.errorsPx.begin(), t.errorsPx.end());
  }
};

// Nearest-rank quantile, sorting its own copy so the tally keeps its order. Ten values with q =
// 0.9 give 0.9 * 9 + 0.5 = 8.6, cut to index 8, the ninth smallest. An empty list gives -1, which
// no real error can be, and must return before size() - 1 wraps around.
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return -1.0;
  std::sort(values.begin(), values.end());
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(q * (values.size() - 1) + 0.5));
  return values[index];
}

// The homography takes board mm to pixels, so its inverse takes a pixel back to the board plane.
// The result is homogeneous and means millimetres only after division by its third component.
cv::Point2d pixelToBoardMm(const camera_rig::CameraModel& camera, cv::Point2f pixel) {
  const cv::Vec3d board = camera.homography.inv() * cv::Vec3d(pixel.x, pixel.y, 1.0);
  return {board[0] / board[2], board[1] / board[2]};
}

// One preset's three simulated cameras and the darts thrown at them. The vectors built in the
// constructor are indexed by camera, and run() is meant to be called once, because thrown_ is not
// set back.
class PresetRun {
 public:
  PresetRun(const std::string& preset, const Options& options)
      : preset_(preset), options_(options) {
    board_renderer::RenderOptions render;
    render.seed = options.seed;
    for (int k = 0; k < 3; ++k) {
      // The board turn is 0 here, and throwDart() scores the target with turn 0 as well; changing
      // one without the other would make the expected scores wrong.
      cameras_.push_back(camera_rig::makeCamera(preset, k, options.width, options.height, 0.0));
      renderers_.emplace_back(cameras_.back(), render);
      truth_.push_back(ground_truth::perfectCalibration(cameras_.back(), k));
      backgrounds_.push_back(renderers_.back().render());
    }
    // Both calibrations are kept: used_ produces the score under test, while truth_ lets
    // throwDart() tell a bad tip from a bad calibration.
    used_ = options.realCalibration ? geometry_calibration::calibrateMultipleCameras(
                                          backgrounds_, false, options.width, options.height)
                                    : truth_;
  }

  Tally run() {
    Tally tally;
    // The stage's state lives outside this object, so it is reset before the first dart to keep
    // one preset from affecting the next.
    dart_processing::resetState();
    const auto darts = scene_writer::chooseDarts(3 * options_.rounds, options_.seed, 0.0);
    for (int round = 0; round < options_.rounds; ++round) {
      std::vector<dart_model::Dart> onBoard;
      for (int n = 0; n < 3; ++n) {
        // Darts stay on the board through a round, so the second and third are judged with the
        // earlier ones in view. Round 2, dart 1 takes darts[7].
        onBoard.push_back(darts[3 * round + n]);
        const DartOutcome outcome = throwDart(onBoard);
        tally.add(outcome);
        if (options_.verbose && !outcome.right) {
          std::printf("  %s round %d dart %d lost at %s\n", preset_.c_str(), round, n,
                      outcome.lostAt.c_str());
        }
      }
      dart_processing::DartStateResult state;
      std::vector<cv::Mat> frames;
      // The takeout: an empty board goes through the same stage so that the next round starts from
      // it. Its score is dropped and it does not count as a dart.
      judge({}, state, frames);
    }
    return tally;
  }

 private:
  // Crop around the real tip (green) with the found tip (red), for looking at bad views.
  void dumpView(const cv::Mat& frame, cv::Point2d truth, cv::Point2f found, size_t k) const {
    // A cv::Mat copy shares its pixels, so the circles are drawn on a clone to leave the judged
    // frame unmarked.
    cv::Mat view = frame.clone();
    cv::circle(view, truth, 3, cv::Scalar(0, 255, 0), 1);
    cv::circle(view, found, 3, cv::Scalar(0, 0, 255), 1);
    const cv::Rect around =
        cv::boundingRect(std::vector<cv::Point>{cv::Point(cvRound(truth.x), cvRound(truth.y)),
                                                cv::Point(cvRound(found.x), cvRound(found.y))});
    // Adds 100 px on each side, then clips to the picture. Tips at (640,360) and (660,370) span
    // 21x11 px, so the crop starts at (540,260) and measures 221x211.
    const cv::Rect crop = (around + cv::Point(-100, -100) + cv::Size(200, 200)) &
                          cv::Rect(0, 0, view.cols, view.rows);
    const std::string path = options_.dumpDir + "/" + preset_ + "_dart" + std::to_string(thrown_) +
                             "_cam" + std::to_string(k) + ".png";
    cv::imwrite(path, view(crop));
  }

  // Renders one frame per camera, feeds the presence stage and scores its last state with used_.
  // Frames are appended, so the caller passes an empty vector; it gets them back for dumping.
  score_processing::ScoreResult judge(const std::vector<dart_model::Dart>& darts,
                                      dart_processing::DartStateResult& state,
                                      std::vector<cv::Mat>& frames) {
    for (const auto& renderer : renderers_) frames.push_back(renderer.render(darts));
    // The same frames are given six times, as if the scene held still, with the flag set on the
    // first pass alone. Each pass overwrites state, so scoring sees the sixth.
    for (int i = 0; i < 6; ++i) {
      // thrown_ goes up only after judging, so this dart's number is thrown_ + 1. The takeout is
      // excluded because it would otherwise match the next dart: after three darts it too would
      // compute 4.
      const bool debug = !darts.empty() && thrown_ + 1 == options_.debugDart;
      state = dart_processing::processDartState(frames, backgrounds_, i == 0, debug, params_);
    }
    return score_processing::processScore(backgrounds_, state, used_, false);
  }

  // Judges the board with the newest dart, the last in the list, then compares each camera's tip
  // with that dart's known target to find where a wrong score arose.
  DartOutcome throwDart(const std::vector<dart_model::Dart>& onBoard) {
    const dart_model::Dart& dart = onBoard.back();
    const std::string expected = dartboard::scoreText(dart.targetMm, 0.0);
    dart_processing::DartStateResult state;
    std::vector<cv::Mat> frames;
    const auto score = judge(onBoard, state, frames);
    // Counted before the views are examined, so dumped pictures carry the same 1-based number that
    // --debug-dart takes.
    ++thrown_;
    DartOutcome outcome;
    outcome.right = score.valid && score.score == expected;
    int tipRight = 0;
    int calibrationRight = 0;
    std::string detail;
    for (size_t k = 0; k < state.cameras.size(); ++k) {
      const auto& camera = state.cameras[k];
      std::string truthScore = "-";
      std::string usedScore = "-";
      if (camera.tipFound) {
        const cv::Point2d board = pixelToBoardMm(cameras_[k], camera.tip);
        outcome.tipErrorMm.push_back(cv::norm(board - dart.targetMm));
        const cv::Point2d truthPixel = camera_rig::projectBoardPoint(cameras_[k], dart.targetMm);
        outcome.tipErrorPx.push_back(cv::norm(cv::Point2d(camera.tip) - truthPixel));
        // The same tip is scored with both calibrations: a wrong truthScore blames the tip, while
        // a right truthScore with a wrong usedScore blames the calibration.
        truthScore = score_processing::getScoreAtPoint(camera.tip, truth_[k]);
        // The real calibration may give fewer records than there are cameras; such a view counts
        // as not right instead of reading past the end.
        usedScore =
            k < used_.size() ? score_processing::getScoreAtPoint(camera.tip, used_[k]) : "-";
        if (truthScore == expected) ++tipRight;
        // Also requires the true calibration to agree, so a wrong tip that lands on the right
        // score by a calibration error is not counted, and calibrationRight never exceeds
        // tipRight.
        if (truthScore == expected && usedScore == expected) ++calibrationRight;
        if (!options_.dumpDir.empty() && outcome.tipErrorMm.back() > 10.0) {
          dumpView(frames[k], truthPixel, camera.tip, k);
        }
        detail += " cam" + std::to_string(k) + "=" + usedScore + "(" + truthScore + "," +
                  std::to_string(static_cast<int>(outcome.tipErrorMm.back() + 0.5)) + "mm)";
      } else {
        ++outcome.viewsWithoutTip;
        detail += " cam" + std::to_string(k) + "=no-tip(" +
                  dart_processing::getDartBoardStateName(camera.state) + ")";
      }
    }
    if (!outcome.right) {
      // The order matters, since later tests assume the earlier stages worked. No valid score or
      // an unchanged state means the dart went unnoticed. After that, two of the three views must
      // be right: tipRight 2 with calibrationRight 1 is "calibration", while 2 and 2 with a wrong
      // score leaves "vote".
      if (!score.valid || state.state == state.previousState) {
        outcome.lostAt = "presence";
      } else if (tipRight < 2) {
        outcome.lostAt = "tip";
      } else if (calibrationRight < 2) {
        outcome.lostAt = "calibration";
      } else {
        outcome.lostAt = "vote";
      }
    }
    // Tips over 10 mm off are reported even when the dart scored right, as the other views can
    // hide one bad tip.
    const bool farTip = std::any_of(outcome.tipErrorMm.begin(), outcome.tipErrorMm.end(),
                                    [](double e) { return e > 10.0; });
    if (options_.verbose && (!outcome.right || farTip)) {
      std::printf("  truth %s got %s:%s (lean %.0f towards %.0f)\n", expected.c_str(),
                  score.valid ? score.score.c_str() : "(none)", detail.c_str(), dart.leanDeg,
                  dart.leanDirectionDeg);
    }
    return outcome;
  }

  std::string preset_;
  Options options_;
  std::vector<camera_rig::CameraModel> cameras_;
  std::vector<board_renderer::BoardRenderer> renderers_;
  std::vector<DartboardCalibration> truth_;
  std::vector<DartboardCalibration> used_;
  std::vector<cv::Mat> backgrounds_;
  dart_processing::DartParams params_;
  int thrown_ = 0;
};

// The column widths must match the header printed in main(). Without any tip the error columns
// show -1.0.
void printRow(const std::string& name, const Tally& t) {
  const double pcs = t.darts ? 100.0 * t.right / t.darts : 0.0;
  std::printf("%-9s %5d %5d %6.1f %8.1f %8.1f %8.1f %8.1f %7d %4d %4d %4d %4d\n", name.c_str(),
              t.darts, t.right, pcs, quantile(t.errorsMm, 0.5), quantile(t.errorsMm, 0.9),
              quantile(t.errorsPx, 0.5), quantile(t.errorsPx, 0.9), t.viewsWithoutTip, t.presence,
              t.tip, t.calibration, t.vote);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument and advances the loop's own i, so the value is not then read as
    // an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--preset") {
      options.presets = {value()};
      if (!camera_rig::isPreset(options.presets[0])) throw std::invalid_argument("unknown preset");
    } else if (arg == "--rounds") {
      options.rounds = std::stoi(value());
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned>(std::stoul(value()));
    } else if (arg == "--real-calibration") {
      options.realCalibration = true;
    } else if (arg == "--debug-dart") {
      options.debugDart = std::stoi(value());
    } else if (arg == "--dump") {
      options.dumpDir = value();
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (options.rounds < 1) throw std::invalid_argument("--rounds must be at least 1");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  logging::enableFileLogging = false;
  logging::setLogLevel(logging::ERROR);
  try {
    // Parsing happens inside the try, so a bad option or a number std::stoi rejects ends with the
    // usage text and exit code 2.
    const Options options = parse(argc, argv);
    std::printf("calibration: %s, rounds per preset: %d, seed: %u\n",
                options.realCalibration ? "real" : "truth", options.rounds, options.seed);
    std::printf("%-9s %5s %5s %6s %8s %8s %8s %8s %7s %4s %4s %4s %4s\n", "preset", "darts",
                "right", "PCS%", "med_mm", "p90_mm", "med_px", "p90_px", "no_tip", "pres", "tip",
                "cal", "vote");
    Tally total;
    for (const std::string& preset : options.presets) {
      PresetRun run(preset, options);
      const Tally tally = run.run();
      printRow(preset, tally);
      // Shows each finished preset at once, even when output goes to a pipe or file, since a run
      // can take long.
      std::fflush(stdout);
      total.merge(tally);
    }
    printRow("all", total);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "veltrax-measure: " << error.what() << "\n";
    std::cerr << "usage: veltrax-measure [--preset NAME] [--rounds N] [--seed S] "
                 "[--real-calibration] [--verbose] [--dump DIR] [--debug-dart N]\n";
    return 2;
  }
}
