// veltrax-inspect: calibrates pictures exactly as the runtime does, scores picture points against
// that calibration and reads the calibration cache, printing JSON a person or a script can check.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/logging.h"
#include "detector/calibration_cache.h"
#include "detector/calibration_hints.h"
#include "detector/calibration_json.h"
#include "detector/geometry_calibration.h"
#include "detector/orientation_override.h"
#include "detector/orientation_report.h"
#include "runtime/dart_finding.h"
#include "runtime/number_text.h"
#include "runtime/score_processing.h"
#include "visualization/calibration_overlay.h"

namespace {

// Runs one of four commands that calibrate pictures, score points, find darts or dump a cache
// file. main first splits the streams: results go to a private stream on the real standard output,
// while whatever is written to std::cout lands on standard error. It then parses the arguments,
// sets up logging and lets run pick the command. The picture commands share readPicture and
// calibrate; darts also registers a second picture to the first and maps its findings back.
// Problems travel as exceptions, and their type decides the exit status.
constexpr int kExitFailure = 1;  // the work could not be done (unreadable picture, damaged cache)
constexpr int kExitUsage = 2;    // the command line is wrong

const char* const kDefaultCachePath = "cache/geometry_calibration.dat";

// Thrown for anything wrong with the command line. main catches it ahead of std::exception, from
// which it also derives, so it gets the help reminder and exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown when the command line is fine but the work cannot be done. main has no handler of its own
// for it: it is caught as std::exception, together with errors thrown by libraries, and gives exit
// status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Arguments {
  std::string command;
  std::vector<std::string> operands;   // pictures, points or the cache file, in order
  bool debug = false;                  // stage debug pictures and DEBUG log lines
  bool pretty = false;                 // indented JSON instead of one object per line
  std::string overlay;                 // calibrate, darts: where the overlay picture goes
  std::vector<std::string> segment20;  // "--seg20 CAM:X,Y" values, as given
};

void printHelp(std::ostream& out) {
  out << "Usage:\n"
         "  veltrax-inspect calibrate IMAGE... [--overlay OUT.png] [--debug] [--pretty]\n"
         "      Calibrates each picture as camera 0, 1, 2, ... the way veltrax does at start-up\n"
         "      and prints one JSON object per picture (every field of the calibration record\n"
         "      and a \"hints\" list). --overlay writes the calibration overlay: OUT.png for one\n"
         "      picture, OUT_0.png, OUT_1.png, ... (one per camera) for several.\n"
         "  veltrax-inspect score IMAGE X,Y [X,Y ...] [--debug]\n"
         "      Calibrates IMAGE and prints \"X,Y SCORE\" for each pixel point.\n"
         "  veltrax-inspect darts EMPTY IMAGE [--overlay OUT.png] [--debug]\n"
         "      Calibrates EMPTY (the board without darts), registers IMAGE to it, finds every\n"
         "      dart on IMAGE that is not on EMPTY and prints \"X,Y SCORE\" per dart: its tip in\n"
         "      IMAGE's pixels and its score (\"-1,-1 MISS\" when the tip is hidden, as the\n"
         "      runtime scores it). --overlay draws the darts, axes, tips and scores on IMAGE.\n"
         "      Standard error tells why a dart it saw was not scored: its tip hidden, its tip\n"
         "      outside the doubles ring, or a change too small for a dart.\n"
         "  veltrax-inspect cache [FILE] [--pretty]\n"
         "      Prints the records of a calibration cache file as JSON\n"
         "      (default cache/geometry_calibration.dat).\n"
         "Options:\n"
         "  --seg20 CAM:X,Y  (calibrate, score, darts; repeatable) a pixel inside segment 20 of\n"
         "             picture CAM (counting from 0), as veltrax --seg20 takes it; the JSON field\n"
         "             \"orientationDecision\" tells what decided segment 20 for each picture\n"
         "  --debug    write the calibration stages' debug pictures under debug_frames/ and\n"
         "             show DEBUG log lines\n"
         "  --pretty   indent the JSON (default: one object per line)\n"
         "  --help     show this text\n"
         "Results go to standard output; log lines and hints go to standard error.\n"
         "Exit status: 0 done, 1 unreadable picture, damaged cache or unwritable overlay,\n"
         "2 wrong command line.\n";
}

// Options may stand anywhere. The first word that is not an option becomes the command and later
// ones its operands, in order. The command's name and its number of operands are not checked here
// but in run and the run... functions.
Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--debug") {
      parsed.debug = true;
    } else if (arg == "--pretty") {
      parsed.pretty = true;
    } else if (arg == "--seg20") {
      if (i + 1 >= args.size()) throw UsageError("--seg20 needs CAM:X,Y");
      // Takes the next argument as it is and steps over it. Repeated --seg20 values add up,
      // whereas a repeated --overlay replaces the earlier one.
      parsed.segment20.push_back(args[++i]);
    } else if (arg == "--overlay") {
      if (i + 1 >= args.size()) throw UsageError("--overlay needs a file name");
      parsed.overlay = args[++i];
    } else if (arg.rfind("--", 0) == 0) {
      throw UsageError("unknown option " + arg);
    } else if (parsed.command.empty()) {
      parsed.command = arg;
    } else {
      parsed.operands.push_back(arg);
    }
  }
  if (parsed.command.empty())
    throw UsageError("missing command (calibrate, score, darts or cache)");
  // Checked after the loop because an option may come before the command it belongs to.
  if (!parsed.overlay.empty() && parsed.command != "calibrate" && parsed.command != "darts")
    throw UsageError("--overlay belongs to the calibrate and darts commands");
  if (!parsed.segment20.empty() && parsed.command == "cache")
    throw UsageError("--seg20 belongs to the calibrate, score and darts commands");
  return parsed;
}

// Reads one number of a point; the whole text must be a finite number.
float parseCoordinate(const std::string& text, const std::string& point) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Three ways to fail: empty text, where strtod stops at the start, which is also the end, so the
  // second test alone would pass it; trailing text, as in "12px"; and "inf" or "nan", which strtod
  // accepts as numbers.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
    throw UsageError("bad point \"" + point + "\": expected X,Y in pixels, e.g. 640,360");
  return static_cast<float>(value);
}

cv::Point2f parsePoint(const std::string& text) {
  // Splits at the first comma only. "1,2,3" leaves "2,3" as the second number, which
  // parseCoordinate refuses because of the trailing text.
  const size_t comma = text.find(',');
  if (comma == std::string::npos)
    throw UsageError("bad point \"" + text + "\": expected X,Y in pixels, e.g. 640,360");
  return {parseCoordinate(text.substr(0, comma), text),
          parseCoordinate(text.substr(comma + 1), text)};
}

cv::Mat readPicture(const std::string& path) {
  // imread reports an unreadable file by returning an empty picture, not by throwing, hence the
  // test below. IMREAD_COLOR gives three channels even for a grey file, which the BGR conversion
  // in runDarts relies on.
  cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  if (picture.empty()) throw Failure("cannot read picture " + path);
  return picture;
}

// Several overlays get the camera index before the extension: out.png -> out_0.png, out_1.png.
std::string overlayPath(const std::string& out, size_t index, size_t count) {
  if (count == 1) return out;
  const size_t slash = out.find_last_of('/');
  const size_t dot = out.find_last_of('.');
  // A dot counts as the start of an extension only after the last slash. For index 0,
  // "shots.d/out" becomes "shots.d/out_0"; without the slash test it would be cut inside the
  // directory name.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string suffix = "_" + std::to_string(index);
  return hasExtension ? out.substr(0, dot) + suffix + out.substr(dot) : out + suffix;
}

// imwrite can fail by throwing, for instance on an extension it has no encoder for, or by
// returning false. Both become a Failure that names the path.
void writePicture(const std::string& path, const cv::Mat& overlay) {
  bool written = false;
  try {
    written = cv::imwrite(path, overlay);
  } catch (const cv::Exception& error) {
    throw Failure("cannot write overlay " + path + ": " + error.msg);
  }
  if (!written) throw Failure("cannot write overlay " + path);
}

void writeOverlay(const std::string& path, const cv::Mat& frame,
                  const DartboardCalibration& calibration) {
  writePicture(path, dartboard_visualization::drawCalibrationOverlay(frame, calibration, true));
}

void printJson(std::ostream& out, const nlohmann::ordered_json& value, bool pretty) {
  // An indent of -1 makes dump write the whole object on one line, which keeps the output at one
  // record per line for scripts.
  out << value.dump(pretty ? 2 : -1) << std::endl;
}

void reportHints(const std::string& subject, const std::vector<std::string>& hints) {
  for (const std::string& hint : hints)
    std::cerr << "veltrax-inspect: " << subject << ": " << hint << "\n";
}

// The record as JSON, led by what it came from and followed by its hints.
nlohmann::ordered_json describe(const std::string& sourceKey, const nlohmann::ordered_json& source,
                                const DartboardCalibration& calibration,
                                const std::vector<std::string>& hints,
                                const orientation_decision::Decision* decision = nullptr) {
  // The source goes in first because ordered_json keeps insertion order, so every object opens
  // with the picture or record it describes. The decision is optional: runCache has none to pass,
  // and its objects then lack that key.
  nlohmann::ordered_json entry = {{sourceKey, source}};
  entry.update(calibration_json::toJson(calibration));
  if (decision) entry["orientationDecision"] = orientation_report::toJson(*decision);
  entry["hints"] = hints;
  return entry;
}

// Two parallel lists: entry i of both belongs to picture i, and runCalibrate indexes them
// together.
struct Calibration {
  std::vector<DartboardCalibration> records;
  std::vector<orientation_decision::Decision> decisions;  // what decided segment 20, per record
};

// The user's points reach calibration the way veltrax's own --seg20 does.
Segment20Points segment20Points(const Arguments& args) {
  std::string error;
  const auto points = orientation_override::parseSegment20Points(args.segment20, error);
  // The parser reports a bad value through its result and the error text; turning that into a
  // UsageError gives it exit status 2.
  if (!points) throw UsageError(error);
  return *points;
}

// Needs at least one frame, since front() on an empty vector is undefined; runCalibrate checks for
// this and the other callers pass exactly one. The frame size handed on is that of the first
// picture. A picture's position in the list is its camera number, which is what CAM in --seg20
// refers to.
Calibration calibrate(const std::vector<cv::Mat>& frames, const Arguments& args) {
  const cv::Mat& first = frames.front();
  Calibration result;
  result.records = geometry_calibration::calibrateMultipleCameras(
      frames, args.debug, first.cols, first.rows, &result.decisions, segment20Points(args));
  return result;
}

int runCalibrate(const Arguments& args, std::ostream& out) {
  if (args.operands.empty()) throw UsageError("calibrate needs at least one picture");
  std::vector<cv::Mat> frames;
  // All pictures are read before any is calibrated, so one unreadable file ends the command before
  // it prints a result.
  for (const std::string& path : args.operands) frames.push_back(readPicture(path));
  const Calibration calibration = calibrate(frames, args);
  const std::vector<DartboardCalibration>& records = calibration.records;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::vector<std::string> hints =
        calibration_hints::hintsFor(records[i], calibration.decisions[i]);
    reportHints(args.operands[i], hints);
    printJson(out,
              describe("image", args.operands[i], records[i], hints, &calibration.decisions[i]),
              args.pretty);
    // The overlay is drawn on the picture its record came from, so frames must keep the order of
    // the records. The record count decides whether the file name gets an index.
    if (!args.overlay.empty())
      writeOverlay(overlayPath(args.overlay, i, records.size()), frames[i], records[i]);
  }
  return 0;
}

int runScore(const Arguments& args, std::ostream& out) {
  if (args.operands.size() < 2)
    throw UsageError("score needs a picture and at least one X,Y point");
  const std::vector<std::string> pointTexts(args.operands.begin() + 1, args.operands.end());
  std::vector<cv::Point2f> points;
  // Points are parsed before the picture is read, so a typing error is reported without waiting
  // for a calibration. The texts are kept as well, because the output repeats each point as the
  // user typed it.
  for (const std::string& text : pointTexts) points.push_back(parsePoint(text));
  const std::string& image = args.operands.front();
  const Calibration calibrated = calibrate({readPicture(image)}, args);
  const DartboardCalibration& calibration = calibrated.records.front();
  reportHints(image, calibration_hints::hintsFor(calibration, calibrated.decisions.front()));
  for (size_t i = 0; i < points.size(); ++i)
    out << pointTexts[i] << " " << score_processing::getScoreAtPoint(points[i], calibration)
        << "\n";
  out.flush();
  return 0;
}

// The defaults describe a dart with a hidden tip, and runDarts overwrites tip and score only when
// a tip was found. The nested dart keeps its positions in EMPTY's view, so its coordinates must
// not be mixed with the two points here.
struct ScoredDart {
  dart_finding::FoundDart dart;
  cv::Point2f tip{-1.0f, -1.0f};     // in IMAGE's pixels; -1,-1 when hidden
  cv::Point2f center{-1.0f, -1.0f};  // in IMAGE's pixels
  std::string score = "MISS";
};

std::string pixelText(cv::Point2f at) {
  // Rounds to the nearest pixel, halves away from zero: 12.5 prints as 13. The untouched default
  // tip prints as -1,-1.
  return std::to_string(static_cast<int>(std::lround(at.x))) + "," +
         std::to_string(static_cast<int>(std::lround(at.y)));
}

// Outline, axis (centre to tip), tip and score of every dart, drawn on IMAGE.
cv::Mat drawDarts(const cv::Mat& image, const std::vector<ScoredDart>& darts,
                  const view_registration::Registration& registration) {
  cv::Mat overlay = image.clone();
  // Scales the drawing with the picture: 1280 / 600 gives 2, hence a tip dot of radius 8 and a
  // font scale of 1.0. Below 600 pixels the division gives 0, and the lower limit of 1 keeps the
  // lines drawable.
  const int thickness = std::max(1, image.cols / 600);
  for (const ScoredDart& scored : darts) {
    std::vector<std::vector<cv::Point>> outlines;
    // The mask lies in EMPTY's view, so the outlines are found there first, and the loop below
    // then moves each point into IMAGE's view before drawing. Only outer contours are taken; holes
    // in a mask are not drawn.
    cv::findContours(scored.dart.mask.clone(), outlines, cv::RETR_EXTERNAL,
                     cv::CHAIN_APPROX_SIMPLE);
    for (auto& outline : outlines)
      for (cv::Point& p : outline) p = view_registration::toCurrent(registration, cv::Point2f(p));
    cv::polylines(overlay, outlines, true, cv::Scalar(255, 255, 0), thickness);
    // A hidden tip still holds -1,-1, which would put the label at the picture's corner, so the
    // dart's centre is used instead.
    const cv::Point2f label = scored.dart.tipFound ? scored.tip : scored.center;
    if (scored.dart.tipFound) {
      cv::line(overlay, scored.center, scored.tip, cv::Scalar(0, 165, 255), thickness);
      cv::circle(overlay, scored.tip, 4 * thickness, cv::Scalar(0, 0, 255), cv::FILLED);
    }
    cv::putText(overlay, scored.score, label + cv::Point2f(8.0f, -8.0f), cv::FONT_HERSHEY_SIMPLEX,
                0.5 * thickness, cv::Scalar(0, 0, 255), thickness);
  }
  return overlay;
}

// The two messages are independent and may both appear. They only inform: the dart search goes on
// either way.
void hintRegistration(const std::string& image,
                      const view_registration::Registration& registration) {
  if (!registration.converged)
    std::cerr << "veltrax-inspect: " << image
              << ": the pictures could not be registered beyond a shift; a moved camera may "
                 "show false darts\n";
  // Movement of less than one pixel is not mentioned.
  if (registration.shift >= 1.0)
    std::cerr << "veltrax-inspect: " << image << ": the camera moved by "
              << std::lround(registration.shift) << " px (turned "
              << number_text::decimals(registration.turn, 2)
              << " degrees) since the empty picture; registered before comparing\n";
}

// Changes that were not taken for darts, so a user can look there (a dart mostly hidden behind
// another, or seen end-on, leaves only a small change).
void reportSmallChanges(const std::string& name,
                        const std::vector<dart_finding::SmallChange>& changes,
                        const view_registration::Registration& registration) {
  // Centres come in EMPTY's view and are converted, so the user can look them up in IMAGE.
  // areaShare is a fraction: 0.42 is printed as 42 %.
  for (const dart_finding::SmallChange& change : changes) {
    std::cerr << "veltrax-inspect: " << name << ": a change near "
              << pixelText(view_registration::toCurrent(registration, change.center))
              << " is too small for a dart ("
              << static_cast<int>(std::lround(100 * change.areaShare))
              << " % of the least dart area), so it is not scored; a dart there may be hidden "
                 "behind another or seen end-on\n";
  }
}

// Works in EMPTY's view throughout: EMPTY is calibrated, IMAGE is aligned to it, and the search
// compares the two. Only what the user sees, printed points and the overlay, is converted back to
// IMAGE's pixels with toCurrent.
int runDarts(const Arguments& args, std::ostream& out) {
  if (args.operands.size() != 2) throw UsageError("darts needs EMPTY and IMAGE");
  const cv::Mat empty = readPicture(args.operands[0]);
  const cv::Mat image = readPicture(args.operands[1]);
  // The region, the calibration and the comparison all use EMPTY's pixel grid, so a picture of
  // another size cannot be matched against it.
  if (image.size() != empty.size()) throw Failure("EMPTY and IMAGE differ in size");
  const Calibration calibrated = calibrate({empty}, args);
  const DartboardCalibration& calibration = calibrated.records.front();
  reportHints(args.operands[0],
              calibration_hints::hintsFor(calibration, calibrated.decisions.front()));
  // One set of parameters serves the region, the registration and the search, so the three steps
  // agree with each other.
  const dart_finding::FindingParams params;
  const cv::RotatedRect& board = calibration.ellipses.outerDouble;
  const cv::Mat region = dart_finding::boardRegion(empty.size(), board, params);
  cv::Mat reference, current;
  cv::cvtColor(empty, reference, cv::COLOR_BGR2GRAY);
  cv::cvtColor(image, current, cv::COLOR_BGR2GRAY);
  const view_registration::Registration registration =
      view_registration::registerToReference(reference, current, region, params.registration);
  hintRegistration(args.operands[1], registration);
  // From here on the search sees the aligned picture. Comparing IMAGE directly would show a moved
  // camera as changes all over the board.
  const cv::Mat aligned = view_registration::alignedPicture(current, registration);
  std::vector<ScoredDart> darts;
  std::vector<dart_finding::SmallChange> smallChanges;
  for (dart_finding::FoundDart& dart : dart_finding::findDarts(reference, aligned, region, board,
                                                               params, args.debug, &smallChanges)) {
    ScoredDart scored;
    scored.center = view_registration::toCurrent(registration, dart.center);
    if (dart.tipFound) {
      scored.tip = view_registration::toCurrent(registration, dart.tip);
      // Scores dart.tip, not scored.tip: the calibration was made from EMPTY, so the point must be
      // in EMPTY's view. With a camera that moved by 5 px, the converted point would be looked up
      // 5 px off and could land in a neighbouring segment.
      scored.score = score_processing::getScoreAtPoint(dart.tip, calibration);
      if (scored.score == "MISS")
        std::cerr << "veltrax-inspect: " << args.operands[1] << ": the tip of the dart near "
                  << pixelText(scored.center) << " lies at " << pixelText(scored.tip)
                  << ", outside the doubles ring; it scores MISS\n";
    } else {
      std::cerr << "veltrax-inspect: " << args.operands[1] << ": the tip of the dart near "
                << pixelText(scored.center) << " is hidden; it scores MISS\n";
    }
    // Moved last, because the code above still reads the dart's centre and tip. The mask goes
    // along with it, as drawDarts needs it after the loop.
    scored.dart = std::move(dart);
    out << pixelText(scored.tip) << " " << scored.score << "\n";
    darts.push_back(std::move(scored));
  }
  // Puts the result lines out before the notes on small changes, which matters when both streams
  // go to the same terminal.
  out.flush();
  reportSmallChanges(args.operands[1], smallChanges, registration);
  if (!args.overlay.empty()) writePicture(args.overlay, drawDarts(image, darts, registration));
  return 0;
}

int runCache(const Arguments& args, std::ostream& out) {
  if (args.operands.size() > 1) throw UsageError("cache takes at most one file");
  const std::string path = args.operands.empty() ? kDefaultCachePath : args.operands.front();
  std::vector<DartboardCalibration> records;
  std::string error;
  // An unusable file is a Failure with exit status 1. A readable file without records is not an
  // error: it gives a note on standard error, no JSON and exit status 0.
  if (!cache::geometry::load(path, records, error))
    throw Failure("cannot use calibration cache " + path + ": " + error);
  if (records.empty()) std::cerr << "veltrax-inspect: " << path << " holds no records\n";
  for (size_t i = 0; i < records.size(); ++i) {
    // The cache supplies records only, so the hints are made without the decision that the picture
    // commands pass along.
    const std::vector<std::string> hints = calibration_hints::hintsFor(records[i]);
    reportHints(path + " record " + std::to_string(i), hints);
    printJson(out, describe("record", i, records[i], hints), args.pretty);
  }
  return 0;
}

// The command name is first checked here, so an unknown one falls through all four tests to the
// UsageError at the end.
int run(const Arguments& args, std::ostream& out) {
  segment20Points(args);  // a malformed point is a usage error before any work
  if (args.command == "calibrate") return runCalibrate(args, out);
  if (args.command == "score") return runScore(args, out);
  if (args.command == "darts") return runDarts(args, out);
  if (args.command == "cache") return runCache(args, out);
  throw UsageError("unknown command " + args.command + " (calibrate, score, darts or cache)");
}

// Looks at the raw arguments before they are parsed, so help is shown even when the rest of the
// line is wrong. The bare word "help" counts only in first place; later it may be an operand such
// as a file name.
bool wantsHelp(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == "help") return true;
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return true;
  return false;
}

void configureLogging(bool debug) {
  logging::setLogLevel(debug ? logging::DEBUG : logging::WARN);
  // The runtime's log file is only touched when the user asked for debug output.
  logging::enableFileLogging = debug;
}

}  // namespace

int main(int argc, char** argv) {
  // Results own standard output; the stages' log lines (written to std::cout) go to stderr.
  std::ostream out(std::cout.rdbuf());
  // Must come after the private stream has taken over the original buffer; in the other order,
  // results would end up on standard error too.
  std::cout.rdbuf(std::cerr.rdbuf());
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = 0;
  try {
    if (wantsHelp(args)) {
      printHelp(out);
    } else {
      // Logging is set between parsing and running: the level depends on --debug, and it has to be
      // in force before the calibration stages start to log.
      const Arguments parsed = parseArguments(args);
      configureLogging(parsed.debug);
      status = run(parsed, out);
    }
  } catch (const UsageError& error) {
    std::cerr << "veltrax-inspect: " << error.what() << "\nTry veltrax-inspect --help\n";
    status = kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "veltrax-inspect: " << error.what() << "\n";
    status = kExitFailure;
  }
  // Flushes the results, then gives std::cout its original buffer back. Otherwise std::cout would
  // still share the buffer of std::cerr while the program shuts down.
  out.flush();
  std::cout.rdbuf(out.rdbuf());
  return status;
}
