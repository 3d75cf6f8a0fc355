// The configuration as GET "/config" reports it, and which PUT bodies change what.
#include "app/config_json.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigJson_Report, HoldsTheOptionsTheLiveSettingsAndWhatEachCameraDelivers) {
  RuntimeOptions options;
  options.cams = {"a.mp4", "/dev/video2"};
  // The map key is the camera index. JSON object keys are strings, so index 1 comes back as "1" in
  // the report. Both coordinates are exact in binary floating point, so the floats compare equal
  // to the parsed doubles.
  options.segment20Points = {{1, {612.0f, 188.5f}}};
  options.allowedOrigins = {"http://board.local"};
  options.settle = "still";
  // The rate 14.96 is expected back as 15.0, so the report rounds it. The second camera is given
  // by its source alone: its size then reads 0 and its rate null, which keeps an unknown rate
  // apart from a rate of zero.
  config_json::CameraDelivery delivering{"a.mp4", 1280, 720, 14.96};
  const nlohmann::json report = config_json::toJson(
      options, "1.2.3", logging::WARN, {delivering, config_json::CameraDelivery{"/dev/video2"}});

  EXPECT_EQ(report["version"], "1.2.3");
  EXPECT_EQ(report["cams"], nlohmann::json({"a.mp4", "/dev/video2"}));
  EXPECT_EQ(report["width"], 1280);
  // The options above set no detector, so this is the default.
  EXPECT_EQ(report["detector"], "geometry");
  EXPECT_EQ(report["logLevel"], "warn");
  EXPECT_EQ(report["seg20"], nlohmann::json::parse(R"({"1":{"x":612.0,"y":188.5}})"));
  EXPECT_EQ(report["allowOrigins"], nlohmann::json({"http://board.local"}));
  EXPECT_EQ(report["settle"], "still");
  EXPECT_EQ(report["ports"], nlohmann::json::parse(R"({"service":13520,"rawStream":8081})"));
  EXPECT_EQ(report["cameras"], nlohmann::json::parse(
                                   R"([{"camera":0,"source":"a.mp4","width":1280,"height":720,
                                        "fps":15.0},
                                       {"camera":1,"source":"/dev/video2","width":0,"height":0,
                                        "fps":null}])"));
}

// Every key the report holds can be sent back: each is either changeable or refused by name.
TEST(ConfigJson_Changes, EveryReportedKeyIsChangeableOrRefusedByName) {
  const nlohmann::json report = config_json::toJson(RuntimeOptions(), "v", logging::INFO, {});
  for (const auto& [key, value] : report.items()) {
    // Fresh objects for each key, so a refusal left from one key cannot satisfy the checks of the
    // next.
    config_json::Changes changes;
    config_json::Refusal refusal;
    // The nested braces build a one-member object, {key: value}, because the inner pair starts
    // with a string. Each reported value is thus sent back unaltered and alone.
    const bool accepted = config_json::readChanges({{key, value}}, 3, changes, refusal);
    EXPECT_EQ(accepted, key == "logLevel" || key == "seg20") << key;
    if (!accepted) {
      EXPECT_EQ(refusal.key, key);
      EXPECT_NE(refusal.reason.find("cannot change while Veltrax runs"), std::string::npos)
          << refusal.reason;
    }
  }
}

TEST(ConfigJson_Changes, ReadsTheLogLevelAndEachCamerasPointOrItsRemoval) {
  config_json::Changes changes;
  config_json::Refusal refusal;
  // The 3 is the number of cameras, so indices 0 to 2 are accepted; the refusal table below tries
  // "3". A whole number such as 10 is as good a coordinate as 20.5.
  ASSERT_TRUE(config_json::readChanges(
      nlohmann::json::parse(R"({"logLevel":"debug","seg20":{"0":{"x":10,"y":20.5},"2":null}})"), 3,
      changes, refusal))
      << refusal.key << ": " << refusal.reason;
  EXPECT_EQ(changes.logLevel, logging::DEBUG);
  ASSERT_EQ(changes.segment20Points.size(), 2u);
  EXPECT_EQ(changes.segment20Points.at(0), cv::Point2f(10.0f, 20.5f));
  // A null is kept as an entry without a point, which means removal. A camera missing from the
  // body, like 1 here, gets no entry at all, hence the size of 2.
  EXPECT_FALSE(changes.segment20Points.at(2).has_value());

  // Cleared first, or the debug level and the two points of the first body could be mistaken for
  // results of the empty one.
  changes = {};
  ASSERT_TRUE(config_json::readChanges(nlohmann::json::object(), 3, changes, refusal));
  EXPECT_FALSE(changes.logLevel.has_value());
  EXPECT_TRUE(changes.segment20Points.empty());
}

struct RefusedCase {
  const char* name;
  const char* body;
  // Empty when the body as a whole is refused, and dotted for one camera's entry, as in "seg20.3".
  const char* key;  // the key the refusal names
};

class ConfigJson_Refusals : public ::testing::TestWithParam<RefusedCase> {};

// Each body must be well-formed JSON, since parse() throws on a syntax error before readChanges is
// reached. The table therefore covers wrong content, not broken text.
TEST_P(ConfigJson_Refusals, NameTheKeyAndSayWhy) {
  config_json::Changes changes;
  config_json::Refusal refusal;
  EXPECT_FALSE(
      config_json::readChanges(nlohmann::json::parse(GetParam().body), 3, changes, refusal));
  EXPECT_EQ(refusal.key, GetParam().key);
  EXPECT_FALSE(refusal.reason.empty());
}

// FixedKeyAfterGoodOne shows that one acceptable key does not save a body that also holds a fixed
// one. The point cases require exactly x and y, both numbers and not negative. The case names
// become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigJson_Refusals,
    ::testing::Values(
        RefusedCase{"NotAnObject", "[1,2]", ""}, RefusedCase{"FixedKey", R"({"fps":30})", "fps"},
        RefusedCase{"FixedKeyAfterGoodOne", R"({"logLevel":"info","width":640})", "width"},
        RefusedCase{"UnknownKey", R"({"colour":"red"})", "colour"},
        RefusedCase{"LevelWord", R"({"logLevel":"verbose"})", "logLevel"},
        RefusedCase{"LevelCapitals", R"({"logLevel":"DEBUG"})", "logLevel"},
        RefusedCase{"LevelNumber", R"({"logLevel":3})", "logLevel"},
        RefusedCase{"PointsNotObject", R"({"seg20":[1,2]})", "seg20"},
        RefusedCase{"NoSuchCamera", R"({"seg20":{"3":{"x":1,"y":1}}})", "seg20.3"},
        RefusedCase{"CameraNotANumber", R"({"seg20":{"one":{"x":1,"y":1}}})", "seg20.one"},
        RefusedCase{"NegativePixel", R"({"seg20":{"1":{"x":-1,"y":1}}})", "seg20.1"},
        RefusedCase{"PointAsPair", R"({"seg20":{"1":[5,5]}})", "seg20.1"},
        RefusedCase{"PointMissingY", R"({"seg20":{"1":{"x":5}}})", "seg20.1"},
        RefusedCase{"PointExtraKey", R"({"seg20":{"1":{"x":5,"y":5,"z":1}}})", "seg20.1"},
        RefusedCase{"PointAsText", R"({"seg20":{"1":{"x":"5","y":5}}})", "seg20.1"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
