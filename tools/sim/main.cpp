// veltrax-sim: writes synthetic dartboard stills and one- to three-camera scenes with ground truth.
#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "common/logging.h"
#include "sim/board_model.h"
#include "sim/board_renderer.h"
#include "sim/camera_rig.h"
#include "sim/rig_presets.h"
#include "sim/scene_writer.h"

namespace {

// The command line as raw text. Keys in values carry no leading dashes ("--fps 15" becomes "fps"
// and "15"), and conversion and range checks wait until a command asks for an option. An empty
// command means that none was given.
struct CliOptions {
  std::string command;
  std::map<std::string, std::string> values;
};

std::string rigList() {
  std::string list;
  for (const std::string& name : rig_presets::rigNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The rig names are read from the presets, so a new rig shows up by itself. The other names,
// defaults and limits are typed into the text and must be changed together with the parsing code
// below.
void printHelp() {
  std::cout
      << "Usage: veltrax-sim scene --out DIR [--rounds N] [--fps F] [options]\n"
         "       veltrax-sim still --out FILE.png [--camera K] [options]\n"
         "scene writes cam0.mp4 .. cam2.mp4, empty_cam0..2.png (one per camera) and truth.json:\n"
         "  --rounds N           rounds of three darts, each ended by a takeout (default 1)\n"
         "  --fps F              frames per second (default 15)\n"
         "  --cameras N          cameras 0 .. N-1 of the preset, 1 to 3 (default 3)\n"
         "  --light SPEC         changes of light, KIND:PERCENT[:WHEN][:WHERE][:camK][:overSs],\n"
         "                       several separated by commas. KIND sudden (one frame),\n"
         "                       gradual (a ramp, to the end unless overSs) or exposure (one\n"
         "                       camera, camK); WHEN start, dart, settle, between, takeout or\n"
         "                       Ss seconds; WHERE all (default) or a lamp on the left/right\n"
         "                       e.g. sudden:+20:dart  gradual:-30  exposure:-15:between:cam1\n"
         "  --knock CAM:DX,DY[,DEG]  camera CAM knocked during the first takeout: from its end "
         "on,\n"
         "                       the picture stays moved by DX,DY pixels and turned by DEG\n"
         "  --dart-style NAME    plain (default: blue, yellow, purple flights) or realistic\n"
         "                       (red-and-white, black, white, clear, chequered flights;\n"
         "                       silver, black, gold barrels)\n"
         "  --drift PX[,DEG]     every camera creeps by a quarter to all of PX pixels and up to\n"
         "                       DEG degrees per round, smoothly from frame to frame\n"
         "  --frame-noise SIGMA  noise of each frame on its own (webcam), grey levels (default 0)\n"
         "still writes one picture of the empty board:\n"
         "  --camera K           camera 0, 1 or 2 of the preset (default 0)\n"
         "Common options:\n"
         "  --width W --height H  frame size in pixels (default 1280x720)\n"
         "  --seed S             seed of noise and dart targets (default 1)\n"
         "  --rotation DEG       board turned clockwise, multiple of 18 (default 0)\n"
         "  --preset NAME        camera placement: standard (default), steep, shallow, mixed\n"
         "  --number-style NAME  numbers: plain, bold, serif (printed) or wire (default plain)\n"
         "  --logo               print a logo in the number ring\n"
         "  --roll DEG           turn the cameras about their optical axis (180 = upside down)\n"
         "  --noise SIGMA        fixed sensor noise in grey levels (default 2, 0 = none)\n"
         "Realistic rigs (docs/simulator.md):\n"
         "  --rig NAME           cameras, lens, light and board of a real rig, instead of "
         "--preset:\n"
         "                       "
      << rigList()
      << "\n"
         "  --fill F             outer double ring's height as a share of the frame height\n"
         "  --offset X,Y         bull from the frame centre, fractions of width and height (needs "
         "--fill or a rig)\n"
         "  --k1 K               lens distortion r_d = r_u (1 + K r_u^2), unit half the frame "
         "width (barrel < 0)\n"
         "  --board-style NAME   standard or budget (narrow rings, numbers on the face)\n"
         "  --palette NAME       room, orange, deep, faded\n"
         "  --surround NAME      plain, foam, none\n"
         "  --backdrop NAME      brick, white, cabinet\n"
         "  --exposure G         light gain (default 1; above 1 blows out the creams)\n"
         "  --black-lift L       stray light in grey levels (default 0)\n"
         "  --warmth W           white balance -1 (cool) .. 1 (warm)\n"
         "  --side-light S       brightness difference across the frame, fraction\n"
         "  --light-from DEG     frame edge the light comes from, clockwise from the top (default "
         "90)\n"
         "  --glare G            ring-light glare on the wires, 0..1\n"
         "  --shadow S           depth of soft shadows, fraction\n"
         "  --blur SIGMA         lens softness in pixels\n"
         "  --jpeg Q             code each picture as JPEG of quality Q (0 = off)\n"
         "  --help               show this text\n";
}

// Splits the arguments into one command and name-value pairs, in any order. Names are not checked
// here, since which ones are allowed depends on the command; rejectUnknownOptions does that later.
CliOptions parseArguments(int argc, char** argv) {
  CliOptions cli;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Help wins over a command already read and stops the parsing, so whatever follows it is not
      // examined.
      cli.command = "help";
      return cli;
    }
    // The one option without a value. It must be tested before the general "--" branch, which
    // would swallow the next argument as its value. The stored "1" is a filler: commonOptions only
    // looks whether the key exists.
    if (arg == "--logo") {
      cli.values["logo"] = "1";
    } else if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) throw std::invalid_argument("missing value for " + arg);
      // The next argument is taken as it stands, even with a leading dash, so that "--k1 -0.07"
      // and "--offset -0.1,0.05" work. When an option is repeated, the last value replaces the
      // earlier one.
      cli.values[arg.substr(2)] = argv[++i];
    } else if (cli.command.empty()) {
      cli.command = arg;
    } else {
      throw std::invalid_argument("unexpected argument: " + arg);
    }
  }
  return cli;
}

// Returns the fallback untested when the option is absent; low and high, both inclusive, bind only
// what the user typed.
long parseInteger(const CliOptions& cli, const std::string& name, long fallback, long low,
                  long high) {
  auto it = cli.values.find(name);
  if (it == cli.values.end()) return fallback;
  size_t used = 0;
  long value = 0;
  try {
    value = std::stol(it->second, &used);
  } catch (const std::exception&) {
    // std::stol throws on text without a number and on overflow. Clearing used sends both cases to
    // the one message below, which names the option and its range.
    used = 0;
  }
  // used counts the characters std::stol consumed, so trailing text is caught: "12x" gives used 2
  // against a size of 3. The test for 0 catches empty text, where both counts are 0.
  if (used != it->second.size() || used == 0 || value < low || value > high)
    throw std::invalid_argument("--" + name + " must be a whole number from " +
                                std::to_string(low) + " to " + std::to_string(high));
  return value;
}

std::string stringOption(const CliOptions& cli, const std::string& name,
                         const std::string& fallback) {
  auto it = cli.values.find(name);
  return it == cli.values.end() ? fallback : it->second;
}

// Takes the text itself and not the options map, so that framingOverride can pass each half of a
// pair through the same checks. The name serves only the error message.
double numberText(const std::string& name, const std::string& text, double low, double high) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The range test is written as a negated "inside" because std::stod accepts "nan": every
  // comparison with it is false, so the plain form (value < low || value > high) would let it
  // through.
  if (used != text.size() || used == 0 || !(value >= low && value <= high))
    throw std::invalid_argument("--" + name + " must be a number from " + std::to_string(low) +
                                " to " + std::to_string(high));
  return value;
}

// As with parseInteger, the fallback is not held to the range, so a value coming from a rig's look
// passes through unchanged.
double parseNumber(const CliOptions& cli, const std::string& name, double fallback, double low,
                   double high) {
  auto it = cli.values.find(name);
  return it == cli.values.end() ? fallback : numberText(name, it->second, low, high);
}

// The fallback is checked against the names as well, so a default or a rig's look must use a
// listed name even when the user gives no option.
std::string nameOption(const CliOptions& cli, const std::string& name, const std::string& fallback,
                       const std::vector<std::string>& names) {
  std::string value = stringOption(cli, name, fallback);
  if (std::find(names.begin(), names.end(), value) == names.end())
    throw std::invalid_argument("unknown --" + name + " " + value);
  return value;
}

// Only fields the user named are set. An unset field tells rig_presets::withFraming to keep each
// camera's own value, which is why presence is tested first and the fallback 0 given to
// parseNumber is never used.
rig_presets::FramingOverride framingOverride(const CliOptions& cli) {
  rig_presets::FramingOverride framing;
  if (cli.values.count("fill")) framing.heightFill = parseNumber(cli, "fill", 0, 0.05, 3.0);
  if (cli.values.count("k1")) framing.k1 = parseNumber(cli, "k1", 0, -0.5, 0.5);
  auto offset = cli.values.find("offset");
  if (offset != cli.values.end()) {
    size_t comma = offset->second.find(',');
    if (comma == std::string::npos) throw std::invalid_argument("--offset must be X,Y");
    // The text is cut at the first comma: "0.1,-0.05" gives x 0.1 and y -0.05. A third number
    // fails, because "1,2,3" leaves "2,3" as the second half and numberText refuses text it cannot
    // consume whole.
    framing.bullOffset =
        cv::Point2d(numberText("offset", offset->second.substr(0, comma), -0.5, 0.5),
                    numberText("offset", offset->second.substr(comma + 1), -0.5, 0.5));
  }
  return framing;
}

// Camera preset and look: a rig's, or the plain preset's, then adjusted by the single knobs.
void chooseRig(const CliOptions& cli, scene_writer::SceneOptions& options) {
  std::string rig = stringOption(cli, "rig", "");
  if (!rig.empty()) {
    // A rig brings its own cameras, so a preset beside it would contradict it; this is refused and
    // not settled by precedence.
    if (cli.values.count("preset")) throw std::invalid_argument("give --rig or --preset, not both");
    const rig_presets::Rig* found = rig_presets::findRig(rig);
    if (!found) throw std::invalid_argument("unknown --rig " + rig);
    options.preset = rig;
    // The look is copied, so later options change this run's copy and leave the shared rig table
    // alone. The assignment replaces the whole render record, so anything set in it earlier would
    // be lost.
    options.render = found->look;
  } else {
    options.preset = stringOption(cli, "preset", camera_rig::presetNames().front());
    if (!camera_rig::isPreset(options.preset))
      throw std::invalid_argument("unknown --preset " + options.preset);
  }
  // The returned name must be stored: without framing options it is the same name, but with
  // "--fill 0.8" the preset "standard" becomes a newly defined "standard+framing". The call throws
  // if an offset is given while a camera has no height fill.
  options.preset = rig_presets::withFraming(options.preset, framingOverride(cli));
}

// Each option falls back to the value already in look, so this must run after chooseRig has filled
// in the rig. With webcam-close, for example, exposure stays 1.3 unless --exposure is given, and
// the other values of the rig survive that change.
void lookKnobs(const CliOptions& cli, board_renderer::RenderOptions& look) {
  look.boardStyle = nameOption(cli, "board-style", look.boardStyle, board_model::boardStyles());
  look.palette = nameOption(cli, "palette", look.palette, board_renderer::palettes());
  look.surround = nameOption(cli, "surround", look.surround, board_renderer::surrounds());
  look.backdrop = nameOption(cli, "backdrop", look.backdrop, board_renderer::backdrops());
  look.exposure = parseNumber(cli, "exposure", look.exposure, 0.1, 4.0);
  look.blackLift = parseNumber(cli, "black-lift", look.blackLift, 0, 150);
  look.warmth = parseNumber(cli, "warmth", look.warmth, -1, 1);
  look.sideLight = parseNumber(cli, "side-light", look.sideLight, -1, 1);
  look.lightFromDeg = parseNumber(cli, "light-from", look.lightFromDeg, -360, 360);
  look.wireGlare = parseNumber(cli, "glare", look.wireGlare, 0, 1);
  look.shadow = parseNumber(cli, "shadow", look.shadow, 0, 1);
  look.blurPx = parseNumber(cli, "blur", look.blurPx, 0, 20);
  look.jpegQuality = parseInteger(cli, "jpeg", look.jpegQuality, 0, 100);
}

// Options shared by both commands, checked and filled into a scene record.
scene_writer::SceneOptions commonOptions(const CliOptions& cli) {
  scene_writer::SceneOptions options;
  options.width = parseInteger(cli, "width", 1280, 64, 7680);
  options.height = parseInteger(cli, "height", 720, 64, 4320);
  options.seed = parseInteger(cli, "seed", 1, 0, 1000000000);
  options.rotationDeg = parseInteger(cli, "rotation", 0, -3600, 3600);
  // A board has 20 segments of 18 degrees, so only turns by whole segments are accepted. Negative
  // turns pass too, as -36 % 18 is 0.
  if (options.rotationDeg % 18 != 0)
    throw std::invalid_argument("--rotation must be a multiple of 18");
  // Has to come before every line that touches options.render, because a rig overwrites that
  // record.
  chooseRig(cli, options);
  options.rollDeg = parseInteger(cli, "roll", 0, -360, 360);
  options.render.numberStyle =
      nameOption(cli, "number-style", options.render.numberStyle, board_renderer::numberStyles());
  // The option can only add a logo; a rig whose look has one, such as webcam-upside-down, keeps
  // it.
  options.render.logo = options.render.logo || cli.values.count("logo") > 0;
  options.render.noiseSigma = parseNumber(cli, "noise", options.render.noiseSigma, 0, 50);
  lookKnobs(cli, options.render);
  // Picture noise and the rest of the scene share one seed, so the same command line asks for the
  // same random numbers. It is set after chooseRig, which may have replaced the render record.
  options.render.seed = options.seed;
  return options;
}

// Catches misspelt names and options that belong to the other command, such as --fps with still,
// which would otherwise be ignored silently. A new option has to be added to this list, or to the
// caller's extra names, before it can be used.
void rejectUnknownOptions(const CliOptions& cli, const std::vector<std::string>& extra) {
  std::vector<std::string> known = {
      "out",         "width",      "height",   "seed",     "rotation", "preset",     "number-style",
      "logo",        "roll",       "noise",    "rig",      "fill",     "offset",     "k1",
      "board-style", "palette",    "surround", "backdrop", "exposure", "black-lift", "warmth",
      "side-light",  "light-from", "glare",    "shadow",   "blur",     "jpeg"};
  known.insert(known.end(), extra.begin(), extra.end());
  for (const auto& entry : cli.values)
    if (std::find(known.begin(), known.end(), entry.first) == known.end())
      throw std::invalid_argument("unknown option --" + entry.first + " for " + cli.command);
}

std::string requiredOut(const CliOptions& cli) {
  std::string out = stringOption(cli, "out", "");
  if (out.empty()) throw std::invalid_argument(cli.command + " needs --out");
  return out;
}

// Names are checked before any value is parsed, so a misspelt option is reported first. Bad input
// leaves as an exception and ends in exit code 2 in main, while a picture that imwrite reports as
// not written gives 1.
int runStill(const CliOptions& cli) {
  rejectUnknownOptions(cli, {"camera"});
  std::string out = requiredOut(cli);
  scene_writer::SceneOptions options = commonOptions(cli);
  int cameraIndex = parseInteger(cli, "camera", 0, 0, 2);
  // Uses the preset name left by commonOptions, which already includes the framing changes,
  // together with the board's turn and the cameras' roll.
  camera_rig::CameraModel camera =
      camera_rig::makeCamera(options.preset, cameraIndex, options.width, options.height,
                             options.rotationDeg, options.rollDeg);
  cv::Mat picture = board_renderer::renderBoard(camera, options.render);
  if (!cv::imwrite(out, picture)) {
    std::cerr << "veltrax-sim: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

// Reads all options before writeScene is called, so a bad value ends the run before any scene
// output is begun.
int runScene(const CliOptions& cli) {
  rejectUnknownOptions(cli,
                       {"rounds", "fps", "light", "knock", "cameras", "dart-style", "drift",
                        "frame-noise"});
  scene_writer::SceneOptions options = commonOptions(cli);
  options.outDir = requiredOut(cli);
  options.rounds = parseInteger(cli, "rounds", 1, 1, 100);
  options.fps = parseInteger(cli, "fps", 15, 1, 120);
  options.cameras = parseInteger(cli, "cameras", 3, 1, 3);
  std::string lightError;
  // The parser runs only if the option is present, thanks to the short-circuit; otherwise
  // options.light keeps its default. On failure it returns false, and its message is passed on
  // with the option's name in front. Knock and drift below follow the same pattern.
  if (cli.values.count("light") &&
      !scene_writer::parseLightChanges(cli.values.at("light"), options.light, lightError))
    throw std::invalid_argument("--light: " + lightError);
  std::string knockError;
  if (cli.values.count("knock") &&
      !scene_writer::parseKnock(cli.values.at("knock"), options.knock, knockError))
    throw std::invalid_argument("--knock: " + knockError);
  std::string driftError;
  if (cli.values.count("drift") &&
      !scene_writer::parseDrift(cli.values.at("drift"), options.drift, driftError))
    throw std::invalid_argument("--drift: " + driftError);
  options.dartStyle = nameOption(cli, "dart-style", options.dartStyle, dart_model::dartStyles());
  // The fallback is a plain 0 and not the look's value, unlike --noise, so frame noise is off
  // unless asked for, whatever the rig.
  options.render.frameNoiseSigma = parseNumber(cli, "frame-noise", 0.0, 0, 50);
  // Checked here and not in commonOptions because only video needs it: a width of 1281 is accepted
  // for a still.
  if (options.width % 2 || options.height % 2)
    throw std::invalid_argument("--width and --height must be even for video");
  return scene_writer::writeScene(options) ? 0 : 1;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when the output could not be written, 2 for wrong arguments
// or any other standard exception, OpenCV's included.
int main(int argc, char** argv) {
  // A tool run writes no log file into the working directory.
  logging::enableFileLogging = false;
  try {
    CliOptions cli = parseArguments(argc, argv);
    // Tested before the commands, so help needs neither --out nor valid options.
    if (cli.command == "help") {
      printHelp();
      return 0;
    }
    if (cli.command == "still") return runStill(cli);
    if (cli.command == "scene") return runScene(cli);
    // Thrown inside the try block on purpose, so that a missing or unknown command gets the same
    // message format, help hint and exit code as a bad option.
    throw std::invalid_argument(cli.command.empty() ? "missing command (scene or still)"
                                                    : "unknown command: " + cli.command);
  } catch (const std::exception& error) {
    std::cerr << "veltrax-sim: " << error.what() << "\nTry veltrax-sim --help\n";
    return 2;
  }
}
