// What the event stream tells as a visit goes by: motion changes, numbered throws, the takeout
// that begins with the third dart in and ends with the board clear, the cameras' frame rates,
// and the user's corrections of throws.
#include "detector/event_publisher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "service/event_feed.h"

namespace {

using motion_processing::MotionResult;

class EventPublisher_Events : public ::testing::Test {
 protected:
  void SetUp() override {
    event_feed::instance().clear();
    cursor = event_feed::instance().newestCursor();
  }

  // Types of the events published since the last call.
  std::vector<std::string> published() {
    std::vector<std::string> types;
    std::string text;
    while (event_feed::instance().next(cursor, text, 0))
      types.push_back(nlohmann::json::parse(text)["type"].get<std::string>() +
                      stateOf(nlohmann::json::parse(text)));
    return types;
  }

  static std::string stateOf(const nlohmann::json& event) {
    return event.contains("state") ? ":" + event["state"].get<std::string>() : "";
  }

  // One calibrated frame set: the motion state after it and, when judged, the agreed darts and
  // the score.
  void frame(int motionState, int darts = -1, const std::string& score = "") {
    MotionResult motion;
    motion.state = motionState;
    dart_processing::DartStateResult dartState;
    score_processing::ScoreResult result;
    if (darts >= 0) {
      dartState.state = static_cast<dart_processing::DartBoardState>(darts);
      dartState.cameras.resize(3);
    }
    if (!score.empty()) {
      result.score = score;
      result.valid = true;
    }
    publisher.judged(motion, dartState, result, {});
  }

  EventPublisher publisher;
  uint64_t cursor = 0;
};

TEST_F(EventPublisher_Events, ThrowsAndTakeoutOfAVisitComeInOrder) {
  using namespace motion_processing;
  frame(IDLE);
  EXPECT_TRUE(published().empty()) << "no change, no event";
  for (int dart = 1; dart <= 3; ++dart) {
    frame(TRACKING);
    frame(SETTLING);
    frame(DETECTED, dart, "S" + std::to_string(dart));
    frame(COOLDOWN);
    frame(IDLE);
  }
  const std::vector<std::string> throwEvents = published();
  const std::vector<std::string> oneThrow = {"motion:tracking", "motion:settling",
                                             "motion:detected", "throw",
                                             "motion:cooldown", "motion:idle"};
  ASSERT_EQ(throwEvents.size(), 3 * oneThrow.size());
  EXPECT_EQ(std::vector<std::string>(throwEvents.begin(), throwEvents.begin() + 6), oneThrow);

  // The hand comes in with three darts on the board, and the board is judged clear.
  frame(TRACKING);
  frame(DETECTED, 0, "END");
  EXPECT_EQ(published(), (std::vector<std::string>{"motion:tracking", "takeout_started",
                                                   "motion:detected", "takeout_finished"}));
}

// Throws are numbered through the run, across visits, and name the frame set that judged them;
// a correction names the score the throw held until then (an earlier correction's), and a throw
// never made is refused without an event.
TEST_F(EventPublisher_Events, ThrowsAreNumberedAndCorrectionsNameTheOldAndNewScore) {
  using namespace motion_processing;
  for (const char* score : {"S1", "T20", "D5", "END", "BULL"}) {
    publisher.framesArrived({});
    frame(DETECTED, 1, score);
  }
  std::vector<int> numbers;
  std::vector<long> frameSets;
  std::string text;
  while (event_feed::instance().next(cursor, text, 0)) {
    const nlohmann::json event = nlohmann::json::parse(text);
    if (event["type"] != "throw") continue;
    numbers.push_back(event["throw"]);
    frameSets.push_back(event["frameSet"]);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(frameSets, (std::vector<long>{1, 2, 3, 5}));

  std::string refusal;
  ASSERT_TRUE(publisher.correctThrow(2, "S20", refusal)) << refusal;
  ASSERT_TRUE(publisher.correctThrow(2, "T1", refusal)) << refusal;
  for (int unknown : {0, 5, -1}) {
    EXPECT_FALSE(publisher.correctThrow(unknown, "S20", refusal)) << unknown;
    EXPECT_NE(refusal.find(std::to_string(unknown)), std::string::npos) << refusal;
  }
  std::vector<nlohmann::json> corrections;
  while (event_feed::instance().next(cursor, text, 0)) {
    nlohmann::json event = nlohmann::json::parse(text);
    event.erase("timestamp");
    corrections.push_back(event);
  }
  EXPECT_EQ(corrections,
            (std::vector<nlohmann::json>{
                {{"type", "correction"}, {"throw", 2}, {"old", "T20"}, {"new", "S20"}},
                {{"type", "correction"}, {"throw", 2}, {"old", "S20"}, {"new", "T1"}}}));
}

TEST_F(EventPublisher_Events, MovementWithFewerThanThreeDartsIsNotATakeout) {
  using namespace motion_processing;
  frame(DETECTED, 2, "T20");
  frame(IDLE);
  published();
  frame(TRACKING);
  EXPECT_EQ(published(), std::vector<std::string>{"motion:tracking"});
}

TEST_F(EventPublisher_Events, FrameRatesCountOnlyTheFramesEachCameraDelivered) {
  const std::vector<cv::Mat> all(3, cv::Mat(4, 4, CV_8UC3));
  std::vector<cv::Mat> withoutThird = all;
  withoutThird[2] = cv::Mat();
  publisher.framesArrived(all);
  int sets = 1;
  std::string text;
  while (!event_feed::instance().next(cursor, text, 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    publisher.framesArrived(withoutThird);
    ++sets;
  }
  const nlohmann::json event = nlohmann::json::parse(text);
  ASSERT_EQ(event["type"], "cameras");
  const double first = event["cameras"][0]["fps"].get<double>();
  const double third = event["cameras"][2]["fps"].get<double>();
  EXPECT_EQ(event["cameras"][1]["fps"].get<double>(), first);
  // Camera 2 delivered one frame of the sets in the same period (rates are in tenths).
  ASSERT_GT(third, 0.0);
  EXPECT_NEAR(first / third, sets, 0.15 * sets);
}

}  // namespace
