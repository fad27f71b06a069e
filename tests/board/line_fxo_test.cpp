/*
 * Tests the FXO line from both ends: LineRig sends the board's commands, such as hook, dialling
 * and modes, while calls on the line model play the exchange and the far party. The outcome is
 * read from receipts and from the line's view. A tick is 10 ms; Until runs to an awaited receipt
 * or a limit in milliseconds and returns what came, Take empties what has gathered, and Ms and
 * Ticks let time pass. Receipts compare equal whatever their tick, so times are checked apart.
 * Leftover receipts have to be taken before an exact comparison.
 */
#include "line_rig.h"

namespace {

using namespace qboard::line_state;
namespace rt = qboard::receipt;
namespace cid = qboard::caller_id_code;
namespace op = qboard::opcode;
constexpr uint32_t L = LineRig::kFxo;

// Works on its own copy, so one batch of receipts can be filtered for several lines.
std::vector<Receipt> Only(std::vector<Receipt> v, uint32_t line) {
  std::erase_if(v, [&](const Receipt& r) { return r.line != line; });
  return v;
}

// Hook off and up to the dial tone.
void Seize(LineRig& rig, uint32_t line = L) {
  // Checks as well as prepares: the default 200 ms seizure and 300 ms to the tone fit in the
  // limit. Nothing is left to take afterwards.
  rig.Hook(line, true);
  EXPECT_EQ(rig.Until(State(line, kDialTone), 1000), (std::vector{State(line, kConnected), State(line, kDialTone)}));
}

// Dials a number and waits for the exchange to complete it.
void DialNumber(LineRig& rig, std::string_view number, uint8_t outcome, uint32_t line = L) {
  // Needs the line at dial tone, since the first receipt expected is the quiet that ends the tone.
  // The limit covers the keys and the 3 s the exchange waits after them.
  rig.ToneDial(line, number);
  const auto seen = rig.Until(State(line, outcome), 6000);
  EXPECT_EQ(seen, (std::vector{State(line, kQuiet), State(line, kDialDone), State(line, outcome)}));
}

TEST(FxoLine, OutgoingCallFromDialToneToRelease) {
  LineRig rig;
  rig.Hook(L, true);
  auto seen = rig.Until(State(L, kDialTone), 1000);
  ASSERT_EQ(seen, (std::vector{State(L, kConnected), State(L, kDialTone)}));
  EXPECT_EQ(seen[0].tick, 20u) << "the default outgoing off-hook time is 200 ms";
  EXPECT_EQ(seen[1].tick, 50u) << "dial tone 300 ms after the seizure";
  EXPECT_EQ(rig.View(L).state, "dial tone");

  rig.ToneDial(L, "1234");
  seen = rig.Until(State(L, kRingBack), 6000);
  ASSERT_EQ(seen, (std::vector{State(L, kQuiet), State(L, kDialDone), State(L, kRingBack)}));
  EXPECT_EQ(seen[0].tick, 60u) << "the first key (100 ms) ends the dial tone";
  // A pause follows the last key too: 50 + 4 * (10 + 10) = 130.
  EXPECT_EQ(seen[1].tick, 130u) << "four keys of 100 ms with 100 ms pauses";
  // The 3 s run from the end of the last key at tick 120, not from the dial-done receipt at 130:
  // 120 + 300 = 420.
  EXPECT_EQ(seen[2].tick, 420u) << "the number is complete 3 s after the last key";
  EXPECT_EQ(rig.View(L).dialled, "1234");

  EXPECT_TRUE(rig.Model(L).Answer().ok);
  rig.Ticks(1);
  EXPECT_EQ(rig.Take(), (std::vector{State(L, kQuiet), State(L, kFarEndVoice)}));
  EXPECT_EQ(rig.View(L).state, "connected");

  // The far party leaves while the board is still off hook, so the line gets busy tone and is
  // released when the board hangs up itself.
  EXPECT_TRUE(rig.Model(L).HangUp().ok);
  rig.Ticks(1);
  EXPECT_EQ(rig.Take(), std::vector{State(L, kBusy)});

  const uint64_t hungUp = rig.ctx.ticks;
  rig.Hook(L, false);
  seen = rig.Until(State(L, kReleased), 1000);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tick - hungUp, 30u) << "released after the default on-hook time of 300 ms";
  EXPECT_EQ(rig.View(L).state, "idle");
  EXPECT_FALSE(rig.View(L).offHook);
}

struct Outcome {
  // Becomes part of the test's name, so it may hold just letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*before)(qboard::LineModel&);  // the scenario before the number is complete
  std::vector<uint8_t> receipts;       // after the ring-back or busy receipt, within 2 s
};

class CalledParty : public testing::TestWithParam<Outcome> {};

TEST_P(CalledParty, AnswersRingsOrIsBusyAsTheScenarioSays) {
  LineRig rig;
  // The scenario is set while the line is still idle and must be remembered until the number is
  // complete.
  GetParam().before(rig.Model(L));
  Seize(rig);
  rig.ToneDial(L, "77");
  // "77" has its last key end 300 ms after the start and is complete at 3300 ms, so this wait
  // reaches the ring-back or busy receipt. Both batches go into one list, so it does not matter
  // which one an answer falls in.
  rig.Ms(3500);
  std::vector<uint8_t> codes;
  for (const auto& r : rig.Take()) codes.push_back(r.code);
  rig.Ms(2000);
  for (const auto& r : rig.Take()) codes.push_back(r.code);
  std::vector<uint8_t> want{kQuiet, kDialDone};
  want.insert(want.end(), GetParam().receipts.begin(), GetParam().receipts.end());
  EXPECT_EQ(codes, want);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CalledParty,
    testing::Values(Outcome{"rings", [](qboard::LineModel&) {}, {kRingBack}},
                    Outcome{"busy", [](qboard::LineModel& m) { m.SetBusy(true); }, {kBusy}},
                    Outcome{"free_again",
                            [](qboard::LineModel& m) {
                              // The later setting wins, and the call ends in ring-back as if the
                              // line had never been busy.
                              m.SetBusy(true);
                              m.SetBusy(false);
                            },
                            {kRingBack}},
                    Outcome{"answers_after_one_ring", [](qboard::LineModel& m) { m.Answer(); },
                            {kRingBack, kQuiet, kFarEndVoice}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FxoLine, BusyDuringRingBackGivesBusyTone) {
  LineRig rig;
  Seize(rig);
  DialNumber(rig, "5", kRingBack);
  EXPECT_TRUE(rig.Model(L).SetBusy(true).ok);
  rig.Ticks(1);
  EXPECT_EQ(rig.Take(), std::vector{State(L, kBusy)});
  EXPECT_EQ(rig.View(L).state, "busy");
}

TEST(FxoLine, DiallingTimesFollowTheFxoBlockAndTheDtmfTiming) {
  LineRig rig;
  // Outgoing off-hook 150 ms, incoming 400 ms, on-hook 500 ms; pulses 50 ms break, 50 ms make.
  rig.Command({LineRig::Word(op::kFxoBlock, 0, L), 400u << 16 | 150u, 50u << 24 | 50u << 16 | 500u});
  // The pause is in the high half and the key time in the low half: 30 ms and 50 ms.
  rig.Command({LineRig::Word(op::kDtmfDial, qboard::kDtmfTimingParam, L), 30u << 16 | 50u});
  rig.Hook(L, true);
  auto seen = rig.Until(State(L, kDialTone), 1000);
  EXPECT_EQ(seen[0].tick, 15u);

  // '2': break, make, break, then 600 ms between digits; '0': ten breaks, nine makes, 600 ms.
  const uint64_t start = rig.ctx.ticks;
  // The sum below is 230 ticks, or 2.3 s. The 600 ms after the last digit is part of it, so
  // dial-done waits for that gap as well.
  rig.PulseDial(L, "20");
  seen = rig.Until(State(L, kDialDone), 5000);
  EXPECT_EQ(seen.back().tick - start, uint64_t(5 + 5 + 5 + 60 + 10 * 5 + 9 * 5 + 60));
  // Lets the 3 s to completion run out and discards the outcome, so that the second call starts
  // with no receipts pending.
  rig.Ms(3500);
  rig.Take();
  EXPECT_EQ(rig.View(L).dialled, "20");

  rig.Hook(L, false);
  seen = rig.Until(State(L, kReleased), 1000);
  rig.Hook(L, true);
  seen = rig.Until(State(L, kDialTone), 1000);
  const uint64_t toneStart = rig.ctx.ticks;
  // W makes a pause and is not a digit: the exchange sees "98". The settings outlast the hang-up,
  // while the digits of the first call do not carry over.
  rig.ToneDial(L, "9W8");
  seen = rig.Until(State(L, kDialDone), 5000);
  EXPECT_EQ(seen.back().tick - toneStart, uint64_t(5 + 3 + 100 + 5 + 3)) << "50 ms keys, 30 ms pauses, a 1 s pause";
  rig.Ms(3500);
  EXPECT_EQ(rig.View(L).dialled, "98");
}

TEST(FxoLine, HookOnBeforeTheSeizureReportsNothingAndDialOnHookIsIgnored) {
  LineRig rig;
  rig.ToneDial(L, "1");
  rig.Hook(L, true);
  // 100 ms is half the default seizure time, so the line never connects and has nothing to
  // release. The 2 s that follow would show a late seizure or dial tone.
  rig.Ms(100);
  rig.Hook(L, false);
  rig.Ms(2000);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_EQ(rig.View(L).state, "idle");
}

TEST(FxoLine, DigitsDialledBeforeTheDialToneStillReachTheExchange) {
  LineRig rig;
  rig.Hook(L, true);
  rig.ToneDial(L, "42");
  const auto seen = rig.Until(State(L, kRingBack), 6000);
  // Neither dial tone nor quiet is reported: the digits came before the tone, so it never starts
  // and there is none to end.
  EXPECT_EQ(seen, (std::vector{State(L, kConnected), State(L, kDialDone), State(L, kRingBack)}));
  EXPECT_EQ(rig.View(L).dialled, "42");
}

// Incoming calls.

void SetCallerIdMode(LineRig& rig, uint8_t mode, uint32_t line = L) { rig.One(op::kCallerIdMode, mode, line); }

// The date and time are fixed so that the decoded message can be compared with a constant.
qboard::CallerIdInfo Caller(qboard::CallerIdFormat f, std::string number, std::string name = "") {
  qboard::CallerIdInfo id;
  id.format = f;
  id.number = std::move(number);
  id.name = std::move(name);
  id.dateTime = "12312359";
  return id;
}

struct FskCase {
  const char* name;
  qboard::CallerIdInfo id;
};

class FskCallerId : public testing::TestWithParam<FskCase> {};

TEST_P(FskCallerId, ComesBetweenTheFirstTwoRings) {
  LineRig rig;
  SetCallerIdMode(rig, 3);
  ASSERT_TRUE(rig.Model(L).Ring(GetParam().id).ok);
  // Built with the same call the expected data comes from. An empty message selects the branch
  // where the receipt reports that there is no caller ID.
  const auto message = qboard::BuildCallerIdMessage(GetParam().id);
  auto seen = rig.Until(State(L, kRing), 1000);
  EXPECT_EQ(seen.back().tick, 20u) << "reported once the burst lasted the ring filter's 200 ms";
  seen = rig.Until(State(L, kRing), 6000);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].tick, 520u) << "the next burst 5 s later";
  // The caller ID comes first, ahead of the second ring receipt, which is the order asked for
  // here.
  const Receipt& c = seen[0];
  EXPECT_EQ(c.type, rt::kCallerId);
  if (message.empty()) {
    EXPECT_EQ(c.code, cid::kNone);
    EXPECT_EQ(c.tick, 500u) << "no caller ID: reported when the second burst starts";
    EXPECT_TRUE(c.data.empty());
    return;
  }
  EXPECT_EQ(c.code, cid::kFskMessage);
  EXPECT_GT(c.tick, 150u);
  EXPECT_LT(c.tick, 500u);
  EXPECT_EQ(c.data, qboard::PackBytes(message));
  // The receipt holds packed words, so unpacking needs the message's length in bytes to know where
  // it ends.
  const auto shown = qboard::DecodeCallerIdMessage(qboard::UnpackBytes(c.data, message.size()));
  EXPECT_EQ(shown.number, GetParam().id.number);
  EXPECT_EQ(shown.name, GetParam().id.name);
  EXPECT_EQ(shown.dateTime, "12312359");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FskCallerId,
    testing::Values(FskCase{"sdmf", Caller(qboard::CallerIdFormat::Sdmf, "4951234567")},
                    FskCase{"mdmf", Caller(qboard::CallerIdFormat::Mdmf, "4951234567", "IVANOV")},
                    FskCase{"mdmf_private", Caller(qboard::CallerIdFormat::Mdmf, "", "")},
                    FskCase{"none", Caller(qboard::CallerIdFormat::None, "4951234567")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FxoLine, AnsweringARingConnectsAndStopsTheRinging) {
  LineRig rig;
  SetCallerIdMode(rig, 3);
  ASSERT_TRUE(rig.Model(L).Ring(Caller(qboard::CallerIdFormat::Sdmf, "123")).ok);
  rig.Until(State(L, kRing), 1000);
  EXPECT_FALSE(rig.Model(L).Ring({}).ok) << "already ringing";
  rig.Hook(L, true);
  const auto seen = rig.Until(State(L, kConnected), 1000);
  EXPECT_EQ(seen.size(), 1u) << "answered before the caller ID: none comes";
  // Long enough for two more bursts at 5 s apart, and for a dial tone.
  rig.Ms(12000);
  EXPECT_TRUE(rig.Take().empty()) << "no rings, no dial tone once answered";
  EXPECT_EQ(rig.View(L).state, "incoming call");

  ASSERT_TRUE(rig.Model(L).SendDigits("5#", qboard::DialMode::Tone).ok);
  rig.Ms(500);
  // The receipt gives a key's code and not its character: 5 for '5' and 14 for '#'.
  EXPECT_EQ(rig.Take(), (std::vector{Of(L, rt::kDtmfKey, 5), Of(L, rt::kDtmfKey, 14)}));

  // In an incoming call there is no dial tone to end, so dial-done is the sole receipt, and the
  // key goes to what the caller heard.
  rig.ToneDial(L, "0");
  rig.Ms(300);
  EXPECT_EQ(rig.Take(), std::vector{State(L, kDialDone)});
  EXPECT_EQ(rig.View(L).heard, "0") << "the caller hears the board's keys";

  ASSERT_TRUE(rig.Model(L).HangUp().ok);
  rig.Ticks(1);
  EXPECT_EQ(rig.Take(), std::vector{State(L, kBusy)});
}

TEST(FxoLine, RingFilterLongerThanTheBurstHidesTheRings) {
  LineRig rig;
  // A ring is reported once the burst has lasted as long as the filter. At 1500 ms no burst gets
  // there, though the exchange goes on ringing for the 12 s.
  rig.Command({LineRig::Word(op::kRingFilter, 0, L), 1500});
  ASSERT_TRUE(rig.Model(L).Ring({}).ok);
  rig.Ms(12000);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_TRUE(rig.View(L).state == "ringing");
}

TEST(FxoLine, ACallerGivingUpLeavesTheLineQuietAfterAWholeCadence) {
  LineRig rig;
  ASSERT_TRUE(rig.Model(L).Ring({}).ok);
  rig.Until(State(L, kRing), 1000);
  ASSERT_TRUE(rig.Model(L).HangUp().ok);
  const uint64_t gaveUp = rig.ctx.ticks;
  const auto seen = rig.Until(State(L, kQuiet), 6000);
  EXPECT_EQ(seen.size(), 1u);
  // The ring was reported at tick 20, so quiet comes at 520, just when the next ring would have
  // been reported. The line learns that the caller left from the ring that fails to come.
  EXPECT_EQ(seen[0].tick - gaveUp, 500u);
}

TEST(FxoLine, TheExchangeRefusesToRingALineThatIsOffHookOrCutOrACallerIdTooLong) {
  LineRig rig;
  // No time passes after the hook command, so a line that is off hook but not yet seized is
  // refused too.
  rig.Hook(L, true);
  EXPECT_FALSE(rig.Model(L).Ring({}).ok);
  // Back on hook first, so that the next refusal is due to the long number and not to the hook.
  rig.Hook(L, false);
  qboard::CallerIdInfo tooLong;
  tooLong.number = std::string(256, '1');
  EXPECT_FALSE(rig.Model(L).Ring(tooLong).ok) << "no number longer than a message could carry, even for a DTMF request";
  EXPECT_TRUE(rig.Model(L).Cut(true).ok);
  EXPECT_FALSE(rig.Model(L).Ring({}).ok);
}

struct AonCase {
  const char* name;
  uint8_t mode;
  std::string number;
  // Tries after the first one, so 2 allows three requests. They are used up just when no number
  // comes: "mode2" has 2 and gets its answer to the first.
  uint8_t retries;
  uint8_t code;
  uint32_t requests;  // requests made before the answer
};

class AonCallerId : public testing::TestWithParam<AonCase> {};

TEST_P(AonCallerId, IsAskedForOnceTheLineAnswers) {
  const AonCase& c = GetParam();
  LineRig rig;
  SetCallerIdMode(rig, c.mode);
  rig.One(op::kAonDelay, 2, L);     // 200 ms after the answer
  rig.One(op::kAonDuration, 3, L);  // a 300 ms request
  rig.One(op::kAonRetries, c.retries, L);
  qboard::CallerIdInfo id;
  id.number = c.number;
  ASSERT_TRUE(rig.Model(L).Ring(id).ok);
  rig.Until(State(L, kRing), 1000);
  rig.Hook(L, true);
  auto seen = rig.Until(State(L, kConnected), 1000);
  const uint64_t connected = seen.back().tick;
  // One request gives 20 + 70 = 90 ticks after the connection; three give 20 + 3 * 70 + 2 * 30 =
  // 290, inside the limit. A single receipt means that the tries without an answer are not
  // reported one by one.
  seen = rig.Until(Of(L, rt::kCallerId, c.code), 5000);
  ASSERT_EQ(seen.size(), 1u);
  // Delay, then per request its duration and 400 ms to the answer, 300 ms between requests.
  EXPECT_EQ(seen[0].tick - connected, 20u + c.requests * (30 + 40) + (c.requests - 1) * 30);
  if (c.number.empty()) {
    EXPECT_TRUE(seen[0].data.empty());
    return;
  }
  // The first word is the number of digits and the packed digits follow. The count tells the
  // unpacking where they end.
  ASSERT_GE(seen[0].data.size(), 1u);
  EXPECT_EQ(seen[0].data[0], c.number.size());
  const auto digits = qboard::UnpackBytes(std::span(seen[0].data).subspan(1), seen[0].data[0]);
  EXPECT_EQ(std::string(digits.begin(), digits.end()), c.number);
}

INSTANTIATE_TEST_SUITE_P(Modes, AonCallerId,
                         testing::Values(AonCase{"mode1", 1, "2345678", 0, cid::kAonNumberMode1, 1},
                                         AonCase{"mode2", 2, "2345678", 2, cid::kAonNumberMode2, 1},
                                         AonCase{"no_number_one_try", 1, "", 0, cid::kNone, 1},
                                         AonCase{"no_number_three_tries", 2, "", 2, cid::kNone, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FxoLine, AnOutgoingSeizureInDtmfCallerIdModeHasNoNumberToAskFor) {
  LineRig rig;
  SetCallerIdMode(rig, 1);
  rig.Hook(L, true);
  const auto seen = rig.Until(State(L, kDialTone), 1000);
  // The receipt for an outgoing call stands where an incoming call would bring the number, and the
  // dial tone still follows.
  EXPECT_EQ(seen, (std::vector{State(L, kConnected), Of(L, rt::kCallerId, cid::kOutgoing), State(L, kDialTone)}));
}

TEST(FxoLine, PolarityReversalsAreReportedAsTheModeSays) {
  LineRig rig;
  // Two reversals within one tick are both reported, in order, with the new state as the code.
  ASSERT_TRUE(rig.Model(L).ReversePolarity().ok);
  ASSERT_TRUE(rig.Model(L).ReversePolarity().ok);
  rig.Ticks(1);
  EXPECT_EQ(rig.Take(), (std::vector{Of(L, rt::kPolarity, 1), Of(L, rt::kPolarity, 0)}));

  rig.One(op::kPolarityMode, 0, L);
  rig.Model(L).ReversePolarity();
  rig.Ticks(1);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_TRUE(rig.View(L).polarityReversed);
  // The fourth reversal brings the polarity back to normal while reports are off, so the one in
  // mode 2 below is reported with code 1.
  rig.Model(L).ReversePolarity();

  // Mode 2: a reversal during ring-back is the far end's answer.
  rig.One(op::kPolarityMode, 2, L);
  Seize(rig);
  DialNumber(rig, "3", kRingBack);
  rig.Model(L).ReversePolarity();
  rig.Ticks(1);
  // The reversal itself is still reported, ahead of the two receipts that Answer() gives.
  EXPECT_EQ(rig.Take(), (std::vector{Of(L, rt::kPolarity, 1), State(L, kQuiet), State(L, kFarEndVoice)}));
  EXPECT_EQ(rig.View(L).state, "connected");
}

struct BreakCase {
  const char* name;
  // 0 turns detection off, 1 reports a break while the line is off hook, and 2 also reports it on
  // hook.
  uint8_t mode;
  bool offHook;
  bool reported;
};

class LineBreak : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreak, IsReportedAfterTheThreshold) {
  const BreakCase& c = GetParam();
  LineRig rig;
  rig.One(op::kBreakMode, c.mode, L);
  // The threshold counts in units of 100 ms, so 5 is the 50 ticks checked at the end.
  rig.One(op::kBreakThreshold, 5, L);  // 500 ms
  if (c.offHook) Seize(rig);
  ASSERT_TRUE(rig.Model(L).Cut(true).ok);
  const uint64_t cut = rig.ctx.ticks;
  // Four times the threshold, so that an empty result means no report at all and a second report
  // would show.
  rig.Ms(2000);
  const auto seen = rig.Take();
  if (!c.reported) {
    EXPECT_TRUE(seen.empty());
    return;
  }
  ASSERT_EQ(seen, std::vector{State(L, kLineBreak)});
  EXPECT_EQ(seen[0].tick - cut, 50u);
}

INSTANTIATE_TEST_SUITE_P(Modes, LineBreak,
                         testing::Values(BreakCase{"off_hook", 1, true, true}, BreakCase{"on_hook", 1, false, false},
                                         BreakCase{"always_on_hook", 2, false, true},
                                         BreakCase{"detection_off", 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FxoLine, ACutLineGivesNoDialToneUntilItIsWholeAgain) {
  LineRig rig;
  rig.Model(L).Cut(true);
  rig.Hook(L, true);
  rig.Ms(1000);
  EXPECT_EQ(rig.Take(), std::vector{State(L, kLineBreak)});
  rig.Model(L).Cut(false);
  // The board has stayed off hook, so the seizure goes ahead once the line is whole, with no new
  // hook command.
  EXPECT_EQ(rig.Until(State(L, kDialTone), 1000), (std::vector{State(L, kConnected), State(L, kDialTone)}));
}

TEST(FxoLine, FlashInACallGivesRecallDialTone) {
  LineRig rig;
  Seize(rig);
  DialNumber(rig, "1", kRingBack);
  rig.Model(L).Answer();
  rig.Ticks(1);
  // Drops the receipts of the answer, so that the count below sees the dial tone alone.
  rig.Take();
  const uint64_t start = rig.ctx.ticks;
  // The flash length is in units of 100 ms: 3 makes 300 ms, and the dial tone comes 30 ticks
  // later.
  rig.One(op::kFlash, 3, L);
  const auto seen = rig.Until(State(L, kDialTone), 1000);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tick - start, 30u);
  EXPECT_EQ(rig.View(L).state, "dial tone");
}

TEST(FxoLine, TheFxomLineBehavesAsAnFxoLine) {
  LineRig rig;
  // Seize does the checking here: it expects the same receipts from the FXOM line as from an FXO
  // line.
  Seize(rig, LineRig::kFxom);
  EXPECT_EQ(rig.View(LineRig::kFxom).kind, LINE_KIND_FXOM);
}

TEST(FxoLine, LinesAreIndependent) {
  LineRig rig;
  rig.Hook(L, true);
  rig.Model(LineRig::kFxo2).Ring({});
  rig.Ms(1000);
  // Take empties the receipts of every line at once, so the batch is kept and filtered twice.
  const auto all = rig.Take();
  EXPECT_EQ(Only(all, L), (std::vector{State(L, kConnected), State(L, kDialTone)}));
  EXPECT_EQ(Only(all, LineRig::kFxo2), std::vector{State(LineRig::kFxo2, kRing)});
}

TEST(FxoLine, FarEndScenarioRefusals) {
  LineRig rig;
  auto& m = rig.Model(L);
  EXPECT_FALSE(m.HangUp().ok) << "no call";
  EXPECT_FALSE(m.SendDigits("1", qboard::DialMode::Tone).ok) << "no call";
  EXPECT_FALSE(m.Flash().ok) << "FXS only";
  Seize(rig);
  DialNumber(rig, "1", kRingBack);
  // No tick runs after this, yet the refusals below already see a call: the state changes at once
  // and the receipts follow on the next tick.
  m.Answer();
  EXPECT_FALSE(m.SendDigits("1", qboard::DialMode::Pulse).ok) << "tones only";
  // One bad character refuses the whole string, even after a good digit.
  EXPECT_FALSE(m.SendDigits("1x", qboard::DialMode::Tone).ok);
  EXPECT_FALSE(m.SendDigits("", qboard::DialMode::Tone).ok);
  EXPECT_FALSE(m.Answer().ok) << "already in a call";
}

}  // namespace
