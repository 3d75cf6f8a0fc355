// End to end: the real veltrax binary on short rendered scenes (rounds of three darts and a
// takeout, under constant and changing light, on rigs of one to three cameras), watched by the
// demo's WebSocket client written in Python; every score must be the one the scene threw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

const std::string kBinaryDir = VELTRAX_BINARY_DIR;
const std::string kSourceDir = VELTRAX_SOURCE_DIR;
// Debian's interpreter: python3-websocket is installed for it.
const char* const kPython = "/usr/bin/python3";
// Frame size of the scenes: smaller frames leave too few pixels per wire and ring for every
// dart to score right, larger ones only cost time.
const char* const kWidth = "960";
const char* const kHeight = "540";

// Starts a program with its output in a file; returns its process id.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int run(const std::vector<std::string>& argv, const std::string& outputFile) {
  return waitFor(spawn(argv, outputFile));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<nlohmann::json> readMessages(const std::string& path) {
  std::vector<nlohmann::json> messages;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) messages.push_back(nlohmann::json::parse(line));
  }
  return messages;
}

// The scores the scene threw, in order, "END" for each takeout.
std::vector<std::string> thrownScores(const std::string& truthPath) {
  std::ifstream in(truthPath);
  const nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<std::string> scores;
  for (const nlohmann::json& event : truth["throws"]) scores.push_back(event["score"]);
  return scores;
}

std::vector<std::string> scoresOf(const std::vector<nlohmann::json>& messages) {
  std::vector<std::string> scores;
  for (const nlohmann::json& message : messages) scores.push_back(message.value("score", "?"));
  return scores;
}

bool isScoreText(const std::string& score) {
  static const std::regex pattern("[SDT]([1-9]|1[0-9]|20)|BULL|OUTER|MISS");
  return std::regex_match(score, pattern);
}

void expectWellFormed(const nlohmann::json& message, int cameras = 3) {
  ASSERT_TRUE(message.is_object()) << message;
  for (const char* key :
       {"camera", "confidence", "position", "processing_time", "score", "timestamp"}) {
    EXPECT_TRUE(message.contains(key)) << "missing \"" << key << "\" in " << message;
  }
  EXPECT_EQ(message.size(), 6u) << message;
  EXPECT_TRUE(message["camera"].is_number_integer()) << message;
  EXPECT_TRUE(message["confidence"].is_number_float()) << message;
  EXPECT_TRUE(message["processing_time"].is_number_integer()) << message;
  EXPECT_TRUE(message["timestamp"].is_number_integer()) << message;
  EXPECT_TRUE(message["score"].is_string()) << message;
  ASSERT_TRUE(message["position"].is_object()) << message;
  EXPECT_TRUE(message["position"]["x"].is_number()) << message;
  EXPECT_TRUE(message["position"]["y"].is_number()) << message;
  EXPECT_GE(message["camera"].get<int>(), -1);
  EXPECT_LT(message["camera"].get<int>(), cameras);
  EXPECT_GE(message["confidence"].get<double>(), 0.0);
  EXPECT_LE(message["confidence"].get<double>(), 1.0);
}

// Renders a scene of three cameras and that many rounds into the directory, with these extra
// veltrax-sim options.
void renderScene(const fs::path& out, int rounds, const std::vector<std::string>& simOptions) {
  std::vector<std::string> sim = {
      kBinaryDir + "/veltrax-sim", "scene",   "--out", out.string(), "--rounds",
      std::to_string(rounds),      "--width", kWidth,  "--height",   kHeight};
  sim.insert(sim.end(), simOptions.begin(), simOptions.end());
  const std::string log = out.string() + "_sim.log";
  ASSERT_EQ(run(sim, log), 0) << readFile(log);
}

class SceneE2e_Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    dir = fs::temp_directory_path() / ("veltrax_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(previous);
    if (!HasFailure()) fs::remove_all(dir);  // kept for diagnosis otherwise
  }
  fs::path previous, dir;

  // Runs veltrax on the scene's first cameras through the demo client, which stops it with
  // SIGINT once the videos have ended, and returns the messages it received. The client's own
  // verdict (every dart and END as thrown, veltrax ended by the SIGINT) must be a pass.
  std::vector<nlohmann::json> runScene(const fs::path& scene, int cameras) {
    const std::string tag = std::to_string(cameras) + "cams";
    const std::string clientLog = "client_" + tag + ".log";
    const int clientStatus =
        run({kPython, kSourceDir + "/scripts/demo_client.py", "--scene", scene.string(),
             "--veltrax", kBinaryDir + "/veltrax", "--cameras", std::to_string(cameras),
             "--runtime-log", "veltrax_" + tag + ".log", "--jsonl", "messages_" + tag + ".jsonl",
             "--timeout", "300", "--", "--width", kWidth, "--height", kHeight},
            clientLog);
    EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0) << readFile(clientLog);
    std::printf("FIGURES e2e %s:\n%s\n", tag.c_str(), readFile(clientLog).c_str());
    return readMessages("messages_" + tag + ".jsonl");
  }

  void expectScoredAsThrown(const std::vector<nlohmann::json>& messages, const fs::path& scene,
                            int cameras) {
    EXPECT_EQ(scoresOf(messages), thrownScores((scene / "truth.json").string()));
    for (const nlohmann::json& message : messages) {
      expectWellFormed(message, cameras);
      if (message.value("score", "") == "END") {
        EXPECT_EQ(message["camera"], -1);
        EXPECT_EQ(message["confidence"], 1.0);
      } else {
        EXPECT_TRUE(isScoreText(message.value("score", ""))) << message;
      }
    }
  }
};

// One round (three darts and the takeout) on rigs of one, two and three cameras: the scene is
// rendered once, and a rig of N cameras watches its first N (what veltrax-sim --cameras N
// writes, byte for byte). Each rig gets the thrown scores and the END, in order.
TEST_F(SceneE2e_Scene, EveryRigScoresOneRoundAsThrown) {
  ASSERT_NO_FATAL_FAILURE(renderScene(dir / "scene", 1, {}));
  for (int cameras : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(cameras) + " cameras");
    expectScoredAsThrown(runScene(dir / "scene", cameras), dir / "scene", cameras);
  }
}

// The room brightens with darts on the board, a camera's exposure drops during the takeout, a
// lamp is switched on between the visits, and all the while daylight fades: no message comes
// from the light, and every dart and END of the scene arrives in its place with its score.
TEST_F(SceneE2e_Scene, ChangesOfLightBringNoExtraOrMissingMessage) {
  ASSERT_NO_FATAL_FAILURE(renderScene(
      dir / "scene", 2,
      {"--light",
       "sudden:+25:dart,exposure:-20:takeout:cam1,sudden:+30:between:left,gradual:-20"}));
  expectScoredAsThrown(runScene(dir / "scene", 3), dir / "scene", 3);
}

// Impact to score, counted in frames (scripts/measure_scene.py reads each throw's frame set from
// the "throw" events): 15 quiet frames and 6 averaged ones by default, and under the still rule
// 100 ms of still frames (two at 15 fps) and 3 averaged ones, with the same scores.
TEST_F(SceneE2e_Scene, StillRuleScoresTheSameDartsSixteenFramesSooner) {
  ASSERT_NO_FATAL_FAILURE(renderScene(dir / "scene", 1, {}));
  const std::vector<std::pair<std::string, int>> rules = {{"frames", 23}, {"still", 7}};
  for (const auto& [rule, frames] : rules) {
    SCOPED_TRACE(rule);
    const std::string json = "latency_" + rule + ".json";
    const std::string log = "measure_" + rule + ".log";
    const int status = run({kPython, kSourceDir + "/scripts/measure_scene.py", "--scene",
                            (dir / "scene").string(), "--veltrax", kBinaryDir + "/veltrax",
                            "--settle", rule, "--timeout", "300", "--json", json},
                           log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(log);
    std::printf("FIGURES latency %s:\n%s\n", rule.c_str(), readFile(log).c_str());
    std::ifstream in(json);
    const nlohmann::json row = nlohmann::json::parse(in)[0];
    EXPECT_EQ(row["right"], row["darts"]);
    EXPECT_EQ(row["missed"], 0);
    EXPECT_EQ(row["extra"], 0);
    EXPECT_EQ(row["endReceived"], row["endExpected"]);
    EXPECT_EQ(row["medianDelayFrames"], frames);
    EXPECT_EQ(row["worstDelayFrames"], frames);
  }
}

}  // namespace
