/*
 * Checks the pieces the line program is built from, first alone and then at its packet entrance.
 * Caller ID messages are built, decoded and packed into words; dial characters are mapped to codes
 * and back; the DTMF detector and digit sender are stepped tick by tick. The packet tests then
 * send raw words through LineRig and read the counters, which sort what arrives into accepted,
 * malformed and meant for something else.
 */
#include "line_rig.h"

#include "qboard/digit_sender.h"

namespace {

namespace op = qboard::opcode;
using Bytes = std::vector<uint8_t>;

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Both formats open with a type byte and the length of what follows. SDMF then runs date and
// number together, 8 + 7 = 15 bytes, and a reason letter takes the number's place, 8 + 1 = 9. MDMF
// gives each field its own type and length, so "123" takes 5 bytes and "ANNA" 6. A missing field
// changes its parameter type too: 0x02 becomes 0x04 for the number, 0x07 becomes 0x08 for the
// name.
TEST(CallerIdMessage, SdmfAndMdmfLayouts) {
  qboard::CallerIdInfo id;
  id.dateTime = "01020304";
  id.format = qboard::CallerIdFormat::Sdmf;
  id.number = "5551234";
  EXPECT_EQ(qboard::BuildCallerIdMessage(id), Cat({{0x04, 15}, Text("01020304"), Text("5551234")}));
  id.number.clear();
  id.noNumberReason = 'P';
  EXPECT_EQ(qboard::BuildCallerIdMessage(id), Cat({{0x04, 9}, Text("01020304"), Text("P")}));

  id.format = qboard::CallerIdFormat::Mdmf;
  id.number = "123";
  id.name = "ANNA";
  EXPECT_EQ(qboard::BuildCallerIdMessage(id),
            Cat({{0x80, 10 + 5 + 6, 0x01, 8}, Text("01020304"), {0x02, 3}, Text("123"), {0x07, 4}, Text("ANNA")}));
  id.number.clear();
  id.name.clear();
  id.noNumberReason = 'O';
  id.noNameReason = 'P';
  EXPECT_EQ(qboard::BuildCallerIdMessage(id),
            Cat({{0x80, 10 + 3 + 3, 0x01, 8}, Text("01020304"), {0x04, 1, 'O', 0x08, 1, 'P'}}));

  id.format = qboard::CallerIdFormat::None;
  EXPECT_TRUE(qboard::BuildCallerIdMessage(id).empty());
}

// The length byte sets the limit: 8 date bytes and 247 digits make 255, or 257 bytes with the
// two-byte header. One more digit gives an empty message, not a shortened one, so callers must
// check for empty.
TEST(CallerIdMessage, FieldsLongerThanReceiversKeepStillTravelUpTo255Bytes) {
  qboard::CallerIdInfo id;
  id.format = qboard::CallerIdFormat::Sdmf;
  id.number = std::string(247, '7');
  const auto message = qboard::BuildCallerIdMessage(id);
  ASSERT_EQ(message.size(), 257u);
  EXPECT_EQ(message[1], 255);
  EXPECT_EQ(qboard::DecodeCallerIdMessage(message).number, id.number);
  id.number += '7';
  EXPECT_TRUE(qboard::BuildCallerIdMessage(id).empty());
}

TEST(CallerIdMessage, MalformedMessagesDecodeAsInvalid) {
  const std::vector<Bytes> bad = {
      {},
      {0x04},
      {0x04, 9, '0', '1'},                                  // length past the data
      Cat({{0x04, 7}, Text("0102030")}),                    // SDMF shorter than its date
      Cat({{0x80, 4, 0x02, 9}, Text("12")}),                // parameter past the body
      Cat({{0x81, 2, 0x02, 0}}),                            // unknown message type
  };
  for (const auto& m : bad) EXPECT_FALSE(qboard::DecodeCallerIdMessage(m).valid) << testing::PrintToString(m);
  // The body is 7 bytes: a four-byte parameter of type 0x33, then three bytes for the number. The
  // decoder has to use the unknown parameter's length to find the next one.
  const auto skipped = qboard::DecodeCallerIdMessage(Cat({{0x80, 7, 0x33, 2, 'x', 'y', 0x02, 1, '9'}}));
  EXPECT_TRUE(skipped.valid) << "unknown parameters are skipped";
  EXPECT_EQ(skipped.number, "9");
}

TEST(CallerIdMessage, BytesPackLowLaneFirst) {
  const Bytes b{1, 2, 3, 4, 5};
  EXPECT_EQ(qboard::PackBytes(b), (std::vector<uint32_t>{0x04030201, 0x05}));
  // Packing pads the last word with zeros and keeps no byte count, so the caller must pass the
  // length, here 5, to get the same bytes back.
  EXPECT_EQ(qboard::UnpackBytes(qboard::PackBytes(b), 5), b);
  EXPECT_EQ(qboard::UnpackBytes(qboard::PackBytes(b), 99), (Bytes{1, 2, 3, 4, 5, 0, 0, 0})) << "bounded by the words";
}

TEST(DialCodes, KeysAndPulses) {
  using qboard::DialMode;
  // An empty code means that the character cannot be dialled in that mode.
  struct Case {
    DialMode mode;
    char c;
    std::optional<uint8_t> code;
  };
  // Code 15 is the pause in both modes, which leaves tone 'D' without a code. Tone keys count
  // along the keypad rows from 0, so '1' is 0 and 'A' is 3, while pulse codes are the number of
  // pulses, 10 for '0'.
  const Case cases[] = {{DialMode::Tone, '1', 0}, {DialMode::Tone, 'A', 3},  {DialMode::Tone, '*', 12},
                        {DialMode::Tone, '0', 13}, {DialMode::Tone, '#', 14}, {DialMode::Tone, 'W', 15},
                        {DialMode::Tone, 'D', {}}, {DialMode::Tone, 'a', {}}, {DialMode::Pulse, '1', 1},
                        {DialMode::Pulse, '0', 10}, {DialMode::Pulse, 'w', 15}, {DialMode::Pulse, '*', {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(qboard::DialCodeOf(c.mode, c.c), c.code) << c.c;
    // The pause is left out of the way back; the other codes must return the character they came
    // from.
    if (c.code && *c.code != 15) {
      EXPECT_EQ(qboard::DialCodeChar(c.mode, *c.code), c.c);
    }
  }
  EXPECT_EQ(qboard::DialCodeChar(DialMode::Pulse, 11), 0) << "no digit of 11 pulses";
}

TEST(DtmfDetector, NeedsFortyMillisecondsOfTonePerKey) {
  qboard::DtmfDetector d;
  // Three ticks are 30 ms, one short of the limit. The silence that follows must reset the count,
  // or the next three ticks would add up to six and report the key.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.Tick(5));
  EXPECT_FALSE(d.Tick(std::nullopt));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.Tick(5));
  EXPECT_EQ(d.Tick(5), std::optional<uint8_t>(5));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(d.Tick(5)) << "once per tone";
  // A change of key restarts the count just as silence does, so key 6 needs four ticks of its own.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.Tick(6));
  EXPECT_EQ(d.Tick(6), std::optional<uint8_t>(6)) << "a new key without a pause";
}

// The first tick must report done even with nothing to send, or whoever waits for the end of
// dialling would wait for good.
TEST(DigitSender, AnEmptyStringStillFinishes) {
  qboard::DigitSender s;
  s.Add(qboard::DialMode::Tone, {}, {});
  const auto signal = s.Tick();
  EXPECT_TRUE(signal.done);
  EXPECT_FALSE(s.Busy());
}

// The words go out exactly as given, with the expected rise of the malformed and not-for-us
// counters.
struct PacketCase {
  const char* name;
  uint32_t resource;
  std::vector<uint32_t> words;
  uint64_t bad;
  uint64_t other;
};

class LinePackets : public testing::TestWithParam<PacketCase> {};

TEST_P(LinePackets, OnlyWellFormedCommandsForAnalogueLinesAreTaken) {
  const PacketCase& c = GetParam();
  LineRig rig;
  rig.CommandTo(c.resource, c.words);
  // Two seconds leave time for a command taken by mistake to show itself in a receipt or a hook
  // change.
  rig.Ms(2000);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_EQ(rig.lines.Stats().badCommands, c.bad);
  EXPECT_EQ(rig.lines.Stats().otherCommands, c.other);
  EXPECT_EQ(rig.lines.Stats().commands, 0u);
  for (uint32_t line : {LineRig::kFxs, LineRig::kFxo}) EXPECT_FALSE(rig.View(line).offHook);
}

constexpr uint32_t kFxoAddress = qboard::kLineResourceBase | LineRig::kFxo;
constexpr uint32_t kHookOff = 0xB5010000 | LineRig::kFxo;

// Counts are checked against the words present. The dial word announces 5, the line and four
// codes, but three words follow; the caller ID word announces 9 bytes, which need three words, but
// two follow. A sound command for a place that is no analogue line counts as other, not as bad.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinePackets,
    testing::Values(PacketCase{"empty", kFxoAddress, {}, 1, 0},
                    PacketCase{"fxo_block_short", kFxoAddress, {0x43000000 | LineRig::kFxo, 1}, 1, 0},
                    PacketCase{"dial_count_past_words", kFxoAddress, {0xC9000005, LineRig::kFxo, 1, 2}, 1, 0},
                    PacketCase{"dial_without_line", kFxoAddress, {0xC9000000}, 1, 0},
                    PacketCase{"caller_id_past_words", kFxoAddress, {0xC1090000 | LineRig::kFxs, 0, 0}, 1, 0},
                    PacketCase{"timing_block_short", kFxoAddress, {0xD5FF0000 | LineRig::kFxo}, 1, 0},
                    PacketCase{"voice_address", qboard::kVoiceResourceBase | 2, {kHookOff}, 0, 1},
                    PacketCase{"switch_address", qboard::kSwitchResource, {kHookOff}, 0, 1},
                    PacketCase{"e1_time_slot", kFxoAddress, {0xB5010000 | LineRig::kE1}, 0, 1},
                    PacketCase{"past_the_lines", kFxoAddress, {0xB501FFFF}, 0, 1},
                    PacketCase{"past_the_interfaces", qboard::kLineResourceBase | 0xFFFF, {kHookOff}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinePackets, OtherOpcodesForALineReportNothing) {
  LineRig rig;
  for (uint32_t opcode = 0; opcode < 256; ++opcode) {
    // Some of these do not fit the fixed words sent below. In a dial command the low half is a
    // count and not a line, and a caller ID block with parameter 0x7F would need 127 bytes where
    // 12 are given.
    if (opcode == op::kHook || opcode == op::kRing || opcode == op::kToneDial || opcode == op::kPulseDial ||
        opcode == op::kFlash || opcode == op::kCallerIdBlock) {
      continue;
    }
    // Three further words follow each command, so that opcodes which expect a block are not
    // counted as too short.
    for (uint32_t line : {LineRig::kFxs, LineRig::kFxo}) rig.Command({opcode << 24 | 0x7F0000 | line, 0x12345678, 9, 9});
  }
  rig.Ms(10000);
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_EQ(rig.lines.Stats().badCommands, 0u);
}

// Both lines are off hook before the restart, so idle afterwards shows that the state was cleared,
// the phone's own hook included.
TEST(LinePackets, TheRestartLeavesEveryLineIdle) {
  LineRig rig;
  rig.Hook(LineRig::kFxo, true);
  rig.Model(LineRig::kFxs).Answer();
  rig.Ms(1000);
  rig.lines.Restart(rig.desc);
  EXPECT_EQ(rig.View(LineRig::kFxo).state, "idle");
  EXPECT_FALSE(rig.View(LineRig::kFxs).offHook);
  // Line gives null both for a time slot of the trunk, which exists but is not analogue, and for a
  // number past the last line.
  EXPECT_EQ(rig.lines.Line(LineRig::kE1), nullptr);
  EXPECT_EQ(rig.lines.Line(1000), nullptr);
}

}  // namespace
