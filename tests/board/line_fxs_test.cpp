/*
 * Drives an FXS line, where the board feeds a telephone, through LineRig: the test plays both the
 * host, by sending command packets, and the person at the phone, by calling the line's model.
 * Neither side has a visible effect until the rig's clock runs, at 10 ms a tick, so the tests act,
 * advance time, then compare receipts and the line's view. Receipts pile up in the rig until Take
 * or Until removes them, so a step that must not see earlier ones has to drain them first. Two
 * parameterised suites cover caller ID display and loop timing.
 */
#include "line_rig.h"

namespace {

using namespace qboard::line_state;
namespace rt = qboard::receipt;
namespace op = qboard::opcode;
constexpr uint32_t L = LineRig::kFxs;

// One reason letter serves both the number and the name. It matters just for a field left empty:
// with 'P' and no number, the display must show 'P' as the number's reason.
qboard::CallerIdInfo Caller(qboard::CallerIdFormat f, std::string number, std::string name, char reason = 'O') {
  qboard::CallerIdInfo id;
  id.format = f;
  id.number = std::move(number);
  id.name = std::move(name);
  id.noNumberReason = id.noNameReason = reason;
  id.dateTime = "03081230";
  return id;
}

// Rings the phone as the host's long ring request does: generator mode, message, cadence.
void RingWithCallerId(LineRig& rig, const std::vector<uint8_t>& message, uint8_t cadence = 1) {
  // The generator mode has to be set before the ring. With the same block and ring but no mode
  // command, the phone's display stays invalid.
  rig.One(op::kCallerIdMode, 3, L);
  rig.CallerIdBlock(L, message);
  rig.One(op::kRing, cadence, L);
}

// The name becomes the suffix of the test's name, so it may hold letters, digits and underscores
// but no spaces or hyphens.
struct DisplayCase {
  const char* name;
  qboard::CallerIdInfo id;
  uint8_t cadence;
};

class PhoneDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(PhoneDisplay, ShowsTheCallerIdSentAfterTheFirstBurst) {
  const DisplayCase& c = GetParam();
  LineRig rig;
  const auto message = qboard::BuildCallerIdMessage(c.id);
  // A message that cannot be built comes back empty, and the transfer time worked out below would
  // then mean nothing.
  ASSERT_FALSE(message.empty());
  RingWithCallerId(rig, message, c.cadence);
  // Length of the first ring burst in ticks: 1 s for cadence 1, 2 s for cadence 2.
  const uint32_t burst = c.cadence == 2 ? 200 : 100;
  // The data starts 50 ticks, or 500 ms, after the burst ends. With cadence 1 that is tick 150,
  // with cadence 2 tick 250, and the transfer time of the whole message, type and length bytes
  // included, comes on top.
  const uint32_t shown = burst + 50 + qboard::LineTicks(qboard::CallerIdTransferMs(message.size()));
  // Stopping one tick short and then stepping once pins the display to an exact tick, so a
  // transfer that ends early fails as well as one that ends late.
  rig.Ticks(shown - 1);
  EXPECT_FALSE(rig.View(L).display.valid) << "not before the transfer ends";
  rig.Ticks(1);
  const auto display = rig.View(L).display;
  ASSERT_TRUE(display.valid);
  EXPECT_EQ(display.type, c.id.format == qboard::CallerIdFormat::Sdmf ? qboard::kSdmfType : qboard::kMdmfType);
  EXPECT_EQ(display.dateTime, "03081230");
  EXPECT_EQ(display.number, c.id.number);
  EXPECT_EQ(display.name, c.id.name);
  // A reason is shown in place of a number, so it must be 0 when a number was sent.
  EXPECT_EQ(display.numberReason, c.id.number.empty() ? c.id.noNumberReason : 0);
  // This also empties the record, so the answer that follows is the sole receipt Until can return.
  EXPECT_TRUE(rig.Take().empty()) << "ringing an FXS line reports nothing";

  ASSERT_TRUE(rig.Model(L).Answer().ok);
  // Ringing has already used up ticks, so the hook-up time is measured from here and not from
  // zero.
  const uint64_t lifted = rig.ctx.ticks;
  const auto seen = rig.Until(State(L, kAnswered), 1000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tick - lifted, 20u) << "the loop closed for the default hook-up time of 200 ms";
  EXPECT_FALSE(rig.View(L).ringing);
  EXPECT_EQ(rig.View(L).state, "off hook");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PhoneDisplay,
    testing::Values(DisplayCase{"sdmf", Caller(qboard::CallerIdFormat::Sdmf, "84951234567", ""), 1},
                    DisplayCase{"sdmf_private", Caller(qboard::CallerIdFormat::Sdmf, "", "", 'P'), 1},
                    DisplayCase{"mdmf", Caller(qboard::CallerIdFormat::Mdmf, "4951234567", "PETROVA"), 1},
                    DisplayCase{"mdmf_long_cadence", Caller(qboard::CallerIdFormat::Mdmf, "1", "A"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FxsLine, AnsweringBeforeTheCallerIdDropsIt) {
  LineRig rig;
  RingWithCallerId(rig, qboard::BuildCallerIdMessage(Caller(qboard::CallerIdFormat::Sdmf, "1", "")));
  // 500 ms falls inside the 1 s first burst, before any caller ID data could start.
  rig.Ms(500);
  rig.Model(L).Answer();
  EXPECT_EQ(rig.Until(State(L, kAnswered), 1000).size(), 1u);
  // Five seconds is well past the point where the data would have ended, so a transfer that was
  // merely delayed would show up here.
  rig.Ms(5000);
  EXPECT_FALSE(rig.View(L).display.valid);
}

// Lifting the phone reports kAnswered while it is being rung and kConnected otherwise. Stopping
// the ring must therefore clear the ringing state as well as the pending message.
TEST(FxsLine, StoppingTheRingDropsTheCallerIdAndThePhoneThenOnlyConnects) {
  LineRig rig;
  RingWithCallerId(rig, qboard::BuildCallerIdMessage(Caller(qboard::CallerIdFormat::Sdmf, "1", "")));
  rig.Ms(500);
  // Cadence 0 stops the ring.
  rig.One(op::kRing, 0, L);
  EXPECT_FALSE(rig.View(L).ringing);
  rig.Ms(5000);
  EXPECT_FALSE(rig.View(L).display.valid);
  rig.Model(L).Answer();
  EXPECT_EQ(rig.Until(State(L, kConnected), 1000).size(), 1u);
}

TEST(FxsLine, WithoutAGeneratorModeTheBlockIsNotSent) {
  LineRig rig;
  rig.CallerIdBlock(L, qboard::BuildCallerIdMessage(Caller(qboard::CallerIdFormat::Sdmf, "1", "")));
  rig.One(op::kRing, 1, L);
  rig.Ms(5000);
  EXPECT_FALSE(rig.View(L).display.valid);
}

TEST(FxsLine, PhoneOffHookUnrungConnectsAndOnHookReleases) {
  LineRig rig;
  ASSERT_TRUE(rig.Model(L).Answer().ok);
  // The phone is off hook from the moment Answer is called, though the board reports it 200 ms
  // later, so a second lift is refused at once.
  EXPECT_FALSE(rig.Model(L).Answer().ok);
  auto seen = rig.Until(State(L, kConnected), 1000);
  // No tick has run before the lift, so the absolute tick equals the hook-up time here.
  EXPECT_EQ(seen[0].tick, 20u);
  rig.One(op::kRing, 1, L);
  EXPECT_FALSE(rig.View(L).ringing) << "an off-hook phone is not rung";
  ASSERT_TRUE(rig.Model(L).HangUp().ok);
  const uint64_t down = rig.ctx.ticks;
  seen = rig.Until(State(L, kReleased), 2000);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tick - down, 80u) << "the default hook-down time of 800 ms";
  EXPECT_FALSE(rig.Model(L).HangUp().ok);
}

// One way of opening and closing the loop, with the receipts the board must make of it under given
// time limits. An empty receipt list means that the action must pass unreported.
struct LoopCase {
  const char* name;
  std::vector<uint32_t> fxsBlock;  // words 1-3 of the FXS block; empty: the defaults
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*act)(qboard::LineModel&);
  // Compared in order by line, type and code; ticks and data words are ignored. Pulse dialling
  // "305" gives codes 3, 10 and 5, as the digit 0 is ten pulses.
  std::vector<Receipt> receipts;
};

class LoopDetector : public testing::TestWithParam<LoopCase> {};

TEST_P(LoopDetector, TellsDigitsFlashesAndHangUpsApart) {
  const LoopCase& c = GetParam();
  LineRig rig;
  if (!c.fxsBlock.empty()) {
    // The limits are set before the phone is lifted, so they also govern the hook-up. 800 << 16 |
    // 200, for example, means 800 ms of open loop for a hang-up and 200 ms of closed loop for a
    // hook-up.
    std::vector<uint32_t> w{LineRig::Word(op::kFxsBlock, 0, L)};
    w.insert(w.end(), c.fxsBlock.begin(), c.fxsBlock.end());
    rig.Command(w);
  }
  rig.Model(L).Answer();
  // Until takes the kConnected receipt out of the record; left there, it would come first in the
  // list compared below.
  rig.Until(State(L, kConnected), 1000);
  c.act(rig.Model(L));
  // Ten seconds lets the slowest case finish, including the pause that closes the last pulse
  // digit.
  rig.Ms(10000);
  EXPECT_EQ(rig.Take(), c.receipts);
}

// FXS block words: hook-down << 16 | hook-up, pause << 24 | pulse << 16 | flash, pulse mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopDetector,
    testing::Values(
        LoopCase{"pulse_digits", {}, [](qboard::LineModel& m) { m.SendDigits("305", qboard::DialMode::Pulse); },
                 {Of(L, rt::kPulseDigit, 3), Of(L, rt::kPulseDigit, 10), Of(L, rt::kPulseDigit, 5)}},
        LoopCase{"dtmf_keys", {}, [](qboard::LineModel& m) { m.SendDigits("1*0#AD", qboard::DialMode::Tone); },
                 {Of(L, rt::kDtmfKey, 0), Of(L, rt::kDtmfKey, 12), Of(L, rt::kDtmfKey, 13), Of(L, rt::kDtmfKey, 14),
                  Of(L, rt::kDtmfKey, 3), Of(L, rt::kDtmfKey, 15)}},
        LoopCase{"flash", {}, [](qboard::LineModel& m) { m.Flash(); }, {State(L, kFlash)}},
        // Flash time 200 ms: the phone's 300 ms break is too long for a flash, too short to hang up.
        LoopCase{"flash_too_long", {800u << 16 | 200u, 150u << 24 | 100u << 16 | 200u, 0},
                 [](qboard::LineModel& m) { m.Flash(); }, {}},
        // Hook-down 250 ms: the same break is a hang-up, then the phone is off hook again.
        LoopCase{"flash_as_hang_up", {250u << 16 | 200u, 150u << 24 | 100u << 16 | 200u, 0},
                 [](qboard::LineModel& m) { m.Flash(); }, {State(L, kReleased), State(L, kConnected)}},
        // Pulse time 50 ms: the phone's 60 ms breaks are no pulses but flashes.
        LoopCase{"pulses_too_long", {800u << 16 | 200u, 150u << 24 | 50u << 16 | 600u, 0},
                 [](qboard::LineModel& m) { m.SendDigits("2", qboard::DialMode::Pulse); },
                 {State(L, kFlash), State(L, kFlash)}},
        // Pulse pause 30 ms: the 40 ms makes split a digit into single pulses.
        LoopCase{"pause_too_short", {800u << 16 | 200u, 30u << 24 | 100u << 16 | 600u, 0},
                 [](qboard::LineModel& m) { m.SendDigits("2", qboard::DialMode::Pulse); },
                 {Of(L, rt::kPulseDigit, 1), Of(L, rt::kPulseDigit, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FxsLine, ALockedLineSeesNothingAndRingsNot) {
  LineRig rig;
  rig.One(op::kLock, 0xF0, L);
  rig.Model(L).Answer();
  rig.Ms(1000);
  rig.Model(L).SendDigits("5", qboard::DialMode::Tone);
  rig.Ms(1000);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_EQ(rig.View(L).state, "locked");
  // The phone is hung up first, so that the refused ring is due to the lock and not to an off-hook
  // phone.
  rig.Model(L).HangUp();
  rig.One(op::kRing, 1, L);
  EXPECT_FALSE(rig.View(L).ringing);

  // The phone is lifted while the line is still locked, so the report after unlocking comes from
  // the loop's present state and not from a fresh lift.
  rig.Model(L).Answer();
  rig.One(op::kLock, 0, L);
  EXPECT_EQ(rig.Until(State(L, kConnected), 1000).size(), 1u) << "unlocked, the off-hook phone is seen again";
}

TEST(FxsLine, ThePhoneHearsTheBoardsDigitsAndTones) {
  LineRig rig;
  rig.Model(L).Answer();
  rig.Until(State(L, kConnected), 1000);
  // Pause in the high half, tone in the low half, both in milliseconds.
  rig.Command({LineRig::Word(op::kDtmfDial, qboard::kDtmfTimingParam, L), 40u << 16 | 60u});
  const uint64_t start = rig.ctx.ticks;
  rig.ToneDial(L, "12#");
  const auto seen = rig.Until(State(L, kDialDone), 2000);
  EXPECT_EQ(seen.size(), 1u);
  // The pause after the last key counts too: 3 x (60 + 40) = 300 ms, or 30 ticks.
  EXPECT_EQ(seen[0].tick - start, 30u) << "three 60 ms keys with 40 ms pauses";
  EXPECT_EQ(rig.View(L).heard, "12#");

  rig.Command({LineRig::Word(op::kTone, 1, L), 425});
  rig.One(op::kPbxTone, 2, L);
  EXPECT_EQ(rig.View(L).toneHz, 425u);
  EXPECT_EQ(rig.View(L).pbxTone, 2u);
  // Parameter 0 turns the tone off, and the view then reports 0 Hz.
  rig.Command({LineRig::Word(op::kTone, 0, L), 0});
  EXPECT_EQ(rig.View(L).toneHz, 0u);
}

TEST(FxsLine, HardwareParametersAreKept) {
  LineRig rig;
  // Gains travel as two's complement in the parameter byte: -9 is sent as 0xF7 and must be
  // sign-extended when read back.
  rig.One(op::kRxGain, uint8_t(-9), L);
  rig.One(op::kTxGain, uint8_t(-14), L);
  rig.One(op::kFxsPolarity, 1, L);
  const auto v = rig.View(L);
  EXPECT_EQ(v.rxGain, -9);
  EXPECT_EQ(v.txGain, -14) << "0xDA is the transmit gain";
  EXPECT_TRUE(v.polarityReversed);
}

// Each refusal comes back as a result with ok false. The first four are actions for the far end of
// another kind of line; the rest depend on the hook state or on the keys a phone has.
TEST(FxsLine, FarEndScenarioRefusals) {
  LineRig rig;
  auto& m = rig.Model(L);
  EXPECT_FALSE(m.Ring({}).ok) << "the board rings an FXS phone";
  EXPECT_FALSE(m.SetBusy(true).ok);
  EXPECT_FALSE(m.ReversePolarity().ok);
  EXPECT_FALSE(m.Cut(true).ok);
  EXPECT_FALSE(m.SendDigits("1", qboard::DialMode::Tone).ok) << "on hook";
  EXPECT_FALSE(m.Flash().ok) << "on hook";
  // From here the phone is off hook, so a refusal is about the key itself. No ticks are needed
  // before digits are accepted.
  m.Answer();
  EXPECT_FALSE(m.SendDigits("*", qboard::DialMode::Pulse).ok);
  EXPECT_FALSE(m.SendDigits("W", qboard::DialMode::Tone).ok) << "a phone has no pause key";
  EXPECT_TRUE(m.SendDigits("D", qboard::DialMode::Tone).ok) << "a phone has the D key";
}

}  // namespace
