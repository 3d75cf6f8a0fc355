// End to end: the real veltrax binary on short rendered scenes (rounds of three darts and a
// takeout, under constant and changing light, on rigs of one to three cameras), watched by an
// independent WebSocket client written in Python.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

const std::string kBinaryDir = VELTRAX_BINARY_DIR;
const std::string kSourceDir = VELTRAX_SOURCE_DIR;
// Debian's interpreter: python3-websocket is installed for it.
const char* const kPython = "/usr/bin/python3";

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

bool isScoreText(const std::string& score) {
  static const std::regex pattern("[SDT]([1-9]|1[0-9]|20)|BULL|OUTER|MISS");
  return std::regex_match(score, pattern);
}

void expectWellFormed(const nlohmann::json& message, int cameras = 3) {
  ASSERT_TRUE(message.is_object()) << message;
  for (const char* key : {"camera", "confidence", "position", "processing_time", "score",
                          "timestamp"}) {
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

  // Renders a 640x360 scene of that many cameras with these extra veltrax-sim options, runs
  // veltrax on it until the client has every message of the scene or gives up, and returns the
  // messages.
  std::vector<nlohmann::json> runScene(int rounds, const std::vector<std::string>& simOptions,
                                       int cameras = 3) {
    std::vector<std::string> sim = {kBinaryDir + "/veltrax-sim", "scene", "--out", "scene",
                                    "--rounds", std::to_string(rounds), "--width", "640",
                                    "--height", "360", "--cameras", std::to_string(cameras)};
    sim.insert(sim.end(), simOptions.begin(), simOptions.end());
    EXPECT_EQ(run(sim, "sim.log"), 0) << readFile("sim.log");

    std::string cams;
    for (int i = 0; i < cameras; ++i)
      cams += (i ? ",scene/cam" : "scene/cam") + std::to_string(i) + ".mp4";
    const pid_t veltrax = spawn({kBinaryDir + "/veltrax", "--width", "640", "--height", "360",
                                 "--cams", cams},
                                "veltrax.log");
    const int clientStatus =
        run({kPython, kSourceDir + "/scripts/demo_client.py", "--scene", "scene", "--jsonl",
             "messages.jsonl", "--quiet", "--timeout", "200"},
            "client.log");
    kill(veltrax, SIGINT);
    const int veltraxStatus = waitFor(veltrax);

    EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0)
        << readFile("client.log");
    // SIGINT ends the runtime with the signal number as its exit status.
    EXPECT_TRUE(WIFEXITED(veltraxStatus) && WEXITSTATUS(veltraxStatus) == SIGINT)
        << "status " << veltraxStatus;
    return readMessages("messages.jsonl");
  }
};

// One round on a rig of one, two or three cameras: three scores and an END, each in its place.
class SceneE2e_Rig : public SceneE2e_Scene, public ::testing::WithParamInterface<int> {};

TEST_P(SceneE2e_Rig, OneRoundArrivesAsThreeScoresAndAnEnd) {
  const int cameras = GetParam();
  const std::vector<nlohmann::json> messages = runScene(1, {}, cameras);
  ASSERT_EQ(messages.size(), 4u) << readFile("client.log");
  for (const nlohmann::json& message : messages) expectWellFormed(message, cameras);
  for (size_t i = 0; i < 3; ++i) {
    const std::string score = messages[i]["score"];
    EXPECT_TRUE(isScoreText(score)) << "dart " << i + 1 << ": " << score;
  }
  EXPECT_EQ(messages[3]["score"], "END");
  EXPECT_EQ(messages[3]["camera"], -1);
  EXPECT_EQ(messages[3]["confidence"], 1.0);
  std::printf("FIGURES e2e %d cameras: %s\n", cameras, readFile("client.log").c_str());
}

INSTANTIATE_TEST_SUITE_P(RigSizes, SceneE2e_Rig, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Cameras";
                         });

// The room brightens with darts on the board, a camera's exposure drops during the takeout, a
// lamp is switched on between the visits, and all the while daylight fades: no message comes
// from the light, and every dart and END of the scene arrives in its place.
TEST_F(SceneE2e_Scene, ChangesOfLightBringNoExtraOrMissingMessage) {
  const std::vector<nlohmann::json> messages = runScene(
      2, {"--light",
          "sudden:+25:dart,exposure:-20:takeout:cam1,sudden:+30:between:left,gradual:-20"});
  ASSERT_EQ(messages.size(), 8u) << readFile("client.log");
  for (size_t i = 0; i < messages.size(); ++i) {
    expectWellFormed(messages[i]);
    const std::string score = messages[i]["score"];
    if (i % 4 == 3) EXPECT_EQ(score, "END") << "message " << i + 1;
    else EXPECT_TRUE(isScoreText(score)) << "message " << i + 1 << ": " << score;
  }
  std::printf("FIGURES e2e light: %s\n", readFile("client.log").c_str());
}

}  // namespace
