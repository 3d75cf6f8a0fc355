// Command-line reading: option values, flags, comma lists, number parsing and bad numbers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/args.h"
#include "app/options.h"

namespace {

using Strings = std::vector<std::string>;

// argv built from strings, with the program name in front.
class Argv {
 public:
  // Copies the arguments behind the program name first and takes the pointers afterwards. The
  // order matters: growing the vector can move its strings, and pointers taken before the insert
  // would then dangle.
  explicit Argv(const Strings& args) : storage{"veltrax"} {
    storage.insert(storage.end(), args.begin(), args.end());
    for (std::string& arg : storage) pointers.push_back(arg.data());
    // A real argv ends with a null pointer at argv[argc], so the imitation has one too.
    pointers.push_back(nullptr);
  }
  // Counts the strings, not the pointers, so the closing null is left out: no arguments give 1,
  // for the program name alone.
  int argc() const { return static_cast<int>(storage.size()); }
  char** argv() { return pointers.data(); }

 private:
  Strings storage;
  // These point into the strings of storage, so they are valid only as long as this object lives
  // and storage is not changed.
  std::vector<char*> pointers;
};

const Strings kDefaultCams = {"/dev/video0", "/dev/video1", "/dev/video2"};
const char* const kDefaultModel = "/usr/local/share/veltrax/models/dart.param";

// One command line and everything it must lead to. The arguments leave out the program name, which
// Argv adds, and each row spells out the defaults too, so an option that disturbs another one is
// noticed.
struct OptionsCase {
  const char* what;
  Strings args;
  int width;
  int height;
  int fps;
  Strings cams;
  std::string detector;
  std::string model;
  // Not a field of the options: the test works it out from them with logLevelFor.
  logging::LogLevel level;
};

class Options_ReadOptions : public ::testing::TestWithParam<OptionsCase> {};

// Runs each command line through readOptions and compares the whole outcome. The rows also fix how
// odd input is treated: a value option takes whatever follows it, so "--detector -d" names the
// detector "-d" and still switches debug on, because flags are looked for in every position after
// the program name.
TEST_P(Options_ReadOptions, GivesExpectedValues) {
  const OptionsCase& c = GetParam();
  // Needs a name of its own, since argv() hands out pointers into this object.
  Argv args(c.args);
  const RuntimeOptions options = readOptions(args.argc(), args.argv());
  EXPECT_EQ(options.width, c.width);
  EXPECT_EQ(options.height, c.height);
  EXPECT_EQ(options.fps, c.fps);
  EXPECT_EQ(options.cams, c.cams);
  EXPECT_EQ(options.detector, c.detector);
  EXPECT_EQ(options.model, c.model);
  EXPECT_EQ(logLevelFor(options), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Options_ReadOptions,
    ::testing::Values(
        OptionsCase{
            "defaults", {}, 1280, 720, 15, kDefaultCams, "geometry", kDefaultModel, logging::INFO},
        OptionsCase{"all values",
                    {"--width", "640", "--height", "480", "--fps", "30", "--cams", "a.avi,b.avi",
                     "--detector", "mydet", "--model", "m.param"},
                    640,
                    480,
                    30,
                    {"a.avi", "b.avi"},
                    "mydet",
                    "m.param",
                    logging::INFO},
        OptionsCase{"width as last argument keeps default",
                    {"--width"},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"empty piece in camera list",
                    {"--cams", "a,,b"},
                    1280,
                    720,
                    15,
                    {"a", "", "b"},
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"empty camera list argument",
                    {"--cams", ""},
                    1280,
                    720,
                    15,
                    {""},
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"trailing comma",
                    {"--cams", "a,"},
                    1280,
                    720,
                    15,
                    {"a", ""},
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"trailing characters ignored",
                    {"--fps", "30x"},
                    1280,
                    720,
                    30,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"leading blanks accepted",
                    {"--height", "  600"},
                    1280,
                    600,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"first occurrence wins",
                    {"--width", "640", "--width", "800"},
                    640,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"empty value keeps default",
                    {"--fps", ""},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"stray arguments ignored",
                    {"stray", "--fps", "10", "x"},
                    1280,
                    720,
                    10,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"debug wins over quiet",
                    {"-d", "-q"},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::DEBUG},
        OptionsCase{"long debug flag",
                    {"--debug"},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::DEBUG},
        OptionsCase{"quiet",
                    {"--quiet"},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::ERROR},
        OptionsCase{"flags are case-sensitive",
                    {"--DEBUG", "-Q"},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "geometry",
                    kDefaultModel,
                    logging::INFO},
        OptionsCase{"flag found in a value position",
                    {"--detector", "-d"},
                    1280,
                    720,
                    15,
                    kDefaultCams,
                    "-d",
                    kDefaultModel,
                    logging::DEBUG}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "flags are
      // case-sensitive" becomes flags_are_case_sensitive. Names must also be unique, so two
      // descriptions may not differ in punctuation alone.
      std::string name = info.param.what;
      for (char& c : name) {
        // The cast keeps the argument in the range isalnum is defined for; a negative char would
        // be undefined behaviour.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

struct IntegerCase {
  const char* text;
  bool valid;
  // Compared only when valid is true; the 0 in the refused rows is a filler.
  int value;
};

class Options_ParseInteger : public ::testing::TestWithParam<IntegerCase> {};

// Reading skips leading blanks, takes a sign and stops at the first character that is no digit, so
// "0x1A" gives 0. Text without a digit at the start and numbers just past either end of the range
// give no value. The lowest number is written as -2147483647 - 1 because 2147483648 does not fit
// an int before the minus is applied.
TEST_P(Options_ParseInteger, AcceptsOnlyNumbersInThe32BitRange) {
  const std::optional<int> parsed = parseInteger(GetParam().text);
  // A fatal check, so a wrong verdict ends the case here and the text that caused it is printed.
  ASSERT_EQ(parsed.has_value(), GetParam().valid) << GetParam().text;
  if (parsed) EXPECT_EQ(*parsed, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Options_ParseInteger,
    ::testing::Values(IntegerCase{"2147483647", true, 2147483647},
                      IntegerCase{"-2147483648", true, -2147483647 - 1}, IntegerCase{"+7", true, 7},
                      IntegerCase{" \t42", true, 42}, IntegerCase{"0x1A", true, 0},
                      IntegerCase{"2147483648", false, 0}, IntegerCase{"-2147483649", false, 0},
                      IntegerCase{"99999999999999999999", false, 0}, IntegerCase{"abc", false, 0},
                      IntegerCase{"x30", false, 0}, IntegerCase{"   ", false, 0},
                      IntegerCase{"-", false, 0}));

struct BadNumberCase {
  Strings args;
  // Used as a regular expression that has to match somewhere in what the child process writes to
  // standard error.
  const char* message;
};

class Options_BadNumber : public ::testing::TestWithParam<BadNumberCase> {};

// Bad numbers end the program instead of falling back to the default, unlike an empty or absent
// value. In the last row --width takes the following "--height" as its value, so the message
// complains about --width and not about a missing number.
TEST_P(Options_BadNumber, IsReportedAndEndsWithStatusOne) {
  Argv args(GetParam().args);
  // The call runs in a child process, so its exit does not end the test program.
  EXPECT_EXIT(readOptions(args.argc(), args.argv()), ::testing::ExitedWithCode(1),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Options_BadNumber,
    ::testing::Values(
        BadNumberCase{{"--width", "abc"}, "Invalid value for --width: 'abc'"},
        BadNumberCase{{"--height", "4294967296"}, "Invalid value for --height: '4294967296'"},
        BadNumberCase{{"--fps", "-2147483649"}, "Invalid value for --fps: '-2147483649'"},
        BadNumberCase{{"--width", "--height", "480"}, "Invalid value for --width: '--height'"}));

// The search starts behind argv[0]. The first check puts the flag itself there, the second looks
// for the name that Argv stores in front.
TEST(Options_HasFlag, IgnoresProgramName) {
  Argv args({});
  // The cast only fits the literal to the char* elements of argv; the text must not be written to.
  char* argv[] = {const_cast<char*>("--debug"), nullptr};
  EXPECT_FALSE(hasFlag(1, argv, "--debug"));
  EXPECT_FALSE(hasFlag(args.argc(), args.argv(), "veltrax"));
}

// The number of pieces is the number of separators plus one: an empty text gives one empty piece
// and "," gives two. Only the given separator splits, so with ';' the comma stays inside "b,c".
TEST(Options_SplitString, KeepsEveryPiece) {
  EXPECT_EQ(splitString("", ','), Strings{""});
  // The extra parentheses keep the preprocessor from taking the comma in the braces as the start
  // of another macro argument.
  EXPECT_EQ(splitString(",", ','), (Strings{"", ""}));
  EXPECT_EQ(splitString("a;b,c", ';'), (Strings{"a", "b,c"}));
}

}  // namespace

namespace {

// Unlike --width, where the first occurrence wins, --seg20 may be repeated, and other options may
// stand in between.
TEST(Options_Segment20Option, EveryGivenPointReachesItsCamera) {
  Argv args({"--seg20", "0:640,200", "--cams", "a.avi,b.avi,c.avi", "--seg20", "2:600.5,180"});
  const RuntimeOptions options = readOptions(args.argc(), args.argv());
  EXPECT_EQ(options.segment20Points.size(), 2u);
  EXPECT_EQ(options.segment20Points.at(0), cv::Point2f(640.0f, 200.0f));
  // The camera number is the key, not a position: there are two entries, yet the second is found
  // under 2. Both coordinates can be held exactly in a float, so comparing for equality works.
  EXPECT_EQ(options.segment20Points.at(2), cv::Point2f(600.5f, 180.0f));
  EXPECT_EQ(options.cams, (Strings{"a.avi", "b.avi", "c.avi"}));
}

// The value has a camera and one coordinate but no second one, and the message quotes it whole.
TEST(Options_Segment20Option, MalformedValueEndsWithStatusOne) {
  Argv args({"--seg20", "0:640"});
  EXPECT_EXIT(readOptions(args.argc(), args.argv()), ::testing::ExitedWithCode(1),
              "Invalid value for --seg20: '0:640'");
}

// Values are collected in the order given, with other flags allowed between them. As the last
// argument the option ends the program, whereas a trailing --width quietly keeps its default.
TEST(Options_AllowOriginOption, KeepsEveryOriginInOrderAndNeedsAValue) {
  Argv none({"--cams", "a.avi"});
  EXPECT_TRUE(readOptions(none.argc(), none.argv()).allowedOrigins.empty());
  Argv two({"--allow-origin", "http://a.local:8080", "--debug", "--allow-origin", "https://b"});
  EXPECT_EQ(readOptions(two.argc(), two.argv()).allowedOrigins,
            (Strings{"http://a.local:8080", "https://b"}));
  Argv last({"--allow-origin"});
  EXPECT_EXIT(readOptions(last.argc(), last.argv()), ::testing::ExitedWithCode(1),
              "--allow-origin needs a value");
}

// The value stays a string in the options, so readOptions is where an unknown word has to be
// stopped; the message repeats that word.
TEST(Options_SettleOption, FramesByDefaultStillOnRequestAndNothingElse) {
  Argv none({"--cams", "a.avi"});
  EXPECT_EQ(readOptions(none.argc(), none.argv()).settle, "frames");
  Argv still({"--settle", "still"});
  EXPECT_EQ(readOptions(still.argc(), still.argv()).settle, "still");
  Argv unknown({"--settle", "fast"});
  EXPECT_EXIT(readOptions(unknown.argc(), unknown.argv()), ::testing::ExitedWithCode(1),
              "--settle must be frames or still, not fast");
}

}  // namespace
