// The call state machine and the channel chain behind it: seance recorder and line commander.
#include <gtest/gtest.h>

#include "DecoderHarness.h"
#include "ExecCode.h"
#include "ProbeProtocol.h"
#include "RecordingDriver.h"

namespace talvik_test {
namespace {

enum class Slot { Event, Char, Data };

struct Transition {
  int state;  // reached from idle by Ring (1) or HookOff (2)
  Slot slot;
  int code;
  const char* passed;  // what the target receives, or none
  int next;
};

void reach(ExecSM& sm, int state) {
  if (state == CALL_RINGING) sm.onEvent(EXEC_RING);
  if (state == CALL_IN_PROGRESS) sm.onEvent(EXEC_HOOK_OFF);
}

TEST(ExecSM, TransitionsByStateAndCode) {
  const std::uint8_t text[] = {'1', '2'};
  const Transition table[] = {
      {CALL_IDLE, Slot::Event, EXEC_HOOK_OFF, "OutgoingStarted", CALL_IN_PROGRESS},
      {CALL_IDLE, Slot::Event, EXEC_RING, "Ring", CALL_RINGING},
      {CALL_IDLE, Slot::Event, EXEC_HOOK_ON, nullptr, CALL_IDLE},
      {CALL_IDLE, Slot::Event, EXEC_LINE_RESET, nullptr, CALL_IDLE},
      {CALL_IDLE, Slot::Event, EXEC_GROUP_END, nullptr, CALL_IDLE},
      {CALL_IDLE, Slot::Char, EXEC_KEY_DIGIT, nullptr, CALL_IDLE},
      {CALL_IDLE, Slot::Char, EXEC_INPUT_CHAR, nullptr, CALL_IDLE},
      {CALL_IDLE, Slot::Data, EXEC_INPUT_TEXT, nullptr, CALL_IDLE},
      {CALL_IDLE, Slot::Char, EXEC_HOOK_OFF, "OutgoingStarted 'x'", CALL_IN_PROGRESS},
      {CALL_RINGING, Slot::Event, EXEC_HOOK_OFF, "IncomingAnswered", CALL_IN_PROGRESS},
      {CALL_RINGING, Slot::Event, EXEC_HOOK_ON, "HookOn", CALL_IDLE},
      {CALL_RINGING, Slot::Event, EXEC_RING, nullptr, CALL_RINGING},
      {CALL_RINGING, Slot::Event, EXEC_LINE_RESET, "LineReset", CALL_RINGING},
      {CALL_RINGING, Slot::Char, EXEC_INPUT_CHAR, "InputChar 'x'", CALL_RINGING},
      {CALL_RINGING, Slot::Data, EXEC_INPUT_TEXT, "InputText \"12\"", CALL_RINGING},
      {CALL_RINGING, Slot::Event, EXEC_GROUP_END, "GroupEnd", CALL_RINGING},
      {CALL_IN_PROGRESS, Slot::Event, EXEC_HOOK_OFF, nullptr, CALL_IN_PROGRESS},
      {CALL_IN_PROGRESS, Slot::Event, EXEC_HOOK_ON, "HookOn", CALL_IDLE},
      {CALL_IN_PROGRESS, Slot::Event, EXEC_RING, nullptr, CALL_IN_PROGRESS},
      {CALL_IN_PROGRESS, Slot::Event, EXEC_LINE_RESET, "LineReset", CALL_IN_PROGRESS},
      {CALL_IN_PROGRESS, Slot::Char, EXEC_KEY_DIGIT, "KeyDigit 'x'", CALL_IN_PROGRESS},
      {CALL_IN_PROGRESS, Slot::Char, EXEC_OUTPUT_CHAR, "OutputChar 'x'", CALL_IN_PROGRESS},
      {CALL_IN_PROGRESS, Slot::Data, EXEC_INPUT_TEXT, "InputText \"12\"", CALL_IN_PROGRESS},
      {CALL_IN_PROGRESS, Slot::Event, EXEC_INCOMING_ANSWERED, "IncomingAnswered", CALL_IN_PROGRESS},
  };
  for (const Transition& t : table) {
    SCOPED_TRACE(testing::Message() << "state " << t.state << ", code " << t.code);
    ExecSM sm;
    RecordingSink target;
    reach(sm, t.state);
    sm.setTarget(&target);
    switch (t.slot) {
      case Slot::Event: sm.onEvent(t.code); break;
      case Slot::Char: sm.onChar(t.code, 'x'); break;
      case Slot::Data: sm.onData(t.code, text, 2); break;
    }
    std::vector<std::string> expected;
    if (t.passed != nullptr) expected.push_back(t.passed);
    EXPECT_EQ(target.events(), expected);
    EXPECT_EQ(sm.getState(), t.next);
  }
}

TEST(ExecSM, WithoutATargetTheStateStillMoves) {
  ExecSM sm;
  sm.onEvent(EXEC_RING);
  sm.onEvent(EXEC_HOOK_OFF);
  EXPECT_EQ(sm.getState(), CALL_IN_PROGRESS);
}

// A channel of a probe line on board 2, its events sent straight to its state machine.
class ChannelChain : public HarnessFixture {
 protected:
  void SetUp() override {
    HarnessFixture::SetUp();
    driver_.feed(boardAddedRecord(2, 8));
    driver_.feed(lineSetupRecord(2, 4, 1, ProbeProtocol::kCode));
    driver_.clearSent();
    sm_ = driver_.board(2)->lineEntry(5)->connections[0].sm.get();
  }

  ScopedProtocolKind probe_{ProbeProtocol::kind()};
  RecordingDriver driver_;
  ExecSM* sm_ = nullptr;
};

TEST_F(ChannelChain, AnsweredCallSendsItsControlAndLineWords) {
  sm_->onEvent(EXEC_RING);
  sm_->onEvent(EXEC_HOOK_OFF);
  sm_->onEvent(EXEC_HOOK_ON);
  EXPECT_EQ(driver_.sent(), (std::vector<Words>{
                                {0xCC00, 2, 5, 1, 2, 0xCC01, 2, 5, 1, 0x1105},
                                {0xCC00, 2, 5, 1, 3, 0xCC01, 2, 5, 1, 0x3105},
                                {0xCC00, 2, 5, 1, 5, 0xCC01, 2, 5, 1, 0x0105},
                            }));
  ASSERT_EQ(seances_->count(), 1);
  EXPECT_EQ(seances_->last().kind, SEANCE_INCOMING);
}

TEST_F(ChannelChain, DigitsInCallReachTheSeanceAndTheBoard) {
  sm_->onEvent(EXEC_HOOK_OFF);
  driver_.clearSent();
  sm_->onChar(EXEC_KEY_DIGIT, '5');
  EXPECT_EQ(driver_.sent(), (std::vector<Words>{{0xCC01, 2, 5, 1, 0x5305}}));
  sm_->onEvent(EXEC_HOOK_ON);
  EXPECT_EQ(seances_->last().outputNumber, "5");
  EXPECT_EQ(seances_->last().kind, SEANCE_OUTGOING);
}

TEST_F(ChannelChain, LineResetWritesTheSeanceAndKeepsTheCall) {
  sm_->onEvent(EXEC_HOOK_OFF);
  sm_->onChar(EXEC_KEY_DIGIT, '7');
  driver_.clearSent();
  sm_->onEvent(EXEC_LINE_RESET);
  EXPECT_EQ(driver_.sent(), (std::vector<Words>{{0xCC00, 2, 5, 1, 13}}));
  EXPECT_EQ(seances_->count(), 1);
  EXPECT_EQ(sm_->getState(), CALL_IN_PROGRESS);
  sm_->onEvent(EXEC_HOOK_ON);
  ASSERT_EQ(seances_->count(), 2);
  SeanceRecord second = seances_->last();
  EXPECT_EQ(second.kind, SEANCE_RESET);
  EXPECT_TRUE(second.ringTime.empty() && second.hookOffTime.empty() && second.outputNumber.empty());
  EXPECT_EQ(second.hookOnTime, FixedClock::kStamp);
}

}  // namespace
}  // namespace talvik_test
