// Reading a knocked camera from the command line: CAM:DX,DY[,DEG], and clear refusals.
#include <string>

#include <gtest/gtest.h>

#include "sim/scene_writer.h"

namespace {

// One command-line text and what parsing it must give. Rows for refused texts stop after valid, so
// their remaining fields are zero and the test returns before reading them.
struct KnockText {
  const char* text;
  bool valid;
  int camera;
  double dx, dy, turnDeg;
};

class KnockSim_Parsing : public ::testing::TestWithParam<KnockText> {};

TEST_P(KnockSim_Parsing, ReadsCameraShiftAndTurn) {
  const KnockText& c = GetParam();
  scene_writer::Knock knock;
  std::string error;
  // ASSERT rather than EXPECT: if acceptance itself is wrong, the checks below would compare the
  // wrong set of fields.
  ASSERT_EQ(scene_writer::parseKnock(c.text, knock, error), c.valid) << c.text;
  if (!c.valid) {
    // The message has to quote the whole rejected text, so that a user can see which argument was
    // refused.
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    EXPECT_EQ(knock.camera, -1) << "a refused knock leaves none";
    return;
  }
  EXPECT_EQ(knock.camera, c.camera);
  EXPECT_DOUBLE_EQ(knock.shiftPx.x, c.dx);
  EXPECT_DOUBLE_EQ(knock.shiftPx.y, c.dy);
  EXPECT_DOUBLE_EQ(knock.turnDeg, c.turnDeg);
}

// The turn is optional and reads as 0 when left out, as in "1:3,2". Cameras run from 0 to 2, so 3
// and -1 are refused, as are a missing DY, a fourth number and trailing characters such as the x
// in "2x".
INSTANTIATE_TEST_SUITE_P(Texts, KnockSim_Parsing,
                         ::testing::Values(KnockText{"1:3,2", true, 1, 3, 2, 0},
                                           KnockText{"0:-4,-3,-0.5", true, 0, -4, -3, -0.5},
                                           KnockText{"2:0.5,1.5,0.25", true, 2, 0.5, 1.5, 0.25},
                                           KnockText{"3:1,1", false}, KnockText{"-1:1,1", false},
                                           KnockText{"1:3", false}, KnockText{"1:3,2,0.3,9", false},
                                           KnockText{"1:3,2x", false},
                                           KnockText{"cam1:3,2", false}));

}  // namespace
