// The Definity decoder: call scripts from tests/data/definity with their events and seances
// (also as stream records through the router), the frame checks with their statistics, display
// and lamp rules, and the guard words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "DecoderScript.h"
#include "DefinityFrames.h"
#include "PacketScript.h"
#include "protocols/PacketChecks.h"
#include "protocols/ProtocolDefinity.h"

namespace talvik_test {
namespace {

using namespace definity;

// A hook-up and hook-down alone give this: with no number found, the decoder reports the
// placeholder text as output characters before the hook-on.
const Events kOutgoingNoNumber = join({{"HookOff"}, chars("OutputChar", "Number Not Defined"), {"HookOn"}});

using Definity = DecoderScriptFixture<ProtocolDefinity>;

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  Events reported;
  // Differs from reported only at the hook-off: an outgoing call gives OutgoingStarted there, a
  // call that rang gives IncomingAnswered, and an unanswered ring leaves both lists equal.
  Events passed;
  // One of the SEANCE_ constants; a ring that nobody answers ends as SEANCE_RESET, not as an
  // incoming call.
  int kind;
  bool rang;
  bool hookedOff;
  // Compared with its trailing blank, which the decoder reports as a digit like the others.
  std::string outputNumber;
  // The texts of the call run together in the order reported: "5551234 " and then the name, or the
  // characters of the placeholder.
  std::string inputNumber;
  int taPackets;   // at the end of the call
  int atsPackets;
};

TEST_F(Definity, EachCallScriptGivesItsEventsAndSeance) {
  // The literal is split because a hex escape takes every hex digit after it: written together,
  // \xCB and E would be one value too large for a char.
  const std::string glebov = "\xC3\xCB" "E" "\xC1" "OB ";
  const ScriptCase cases[] = {
      {"definity/outgoing-call.txt",
       join({{"HookOff"}, chars("KeyDigit", "5551234 "), {"HookOn"}}),
       join({{"OutgoingStarted"}, chars("KeyDigit", "5551234 "), {"HookOn"}}),
       SEANCE_OUTGOING, false, true, "5551234 ", "", 9, 11},
      {"definity/incoming-call.txt",
       {"Ring", "InputText \"5551234 \"", "HookOff", "InputText \"" + glebov + "\"", "HookOn"},
       {"Ring", "InputText \"5551234 \"", "IncomingAnswered", "InputText \"" + glebov + "\"", "HookOn"},
       SEANCE_INCOMING, true, true, "", "5551234 " + glebov, 2, 6},
      {"definity/no-number-call.txt",
       join({{"Ring", "HookOff"}, chars("InputChar", "Number Not Defined"), {"GroupEnd", "HookOn"}}),
       join({{"Ring", "IncomingAnswered"}, chars("InputChar", "Number Not Defined"), {"GroupEnd", "HookOn"}}),
       SEANCE_INCOMING, true, true, "", "Number Not Defined", 1, 4},
      {"definity/unanswered-ring.txt",
       {"Ring", "InputText \"5559876 \"", "HookOn"},
       {"Ring", "InputText \"5559876 \"", "HookOn"},
       SEANCE_RESET, true, false, "", "5559876 ", 0, 3},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    playFile(c.file);
    EXPECT_EQ(connection().reported(), c.reported);
    EXPECT_EQ(connection().passed(), c.passed);
    // Relies on the restart above: one script must store exactly one seance, or last() could not
    // be tied to this script.
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    EXPECT_EQ(seance.ringTime, c.rang ? FixedClock::kStamp : "");
    EXPECT_EQ(seance.hookOffTime, c.hookedOff ? FixedClock::kStamp : "");
    EXPECT_EQ(seance.hookOnTime, FixedClock::kStamp);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", c.taPackets, "00000000, 00000000, 00000000"),
                                    statisticsLine("ATS_STAT", c.atsPackets, "00000000, 00000000, 00000000")}));
    EXPECT_TRUE(assertions_->reports().empty());
  }
}

TEST_F(Definity, TraceLinesOfTheIncomingCall) {
  playFile("definity/incoming-call.txt");
  EXPECT_EQ(traces(), (Events{
                            "ATS  [ATS in call]",
                            "ATS  CALL FROM 5551234",
                            "ATS  \xC3\xCB" "E" "\xC1" "OB<ATS find number>",
                            "TA   [TA HOOK UP]",
                            "ATS  [ATS in call]",
                            "ATS  <ATS find letter>",
                            "ATS  [Date/Time]",
                            "TA   [TA HOOK DOWN] [HOOK ON]",
                        }));
  Events texts = logTexts();
  // The annotation is padded to 64 columns: "[ATS in call] " takes 14, so 50 blanks follow. The
  // bytes are header E3, number 00, lamp element 80 03 01 and the CRC.
  EXPECT_EQ(texts.front(), "0x0002[05]: ATS  [ATS in call] " + std::string(64 - 14, ' ') + " E3 00 80 03 01 50 CE ");
  EXPECT_EQ(texts.back().rfind("0x0002[05]: TA   [TA HOOK DOWN] [HOOK ON] ", 0), 0u) << texts.back();
}

// The same script as stream records of a board line set up for protocol 0x60: through the
// registry, the router and the line's channel chain to the seance table.
using DefinityLine = DecoderLineFixture;

TEST_F(DefinityLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "definity/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0x60, .line = 5,
                  .inputNumber = "5551234 \xC3\xCB" "E" "\xC1" "OB "});
}

// --- Frame checks ---------------------------------------------------------------------------

std::string crcError(const Bytes& packet) {
  // The trailer is stored low byte first, so 50 CE reads as 0xCE50. The CRC runs over all bytes
  // before it, hence len - 2; a packet shorter than two bytes must not be passed.
  auto len = static_cast<int>(packet.size());
  char text[64];
  std::snprintf(text, sizeof text, "[CRC ERR!!! (0x%04x != 0x%04x)!]", packet[len - 2] | (packet[len - 1] << 8),
                crc16X25(static_cast<std::uint32_t>(len - 2), packet.data()));
  return text;
}

// Flips one bit of the first element byte (80 becomes C0) and leaves the CRC as it was, so the two
// no longer agree. The packet must have three bytes or more; the copy keeps the caller's frame
// intact.
Bytes damaged(Bytes packet) {
  packet[2] ^= 0x40;
  return packet;
}

// One row: packets sent first, the traces they must leave, and the totals after a closing call.
// The error strings list their counters in a different order for each direction.
struct FrameCase {
  const char* name;
  std::vector<Sent> packets;  // sent before a call of one set hook-up and hook-down
  Events traces;              // the trace lines of those packets, as "direction annotation"
  // Includes the two frames of the closing call, so a row that sends nothing from the set expects
  // 2.
  int taAll;
  const char* taErrors;  // sequence, size, CRC
  int atsAll;
  const char* atsErrors;  // sequence, CRC, size
};

// Every row must end in the same plain call: the packets before it may add traces and counts, but
// no events.
TEST_F(Definity, FrameChecksAreAnnotatedCountedAndShownAtTheEndOfTheCall) {
  const Bytes setHookUp = frame(0, kHookUp);
  const Bytes ring = frame(0, lamps({{0x03, 0x01}}));
  // The sequence rows show the rule: the first number after a restart is free (1, 2 and 7 pass),
  // then each must be one higher. After 2, a 4 is an error; after 7 anything passes, as does 0
  // after any number. A frame with a bad CRC or size is still counted in the total, but its
  // elements cause no event.
  const FrameCase cases[] = {
      {"bad CRC from the set", {{PacketSide::Ta, damaged(setHookUp)}}, {"TA  " + crcError(damaged(setHookUp))},
       3, "00000000, 00000000, 00000001", 0, "00000000, 00000000, 00000000"},
      {"bad CRC from the exchange", {{PacketSide::Ats, damaged(ring)}}, {"ATS  " + crcError(damaged(ring))},
       2, "00000000, 00000000, 00000000", 1, "00000000, 00000001, 00000000"},
      {"3-byte set packet", {{PacketSide::Ta, {0xE3, 0x00, 0x80}}}, {"TA  [ERR: Invalid PacketSize = 3]"},
       3, "00000000, 00000001, 00000000", 0, "00000000, 00000000, 00000000"},
      {"short exchange packets", {{PacketSide::Ats, {0xE3, 0x00, 0x80}}, {PacketSide::Ats, {}}},
       {"ATS  [ERR: Invalid PacketSize = 3]", "ATS  [ERR: Invalid PacketSize = 0]"},
       2, "00000000, 00000000, 00000000", 2, "00000000, 00000000, 00000002"},
      {"exchange numbers 1, 2, 4",
       {{PacketSide::Ats, frame(1, kDateTime)}, {PacketSide::Ats, frame(2, kDateTime)},
        {PacketSide::Ats, frame(4, kDateTime)}},
       {"ATS  [Date/Time]", "ATS  [Date/Time]", "ATS  [NUM ERR!!! (cur=4, prev=2)] [Date/Time]"},
       2, "00000000, 00000000, 00000000", 3, "00000001, 00000000, 00000000"},
      {"after 7 any number, and 0 always",
       {{PacketSide::Ats, frame(7, kDateTime)}, {PacketSide::Ats, frame(3, kDateTime)},
        {PacketSide::Ats, frame(4, kDateTime)}, {PacketSide::Ats, frame(0, kDateTime)}},
       {"ATS  [Date/Time]", "ATS  [Date/Time]", "ATS  [Date/Time]", "ATS  [Date/Time]"},
       2, "00000000, 00000000, 00000000", 4, "00000000, 00000000, 00000000"},
      {"set numbers 2, 5", {{PacketSide::Ta, frame(2, key('1'))}, {PacketSide::Ta, frame(5, key('2'))}},
       {"TA   [TA key pressed]", "TA   [NUM ERR!!! (cur=5, prev=2)] [TA key pressed]"},
       4, "00000001, 00000000, 00000000", 0, "00000000, 00000000, 00000000"},
      {"silent frames are checked but not traced", {{PacketSide::Ta, rawFrame({0xE1, 0x00})},
                                                    {PacketSide::Ats, rawFrame({0xE1, 0x00})}},
       {}, 3, "00000000, 00000000, 00000000", 1, "00000000, 00000000, 00000000"},
      {"a bad CRC on a silent frame is traced", {{PacketSide::Ta, {0xE1, 0x00, 0x00, 0x00}}},
       {"TA  " + crcError({0xE1, 0x00, 0x00, 0x00})}, 3, "00000000, 00000000, 00000001", 0,
       "00000000, 00000000, 00000000"},
      // The CRC bytes of these frames read as a second hook-up (E3 BE 80 20 | 0E 5A) and a hook
      // down (E3 00 80 | 01 A4): they carry no element.
      {"CRC bytes are never read as an element",
       {{PacketSide::Ta, {0xE3, 0xBE, 0x80, 0x20, 0x0E, 0x5A}}, {PacketSide::Ta, {0xE3, 0x00, 0x80, 0x01, 0xA4}}},
       {"TA   [TA", "TA"}, 4, "00000000, 00000000, 00000000", 0, "00000000, 00000000, 00000000"},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.packets);
    // Compared before the closing call, whose own hook-up and hook-down traces would lengthen the
    // list.
    EXPECT_EQ(traces(), c.traces);
    // Both closing frames carry number 0, which is accepted after any number, so they add no
    // sequence error to the row's count.
    ta(setHookUp);
    ta(frame(0, kHookDown));
    EXPECT_EQ(connection().reported(), kOutgoingNoNumber);
    EXPECT_EQ(statistics(),
              (Events{statisticsLine("TEL_STAT", c.taAll, c.taErrors), statisticsLine("ATS_STAT", c.atsAll, c.atsErrors)}));
  }
}

// --- Display and lamps ----------------------------------------------------------------------

struct Step {
  PacketSide side;
  // Element bytes only: header, number and CRC are added when the step is sent.
  Bytes element;
};

Step exchange(const Bytes& element) { return {PacketSide::Ats, element}; }
Step exchangeText(std::string_view text) { return {PacketSide::Ats, display(text)}; }
Step set(const Bytes& element) { return {PacketSide::Ta, element}; }

struct DisplayCase {
  const char* name;
  std::vector<Step> steps;
  Events reported;
};

TEST_F(Definity, DisplayAndLampRules) {
  const Step ring = exchange(lamps({{0x03, 0x01}}));
  // These 28 colons and the seven digits fill exactly 35 bytes, so the run ends where the screen
  // ends and more digits could follow. A further colon makes 36 bytes and the number is delivered.
  const std::string colons35(28, ':');
  // Lamp 0x28 with state 0x0F rings on an idle line but marks the call as connected once the set
  // is off hook; a number shown after that is kept back and the placeholder takes its place. In
  // the reset row, the reset after the hook-up and the later hook-down give one HookOn between
  // them.
  const DisplayCase cases[] = {
      {"the call lamp rings an idle line", {exchange(lamps({{0x28, 0x0F}}))}, {"Ring"}},
      {"a number dialled before the call is connected",
       {set(kHookUp), exchangeText("5551234 "), set(kHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "5551234 "), {"HookOn"}})},
      {"once connected, numbers of an outgoing call are kept back",
       {set(kHookUp), exchange(lamps({{0x28, 0x0F}})), exchangeText("5551234 "), set(kHookDown)},
       kOutgoingNoNumber},
      {"an escape sequence cut by the element's end is completed by the next",
       {ring, exchangeText("5551234\x1B["), exchangeText("0K ")}, {"Ring", "InputText \"5551234 \""}},
      {"a run touching the end of a short screen waits", {ring, exchangeText(colons35 + "5551234")}, {"Ring"}},
      {"the run is taken when the screen grows past 35 bytes",
       {ring, exchangeText(colons35 + "5551234"), exchangeText(":")}, {"Ring", "InputText \"5551234 \""}},
      {"a screen of 36 bytes is scanned whole", {ring, exchangeText(colons35 + ":5551234")},
       {"Ring", "InputText \"5551234 \""}},
      {"a name run that starts with CALL delivers a lone blank",
       {ring, exchangeText(std::string(kHome) + "CALL IVANOV" + std::string(kErase) + ":")},
       {"Ring", "InputText \" \""}},
      {"display codes become code page 1251 letters",
       {ring, exchangeText("\x99\x8E\x8B\x97\x8F\x96" "F" "\x1B" "F")},
       {"Ring", "InputText \"\xDF\xC8\xC4\xDD\xCB\xDC" "F \""}},
      {"a number shown before the ring is given at the end of the call",
       {exchangeText("5551234 "), ring, exchange(lamps({{0x03, 0x00}}))},
       join({{"Ring"}, chars("InputChar", "5551234"), {"GroupEnd", "HookOn"}})},
      {"the hook-up lamp answers a ringing call", {ring, exchange(lamps({{0x2F, 0x0F}}))}, {"Ring", "HookOff"}},
      {"a later hook-up lamp triplet overrides an earlier one",
       {ring, exchange(lamps({{0x2F, 0x0F}, {0x2F, 0x00}}))}, {"Ring"}},
      {"second hook", {set(kSecondHookUp), set(kSecondHookDown)}, kOutgoingNoNumber},
      {"a reset call ends only a call in progress",
       {exchange(kResetCall), set(kHookUp), exchange(kResetCall), set(kHookDown)}, kOutgoingNoNumber},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // A new pair of counters for each row starts both directions at 0, in step with the restarted
    // decoder.
    Traffic traffic;
    for (const Step& step : c.steps)
      send(step.side, step.side == PacketSide::Ats ? traffic.ats(step.element) : traffic.ta(step.element));
    EXPECT_EQ(connection().reported(), c.reported);
    EXPECT_EQ(decoder_->counters(Direction::Ats).sequenceErrors + decoder_->counters(Direction::Ta).sequenceErrors, 0);
  }
}

// --- Guard words ----------------------------------------------------------------------------

class DamagedDefinity : public ProtocolDefinity {
 public:
  // Runs after the base class is constructed, so the changed value stays; the first word is left
  // alone and must still be logged as 0x5abcdef5.
  DamagedDefinity() { guardWord2_ = 0x12345678; }
};

using DamagedGuardWord = DecoderScriptFixture<DamagedDefinity>;

// The guard words are checked when a call ends, so one hook-up and hook-down are enough to bring
// out the report.
TEST_F(DamagedGuardWord, EndOfCallWritesItsLinesAndRaisesTheAssertionHook) {
  Traffic traffic;
  ta(traffic.ta(kHookUp));
  ta(traffic.ta(kHookDown));
  Events texts = logTexts();
  EXPECT_EQ(linesFrom(texts, "ProtocolDefinity: FATAL ERROR!", 3),
            (Events{"ProtocolDefinity: FATAL ERROR!", "ProtocolDefinity: CHECK_WORD_1 = 0x5abcdef5!",
                    "ProtocolDefinity: CHECK_WORD_2 = 0x12345678!"}));
  ASSERT_EQ(assertions_->reports().size(), 1u);
  EXPECT_EQ(assertions_->reports()[0].source, "ProtocolDefinity");
  // 122 comes back in three places, the field, the text and the log line, so they have to change
  // together.
  EXPECT_EQ(assertions_->reports()[0].line, 122);
  EXPECT_EQ(assertions_->reports()[0].text, "\nASSERT(0) with 'ProtocolDefinity(122)' ");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Talvik Assertion Failed\nASSERT(0) with 'ProtocolDefinity(122)' "),
            texts.end());
  // Drops the first call's events so that the single event expected below can come only from the
  // new hook-up.
  connection().clear();
  ta(traffic.ta(kHookUp));  // the decoder goes on
  EXPECT_EQ(connection().passed(), Events{"OutgoingStarted"});
}

}  // namespace
}  // namespace talvik_test
