// The Telrad decoder: its call script (directly and as stream records through the router), the
// frame checks with their statistics, the hook, ring, key and display rules, and the guard words.
#include <gtest/gtest.h>

#include <string>

#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolTelrad.h"

namespace talvik_test {
namespace {

// The exchange: command frames with their parameters and data.
Bytes command(std::uint8_t code, std::uint8_t first, std::uint8_t second, std::string_view data = {}) {
  // Puts the 0xFE mark at offset 3, the command code at 4 and its two parameters at 5 and 6. The
  // CRC follows the data, so a command without data is nine bytes, with the CRC at offsets 7 and
  // 8.
  Bytes bytes = {0x00, 0x00, 0x00, 0xFE, code, first, second};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return withCrc16X25(bytes);
}
const Bytes kRing = command(0xA6, 0x27, 0x00);
const Bytes kRingEnd = command(0xA6, 0x00, 0x00);
const Bytes kAtsHookUp = command(0xA3, 0x01, 0x2F);
const Bytes kAtsHookDown = command(0xA3, 0x05, 0x0B);
const Bytes kSpeakerOn = command(0xA3, 0x14, 0x03);
const Bytes kSpeakerOff = command(0xA3, 0x0A, 0xFC);
Bytes displayLine(std::string_view text) {
  // The explicit length 5 keeps the two NUL bytes of the prefix. Built from the bare literal, the
  // string would end after its first byte, 0xB5.
  return command(0xBA, 0x01, 0xFE, std::string("\xB5\x00\x00\xFE\xD5", 5) + std::string(text));
}
// The first or second line of a two-line display element.
Bytes twoLine(int line, std::string_view text) {
  // The line number, 1 or 2, travels as the second parameter. Ten bytes, 0x01 and nine zeros, come
  // before the text, which therefore starts at offset 17 of the frame.
  return command(0xD2, 0x05, std::uint8_t(line), std::string(1, '\x01') + std::string(9, '\0') + std::string(text));
}

// The set.
Bytes key(std::uint8_t code, std::uint8_t first = 0x44) {
  // A set frame has its 0xFE mark at offset 7 and the key code at 8, further in than in an
  // exchange frame. With the CRC it is twelve bytes long.
  return withCrc16X25({first, 0, 0, 0, 0, 0, 0, 0xFE, code, 0x00});
}
const Bytes kHookUp = key(0x0E);
const Bytes kHookDown = key(0x0F);
// The digits 1 to 9 have the codes 0x20 to 0x28, which is the character less 0x11: '1' is 0x31 and
// gives 0x20. Zero comes after nine, at 0x29, so the subtraction cannot serve for it.
Bytes digit(char d) { return key(d == '0' ? 0x29 : std::uint8_t(d - 0x11)); }

using Telrad = DecoderScriptFixture<ProtocolTelrad>;

// What a call from this side reports when no number was dialled or found on the display: the
// placeholder text goes out one character at a time between the hook events.
const Events kOutgoingNoNumber = join({{"HookOff"}, chars("OutputChar", "Number Not Defined"), {"HookOn"}});

// --- The call script --------------------------------------------------------------------------

TEST_F(Telrad, TheIncomingCallScriptGivesItsEventsTracesAndSeance) {
  playFile("telrad/incoming-call.txt");
  // The number keeps the trailing blank with which the decoder hands it over, and the seance
  // record below has the same. The two event lists differ in the third entry alone: HookOff is
  // reported, IncomingAnswered is passed on.
  EXPECT_EQ(connection().reported(), (Events{"Ring", "InputText \"5551234 \"", "HookOff", "HookOn"}));
  EXPECT_EQ(connection().passed(), (Events{"Ring", "InputText \"5551234 \"", "IncomingAnswered", "HookOn"}));
  EXPECT_EQ(traces(), (Events{"ATS  [ATS Ring]", "ATS", "ATS  <ATS find number>", "TA   [TA HOOK UP]",
                              "ATS  [ATS HOOK UP]", "TA   [TA HOOK DOWN] [HOOK ON]"}));
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  EXPECT_EQ(seance.inputNumber, "5551234 ");
  EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", 2, "00000000, 00000000, 00000000"),
                                  statisticsLine("ATS_STAT", 5, "00000000, 00000000, 00000000")}));
  EXPECT_TRUE(assertions_->reports().empty());
}

TEST_F(Telrad, TheOutgoingCallScriptGivesItsEventsAndSeance) {
  playFile("telrad/outgoing-call.txt");
  EXPECT_EQ(connection().passed(), join({{"OutgoingStarted"}, chars("KeyDigit", "201"), {"HookOn"}}));
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_OUTGOING);
  EXPECT_EQ(seance.outputNumber, "201");
  EXPECT_EQ(seance.inputNumber, "");
}

using TelradLine = DecoderLineFixture;

TEST_F(TelradLine, TheScriptAsStreamRecordsOfAProtocol0xC0LineGivesTheSameSeance) {
  expectSeanceOf({.script = "telrad/incoming-call.txt", .firstLine = 0, .channels = 1, .protocol = 0xC0, .line = 1,
                  .inputNumber = "5551234 ", .tracesEachPacketOnce = false});
}

// --- Frame checks -----------------------------------------------------------------------------

TEST_F(Telrad, BadFramesAreAnnotatedTracedAndCountedAndShownAtTheEndOfTheCall) {
  Bytes damaged = kRing;
  // Changes the code from 0xA6 to 0xA7 after the CRC was computed, so the frame keeps a valid
  // length and fails on the CRC alone.
  damaged[4] ^= 0x01;
  ats({0x7F});
  ats({0x01});
  ats({0x00, 0x00, 0x00, 0xFE, 0xA6, 0x27, 0x00});
  ats(damaged);
  ta({0x44, 0x00});
  ta(withCrc16X25({0x20, 0, 0, 0, 0, 0, 0, 0xFE, 0x0E, 0x00}));  // decoded, never traced
  Bytes damagedKey = kHookUp;
  damagedKey[8] ^= 0x01;
  ta(damagedKey);
  char atsCrc[64];
  // The trace gives the received CRC first and the computed one second. The received one is stored
  // low byte first, at offsets 7 and 8, and the computed one covers the seven bytes before it.
  std::snprintf(atsCrc, sizeof atsCrc, "[CRC ERR!!! (0x%04x != 0x%04x)!]", damaged[7] | (damaged[8] << 8),
                crc16X25(7, damaged.data()));
  char taCrc[64];
  std::snprintf(taCrc, sizeof taCrc, "[CRC ERR!!! (0x%04x != 0x%04x)!]", damagedKey[10] | (damagedKey[11] << 8),
                crc16X25(10, damagedKey.data()));
  // Seven frames were sent but five lines are expected: one exchange frame and the set frame
  // starting with 0x20 leave no trace.
  EXPECT_EQ(traces(), (Events{"ATS  Incorrect Packet", "ATS  [ERR: Invalid PacketSize = 7]", std::string("ATS  ") + atsCrc,
                              "TA  [ERR: Invalid PacketSize = 2]", std::string("TA  ") + taCrc}));
  // The frame starting with 0x20 carries the hook-up code and a valid CRC, yet it must not start a
  // call either.
  EXPECT_TRUE(connection().reported().empty());
  // A complete call is needed here because the statistics lines are written when a call ends. Its
  // two good frames raise the set's total from three to five, while the exchange stays at four.
  ta(kHookUp);
  ta(kHookDown);
  EXPECT_EQ(connection().reported(), kOutgoingNoNumber);
  EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", 5, "00000000, 00000001, 00000001"),
                                  statisticsLine("ATS_STAT", 4, "00000000, 00000001, 00000002")}));
}

TEST_F(Telrad, ParametersAndKeysAreNeverReadFromTheCrc) {
  // An 8-byte ring command whose second parameter would be the CRC's low byte (0x00), and a
  // 9-byte set frame whose CRC reads as the key mark and the hook-up key.
  ats({0x00, 0x00, 0xBA, 0xFE, 0xA6, 0x27, 0x00, 0x78});
  // The last two bytes are the CRC, so the payload ends at offset 6. A decoder that looked at
  // offsets 7 and 8 without first taking the CRC off the length would find 0xFE and 0x0E and
  // report a hook-up.
  ta({0x44, 0x00, 0x00, 0x00, 0x00, 0xB1, 0x99, 0xFE, 0x0E});
  EXPECT_TRUE(connection().reported().empty());
  // Bare direction labels show that both frames passed the size and CRC checks, and that no
  // command or key was recognised in them.
  EXPECT_EQ(traces(), (Events{"ATS", "TA"}));
}

// --- Calls ------------------------------------------------------------------------------------

Sent exchange(Bytes packet) { return {PacketSide::Ats, std::move(packet)}; }
Sent set(Bytes packet) { return {PacketSide::Ta, std::move(packet)}; }

// One call scenario: the frames in the order they are sent, from either side, and the complete
// list of events they must produce.
struct CallCase {
  const char* name;
  std::vector<Sent> steps;
  Events reported;
};

TEST_F(Telrad, HookRingKeyAndDisplayRules) {
  const CallCase cases[] = {
      {"an outgoing call's number from a display line",
       {set(kHookUp), exchange(displayLine("TO 555-1234")), set(kHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "5551234 "), {"HookOn"}})},
      {"dialled digits start the call; the number shown later is not sent and not scanned at the end",
       {set(digit('5')), set(digit('0')), exchange(displayLine("5551234")), exchange(displayLine("777")),
        set(kHookDown)},
       {"HookOff", "KeyDigit '5'", "KeyDigit '0'", "HookOn"}},
      {"the exchange's hook and speaker commands", {exchange(kAtsHookUp), exchange(kAtsHookDown)}, kOutgoingNoNumber},
      {"speaker on and off", {exchange(kSpeakerOn), set(key(0xD5)), exchange(kSpeakerOff)}, kOutgoingNoNumber},
      {"a ring that ends unanswered with no number", {exchange(kRing), exchange(kRingEnd)},
       join({{"Ring"}, chars("InputChar", "Number Not Defined"), {"GroupEnd", "HookOn"}})},
      {"a ring end while in call does nothing", {exchange(kRing), set(kHookUp), exchange(kRingEnd)}, {"Ring", "HookOff"}},
      {"a second line without a number: the first line is scanned instead",
       {exchange(kRing), exchange(twoLine(1, "FROM 5551234")), exchange(twoLine(2, "IVANOV"))},
       {"Ring", "InputText \"5551234 \""}},
      {"a number taken while idle is given at the end of the call",
       {exchange(displayLine("5551234")), exchange(command(0xA6, 0x0F, 0x00)), exchange(kRingEnd)},
       join({{"Ring"}, chars("InputChar", "5551234"), {"GroupEnd", "HookOn"}})},
      {"a number shown again is not sent again",
       {exchange(kRing), exchange(displayLine("5551234")), exchange(displayLine("5551234")), set(kHookDown)},
       {"Ring", "InputText \"5551234 \"", "HookOn"}},
      {"two digits are no number", {set(kHookUp), exchange(displayLine("55 12")), set(kHookDown)}, kOutgoingNoNumber},
      {"each call scans its own first line",
       {set(kHookUp), exchange(twoLine(1, "TO 5551234")), exchange(twoLine(2, "5551234")), set(kHookDown),
        set(kHookUp), exchange(twoLine(1, "TO 7654321")), exchange(twoLine(2, "CONNECTED")), set(kHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "5551234 "), {"HookOn", "HookOff"}, chars("KeyDigit", "7654321 "),
             {"HookOn"}})},
      {"a call whose display shows no number is not given the last call's first line",
       {set(kHookUp), exchange(twoLine(1, "TO 5551234")), exchange(twoLine(2, "IVANOV")), set(kHookDown),
        set(kHookUp), exchange(twoLine(2, "CONNECTED")), set(kHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "5551234 "), {"HookOn"}, kOutgoingNoNumber})},
      {"the screen keeps 70 bytes", {set(kHookUp), exchange(displayLine(std::string(66, 'x') + "5551234")), set(kHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "5551 "), {"HookOn"}})},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.steps);
    EXPECT_EQ(connection().reported(), c.reported);
  }
}

TEST_F(Telrad, KeysAreAnnotated) {
  ta(digit('0'));
  ta(digit('9'));
  ta(key(0xD5));
  EXPECT_EQ(traces(), (Events{"TA   [Key 0 Pressed]", "TA   [Key 9 Pressed]", "TA   [TA SP KEY DOWN]"}));
  // The first digit takes the line off hook by itself, before it is reported. The speaker key 0xD5
  // is annotated in the trace but adds no event here.
  EXPECT_EQ(connection().reported(), (Events{"HookOff", "KeyDigit '0'", "KeyDigit '9'"}));
}

// --- Guard words ------------------------------------------------------------------------------

class DamagedTelrad : public ProtocolTelrad {
 public:
  // Runs after the base constructor, so this value replaces the one set there. The second guard
  // word is left alone, which is why the log below still shows 0x5abcdef5 for it.
  DamagedTelrad() { guardWord1_ = 0x0BADF00D; }
};

using DamagedGuardWord = DecoderFixture<DamagedTelrad>;

TEST_F(DamagedGuardWord, EndOfCallWritesItsLinesAndRaisesTheAssertionHook) {
  ta(kHookUp);
  ta(kHookDown);
  Events texts = logTexts();
  EXPECT_EQ(linesFrom(texts, "ProtocolTelrad: FATAL ERROR!", 3),
            (Events{"ProtocolTelrad: FATAL ERROR!", "ProtocolTelrad: CHECK_WORD_1 = 0x0badf00d!",
                    "ProtocolTelrad: CHECK_WORD_2 = 0x5abcdef5!"}));
  // One damaged word gives one assertion report, although the log lines print both words.
  ASSERT_EQ(assertions_->reports().size(), 1u);
  EXPECT_EQ(assertions_->reports()[0].source, "ProtocolTelrad");
  // The expected source line is a fixed number, so a change to the line the decoder reports has to
  // be followed here.
  EXPECT_EQ(assertions_->reports()[0].line, 122);
}

}  // namespace
}  // namespace talvik_test
