// The Nortel decoder: the call scripts of tests/data/nortel with their events, seances and main-log
// lines (also as stream records through the router), the display texts' fields and words, and how
// calls start, end and deliver their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "DecoderScript.h"
#include "protocols/ProtocolNortel.h"

namespace talvik_test {
namespace {

using Nortel = DecoderScriptFixture<ProtocolNortel>;

// A display text packet: the first field's end in byte 1, 0x80 in byte 2, each further field
// behind a 3-byte header whose second byte is the header's and the field's length.
Bytes display(std::initializer_list<std::string_view> fields) {
  // The fields "ABC" and "DE" give 00 06 80 A B C 00 05 00 D E: 6 is the index just past ABC, and
  // 5 is the 3-byte header plus the two characters of DE.
  Bytes bytes = {0x00, 0x00, 0x80};
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) bytes.insert(bytes.end(), {0x00, static_cast<std::uint8_t>(field.size() + 3), 0x00});
    bytes.insert(bytes.end(), field.begin(), field.end());
    // Set after the insert, when the size equals the end of the first field; the later fields must
    // not change it.
    if (first) bytes[1] = static_cast<std::uint8_t>(bytes.size());
    first = false;
  }
  return bytes;
}

const Bytes kRing = {0x00, 0x00, 0x0E};
const Bytes kRelease = {0x45};
const Bytes kHookUp = {0xCD};
const Bytes kHookDown = {0xCC};

// The keypad codes run from 1 to 10 with 0 last, so '5' is 0x85 and '0' is 0x8A.
Bytes key(char digit) { return {static_cast<std::uint8_t>(0x80 | (digit == '0' ? 10 : digit - '0'))}; }
Bytes printed(char symbol) { return {0x00, 0x00, 0x66, static_cast<std::uint8_t>(symbol)}; }

// The main-log lines of the call messages, texts and statistics.
Events callLines(const std::vector<std::string>& texts) {
  Events lines;
  // Trace lines and other log text are dropped by prefix; the remaining lines keep their order, on
  // which the script test relies.
  for (const std::string& text : texts)
    if (text.rfind("===", 0) == 0 || text.rfind("-*- ", 0) == 0) lines.push_back(text);
  return lines;
}

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  Events reported;
  Events passed;
  int kind;
  std::string outputNumber;
  std::string inputNumber;
  Events messages;  // main-log call lines before the statistics
  int taAll;
  int atsAll;
};

TEST_F(Nortel, EachCallScriptGivesItsEventsSeanceAndLogLines) {
  // One display text, "5551234 JOHN", is split into words, each delivered with a blank and a
  // GroupEnd. In the outgoing call the text 201 is detected after hookOn and before hookOn -> OUT,
  // so it still belongs to the call that is ending. The incoming call counts 3 exchange packets
  // although its trace has four station lines: the handset going down ends the call and writes the
  // statistics before the release arrives.
  const ScriptCase cases[] = {
      {"nortel/incoming-call.txt",
       join({{"Ring"}, chars("InputChar", "5551234 "), {"GroupEnd"}, chars("InputChar", "JOHN "),
             {"GroupEnd", "HookOff", "HookOn"}}),
       join({{"Ring"}, chars("InputChar", "5551234 "), {"GroupEnd"}, chars("InputChar", "JOHN "),
             {"GroupEnd", "IncomingAnswered", "HookOn"}}),
       SEANCE_INCOMING, "", "5551234 JOHN ",
       {"=== RingOn ===", "=== Text ===\t\tdetect text: [5551234]", "=== Text ===\t\tdetect text: [JOHN]",
        "=== hookOff ===", "=== hookOff -> OUT ===", "=== hookOn ===", "=== hookOn -> OUT ==="},
       2, 3},
      {"nortel/outgoing-call.txt",
       join({{"HookOff"}, chars("OutputChar", "201"), {"HookOn"}}),
       join({{"OutgoingStarted"}, chars("OutputChar", "201"), {"HookOn"}}),
       SEANCE_OUTGOING, "201", "",
       {"=== hookOff ===", "=== hookOff -> OUT ===", "=== hookOn ===", "=== Text ===\t\tdetect text: [201]",
        "=== hookOn -> OUT ==="},
       5, 3},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    playFile(c.file);
    EXPECT_EQ(connection().reported(), c.reported);
    EXPECT_EQ(connection().passed(), c.passed);
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    EXPECT_EQ(seance.hookOffTime, FixedClock::kStamp);
    EXPECT_EQ(seance.hookOnTime, FixedClock::kStamp);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    EXPECT_EQ(callLines(logTexts()), join({c.messages,
                                           {statisticsLine("TEL_STAT", c.taAll, "00000000, 00000000, 00000000"),
                                            statisticsLine("ATS_STAT", c.atsAll, "00000000, 00000000, 00000000")}}));
  }
}

TEST_F(Nortel, TraceLinesOfTheIncomingCall) {
  playFile("nortel/incoming-call.txt");
  // The clock text is traced like a caller's text, although it adds nothing to the input number.
  EXPECT_EQ(traces(), (Events{"station [Ring On]", "station print text '5551234 JOHN'[Find Text]", "phone   [Hook UP]",
                              "station print text '10:20pm'[Find Text]", "phone   [Hook DOWN]",
                              "station [ATS Release]"}));
}

using NortelLine = DecoderLineFixture;

TEST_F(NortelLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "nortel/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0xD0, .line = 5,
                  .inputNumber = "5551234 JOHN "});
}

// --- Packets and display fields -------------------------------------------------------------

struct TraceCase {
  const char* name;
  PacketSide side;
  Bytes packet;
  std::string trace;
};

TEST_F(Nortel, PacketsAndDisplayFieldsAsTraced) {
  // A packet that is not understood still gives a bare "phone" or "station" line. In the overrun
  // case the bytes 0x41 0x50 0x43 would be a header claiming 80 bytes in a packet of 8, so they
  // are read as the characters APC behind AB. A field end of 0xFF is cut to the packet's end. Of
  // the range limits, 'z' is 0x7A and stays, while 0x7B and 0x1F are passed over.
  const TraceCase cases[] = {
      {"a set packet of two bytes", PacketSide::Ta, {0x82, 0x83}, "phone"},
      {"an empty set packet", PacketSide::Ta, {}, "phone"},
      {"keys outside the keypad", PacketSide::Ta, {0x8B}, "phone   [Key Unknown]"},
      {"a memory key", PacketSide::Ta, {0xA3}, "phone   [Key Unknown]"},
      {"a keypad digit", PacketSide::Ta, {0x8A}, "phone   [Key 0]"},
      {"an unknown exchange message", PacketSide::Ats, {0x12, 0x34}, "station"},
      {"a printed symbol", PacketSide::Ats, printed('#'), "station PrintSymbol '#'"},
      {"fields behind their headers", PacketSide::Ats, display({"ABC", "DE", "F"}),
       "station print text 'ABCDEF'[Find Text]"},
      {"a header whose field runs past the packet is text", PacketSide::Ats,
       {0x00, 0x05, 0x80, 'A', 'B', 0x41, 0x50, 0x43}, "station print text 'ABAPC'[Find Text]"},
      {"a field end past the packet", PacketSide::Ats, {0x00, 0xFF, 0x80, 'A', 'B'},
       "station print text 'AB'[Find Text]"},
      {"a header at the last byte is text", PacketSide::Ats, {0x00, 0x05, 0x80, 'A', 'B', 0x43},
       "station print text 'ABC'[Find Text]"},
      {"characters outside 0x20..0x7A are passed over", PacketSide::Ats, {0x00, 0x07, 0x80, 'a', 0x7B, 0x1F, 'z'},
       "station print text 'az'[Find Text]"},
      {"an escape message that is not a release", PacketSide::Ats, {0x00, 0x00, 0x1B, 0x00, 0x01}, "station"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    send(c.side, c.packet);
    EXPECT_EQ(traces(), Events{c.trace});
    // None of these packets may start a call; texts received while idle are held back, so even the
    // display cases report nothing.
    EXPECT_TRUE(connection().reported().empty());
  }
}

// --- Calls ----------------------------------------------------------------------------------


Sent exchange(const Bytes& packet) { return {PacketSide::Ats, packet}; }
Sent set(const Bytes& packet) { return {PacketSide::Ta, packet}; }

struct CallCase {
  const char* name;
  std::vector<Sent> steps;
  Events reported;
  Events messages;  // main-log call lines that must be among those written
};

TEST_F(Nortel, HowCallsStartEndAndDeliver) {
  const Sent up = set(kHookUp);
  const Sent down = set(kHookDown);
  const CallCase cases[] = {
      {"a clock display empties the collected words",
       {up, exchange(display({"ANNA 10:20pm"})), down}, {"HookOff", "HookOn"}, {}},
      {"a text shown again within the last four is not delivered again",
       {up, exchange(display({"ALICE"})), exchange(display({"ALICE"})), down},
       join({{"HookOff"}, chars("OutputChar", "ALICE "), {"HookOn"}}), {}},
      {"the word that holds Calling is dropped",
       {exchange(kRing), exchange(display({"Calling ", "BOB"}))},
       join({{"Ring"}, chars("InputChar", "BOB "), {"GroupEnd"}}), {}},
      {"a text shown before the ring is delivered with it",
       {exchange(display({"5550101"})), exchange(kRing)},
       join({{"Ring"}, chars("InputChar", "5550101 "), {"GroupEnd"}}), {}},
      {"a call by memory key with no delivery ends with the memory text",
       {set({0xA1}), exchange(display({"ROBERT"})), up, down},
       join({{"HookOff"}, chars("OutputChar", "ROBERT"), {"HookOn"}}),
       {"=== Text ===\t\tdetect text: [ROBERT]"}},
      {"printed digits after a delivery go out, and a blank before the next text",
       {up, set(key('5')), exchange(display({"BOB"})), exchange(printed('7')), exchange(display({"ANN"})), down},
       join({{"HookOff"}, chars("OutputChar", "BOB7 ANN"), {"HookOn"}}), {}},
      {"a call without hook messages of the set is odd",
       {exchange({0x4B}), exchange(kRelease)},
       {"HookOff", "HookOn"}, {"=== ODD SEANCE ==="}},
      {"a call the set hangs up is not odd, and the next call without the set's hook is",
       {up, down, exchange({0x4B}), exchange(kRelease)},
       {"HookOff", "HookOn", "HookOff", "HookOn"}, {"=== ODD SEANCE ==="}},
      {"the speaker and the exchange's hook message start calls",
       {exchange({0x4D}), exchange({0x00, 0x00, 0x1B, 0x00, 0x00}), exchange({0x00, 0x00, 0x0D}),
        exchange(kRelease)},
       {"HookOff", "HookOn", "HookOff", "HookOn"}, {}},
      {"an unanswered ring ends when the exchange releases the line", {exchange(kRing), exchange(kRelease)},
       {"Ring", "HookOn"}, {"=== hookOn -> OUT ==="}},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.steps);
    EXPECT_EQ(connection().reported(), c.reported);
    Events lines = callLines(logTexts());
    for (const std::string& message : c.messages)
      EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << message;
  }
}

TEST_F(Nortel, APrintedDigitSentWithTheDeliveryIsAnnotated) {
  sendAll({set(kHookUp), set(key('5')), exchange(display({"BOB"})), exchange(printed('7'))});
  EXPECT_EQ(traces().back(), "station PrintDigit '7'SendDigit '");
}

// Texts that no call takes pile up while the line is idle; they are held up to a bound.
TEST_F(Nortel, TextCollectedWhileIdleIsBounded) {
  // These 1000 letters must be more than kTextMax for the bound to take effect.
  for (int n = 0; n < 100; ++n) ats(display({"ABCDEFGHIJ"}));
  ats(kRing);
  const Events& reported = connection().reported();
  ASSERT_EQ(reported.size(), 1 + ProtocolNortel::kTextMax + 1 + 1);  // Ring, the text, its blank, GroupEnd
  EXPECT_EQ(reported[1], "InputChar 'A'");
  // The text begins with the first A, so the oldest letters are kept and the later ones dropped.
  // Index 0 is Ring, so index kTextMax is the last kept letter: in a repeating run of ten, B means
  // that kTextMax leaves 2 when divided by ten. A bound with another remainder would change the
  // letter expected here.
  EXPECT_EQ(reported[ProtocolNortel::kTextMax], "InputChar 'B'");
  EXPECT_EQ(reported.back(), "GroupEnd");
}

}  // namespace
}  // namespace talvik_test
