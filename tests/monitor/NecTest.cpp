// The NEC decoder: the call scripts of tests/data/nec with their events, seances and trace lines
// (also as stream records through the router), the set frames' vote and checks, the exchange's
// sub-packet chains, and what the display rows deliver.
#include <gtest/gtest.h>

#include "DecoderScript.h"
#include "NecFrames.h"
#include "protocols/ProtocolNec.h"

namespace talvik_test {
namespace {

using namespace nec;
using Nec = DecoderScriptFixture<ProtocolNec>;

// The call gave no number, so a placeholder text is sent as output just before HookOn. Several
// cases below use it to show that a display text delivered nothing.
const Events kNoNumberOutgoing = join({{"HookOff"}, chars("OutputChar", "Number Not Defined"), {"HookOn"}});

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  Events reported;
  // The same events as reported except for the hook-off, which is passed as IncomingAnswered after
  // a Ring and as OutgoingStarted otherwise.
  Events passed;
  int kind;
  std::string outputNumber;
  std::string inputNumber;
  Events traces;
};

TEST_F(Nec, EachCallScriptGivesItsEventsSeanceAndTraces) {
  // The incoming number comes in two writes, "CALL FROM " at column 0 and the digits at column 10;
  // the second completes the row's text and yields the number. In the outgoing call the display
  // repeats 201 after the keys were pressed, and the digits still go out once. There the set's
  // hook-down does not end the call: the exchange's hook flag is still up, and HOOK ON comes with
  // the flag's down message.
  const ScriptCase cases[] = {
      {"nec/incoming-call.txt",
       join({{"Ring"}, chars("InputChar", " 5551234"), {"HookOff", "HookOn"}}),
       join({{"Ring"}, chars("InputChar", " 5551234"), {"IncomingAnswered", "HookOn"}}),
       SEANCE_INCOMING, "", " 5551234",
       {"ATS  [InCall!]", "ATS   (0, 0) <- [CALL FROM ]",
        "ATS   (0, 10) <- [5551234] text : [CALL FROM 5551234] [Number = 5551234]",
        "TA   [HOOK UP!] [HOOK OFF] [REC START!]", "TA   [HOOK DOWN!]", "ATS  [InCall End]",
        "ATS  [HOOK ON] [REC STOP!] [ATS HOOK FLAG=DOWN]"}},
      {"nec/outgoing-call.txt",
       join({{"HookOff"}, chars("KeyDigit", "201"), {"HookOn"}}),
       join({{"OutgoingStarted"}, chars("KeyDigit", "201"), {"HookOn"}}),
       SEANCE_OUTGOING, "201", "",
       {"TA   [HOOK UP!] [HOOK OFF] [REC START!]", "ATS  [ATS HOOK FLAG=UP]", "TA   [Key 2 Pressed]",
        "TA   [All Keys Off]", "TA   [Key 0 Pressed]", "TA   [All Keys Off]", "TA   [Key 1 Pressed]",
        "TA   [All Keys Off]", "ATS   (0, 0) <- [CALLING]",
        "ATS   (0, 8) <- [201] text : [CALLING201] [Number = 201]", "TA   [HOOK DOWN!]",
        "ATS  [HOOK ON] [REC STOP!] [ATS HOOK FLAG=DOWN]"}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    playFile(c.file);
    EXPECT_EQ(connection().reported(), c.reported);
    EXPECT_EQ(connection().passed(), c.passed);
    // The seance is read right after this, so a missing one must stop the test here.
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    EXPECT_EQ(seance.hookOffTime, FixedClock::kStamp);
    EXPECT_EQ(seance.hookOnTime, FixedClock::kStamp);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    EXPECT_EQ(traces(), c.traces);
    for (int row = 0; row < ProtocolNec::kRows; ++row)
      EXPECT_EQ(decoder_->displayRow(row), std::string(32, ' ')) << "the end of the call clears the display";
  }
}

// The incoming script as stream records of a board line set up for protocol 0x30.
using NecLine = DecoderLineFixture;

TEST_F(NecLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  // An exchange packet is traced with one line per sub-packet, so trace lines and packets cannot
  // be expected to pair up one to one.
  expectSeanceOf({.script = "nec/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0x30, .line = 5,
                  .inputNumber = " 5551234", .tracesEachPacketOnce = false});
}

// --- Set frames -----------------------------------------------------------------------------

struct TaCase {
  const char* name;
  std::vector<Bytes> packets;
  Events traces;
  // Counts frames whose copies disagree, even when two of three still decide; sizeErrors counts
  // frames that are not 9 bytes long.
  int checkErrors;
  int sizeErrors;
  Events reported;
};

TEST_F(Nec, SetFramesAreVotedAndChecked) {
  const TaCase cases[] = {
      {"two header copies of three decide; the saved key goes out when the call starts",
       {tripleWords({0x320, 0x320, 0x321, 0x710, 0x710, 0x710}), kHookUp},
       {"TA   [Error In Packet!] [Key 1 Pressed] [Saved!]", "TA   [HOOK UP!] [HOOK OFF] [REC START!] [KEY_BUF=1]"},
       1, 0, {"HookOff", "KeyDigit '1'"}},
      {"three different copies are only traced", {tripleWords({0x360, 0x360, 0x360, 0x710, 0x700, 0x720})},
       {"TA   [Error In Packet!] [BAD Packet!]"}, 1, 0, {}},
      {"a frame of another length", {Bytes(8, 0x36), Bytes(10, 0x36)},
       {"TA   [Unknown Packet!]", "TA   [Unknown Packet!]"}, 0, 2, {}},
      {"unknown headers and values",
       {tripleWords(0x330, 0x700), tripleWords(0x320, 0x701), tripleWords(0x320, 0x7D0), tripleWords(0x360, 0x720)},
       {"TA   [Unknown Pack HDR!]", "TA   [Unknown Key CMD!]", "TA   [Unknown Key Code!]", "TA   [Unknown Hook CMD!]"},
       0, 0, {}},
      {"a hook message that changes nothing leaves no trace line", {kHookUp, kHookUp, kHookDown, kHookDown},
       {"TA   [HOOK UP!] [HOOK OFF] [REC START!]", "TA   [HOOK DOWN!] [HOOK ON] [REC STOP!]"}, 0, 0,
       kNoNumberOutgoing},
      {"a repeated hook message with a voting error leaves no trace line either",
       {kHookUp, tripleWords({0x360, 0x360, 0x361, 0x710, 0x710, 0x710})},
       {"TA   [HOOK UP!] [HOOK OFF] [REC START!]"}, 1, 0, {"HookOff"}},
      {"keys in a call go out at once; the ring-off key sends a blank",
       {kHookUp, key('*'), kRingOffKey}, {"TA   [HOOK UP!] [HOOK OFF] [REC START!]", "TA   [Key * Pressed]",
                                          "TA   [RING OFF Pressed!]"},
       0, 0, {"HookOff", "KeyDigit '*'", "OutputChar ' '"}},
  };
  for (const TaCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    for (const Bytes& packet : c.packets) ta(packet);
    EXPECT_EQ(traces(), c.traces);
    EXPECT_EQ(decoder_->counters(Direction::Ta).packets, static_cast<int>(c.packets.size()));
    EXPECT_EQ(decoder_->counters(Direction::Ta).checkErrors, c.checkErrors);
    EXPECT_EQ(decoder_->counters(Direction::Ta).sizeErrors, c.sizeErrors);
    EXPECT_EQ(connection().reported(), c.reported);
  }
}

// --- Exchange sub-packets -------------------------------------------------------------------

struct SubPacketCase {
  const char* name;
  Bytes packet;
  std::vector<std::pair<std::string, Bytes>> traces;  // annotation and bytes of each sub-packet
};

TEST_F(Nec, ExchangePacketsAreTracedSubPacketBySubPacket) {
  const Bytes longSub = subPacket(0x70, Bytes(40, 0x20));
  // The low five bits of a short header are its parameter count. 0x41 takes one, so 0x41 0x53 0x01
  // is whole, the 0xFF behind it is skipped and 0x40 0x10 follows. 0x45 asks for five parameters
  // and gets three, a position and AB. Position 0x80 has row 4 in its top three bits, which the
  // display lacks. Inside a lamp or display sub-packet a further entry must be of the same command
  // group, or an [ERR ...] mark is added.
  const SubPacketCase cases[] = {
      {"bytes between sub-packets are passed over", {0x00, 0x41, 0x53, 0x01, 0xFF, 0x40, 0x10},
       {{"[InCall!] ", {0x41, 0x53, 0x01}}, {"", {0x40, 0x10}}}},
      {"a long sub-packet carries its length in the next byte", longSub, {{"", longSub}}},
      {"a sub-packet cut by the end of the packet holds what is there", {0x45, 0x69, 0x00, 0x41, 0x42},
       {{" (0, 0) <- [AB]", {0x45, 0x69, 0x00, 0x41, 0x42}}}},
      {"a long header without its length byte", {0x5F}, {{"", {0x5F}}}},
      {"a header without its command", {0x40, 0x10, 0x43}, {{"", {0x40, 0x10}}, {"", {0x43}}}},
      {"unknown commands", packet({subPacket(0x05), subPacket(0x11), subPacket(0xF0)}),
       {{"[UNKNOWN packet!] ", {0x40, 0x05}},
        {"[UNKNOWN packet!] ", {0x40, 0x11}},
        {"[UNKNOWN packet!] ", {0x40, 0xF0}}}},
      {"a 2x command of the wrong length", packet({subPacket(0x21, {1, 2}), subPacket(0x21, {1})}),
       {{"", {0x42, 0x21, 0x01, 0x02}}, {"[Invalid 2x command length!] ", {0x41, 0x21, 0x01}}}},
      {"a lamp list with another command", {0x43, 0x53, 0x01, 0x60, 0x00},
       {{"[InCall!] [ERR: no 5x command in 5x packet!] ", {0x43, 0x53, 0x01, 0x60, 0x00}}}},
      {"a display write to row 4", {0x42, 0x60, 0x80, 0x41},
       {{" [ERR: Invalid Display string number = 4 ]", {0x42, 0x60, 0x80, 0x41}}}},
      {"a display write with another command", {0x43, 0x60, 0x00, 0x41, 0x53},
       {{" (0, 0) <- [A][ERR: no 6x command in 6x packet!] ", {0x43, 0x60, 0x00, 0x41, 0x53}}}},
      {"display codes become code page 1251 letters", write(1, 0, "\xB1\xB7\xD1"),
       {{" (1, 0) <- [\xC0\xA8\xDF]", write(1, 0, "\xB1\xB7\xD1")}}},
      {"a write that starts with a zero byte clears", write(2, 4, std::string_view("\0AB", 3)),
       {{" (2, 4) <- [   ]", write(2, 4, std::string_view("\0AB", 3))}}},
  };
  for (const SubPacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    ats(c.packet);
    Events expected;
    for (const auto& [annotation, bytes] : c.traces) expected.push_back(traceLine("ATS ", annotation, bytes));
    Events lines;
    // The traced bytes are compared here as well as the annotation, so whole log lines are taken,
    // picked by the trace label at their start.
    for (const std::string& text : logTexts())
      if (text.rfind(kLabel, 0) == 0) lines.push_back(text);
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(Nec, ADisplayWritePastTheLastColumnKeepsTheRowsWhole) {
  // Two cells are left from column 30, so A and B land and C and D are lost instead of running
  // into row 1. From column 31 just the 0 fits, and row 2 stays blank.
  ats(write(0, 30, "ABCD"));
  ats(write(1, 31, "0123456789ABCDEF"));
  EXPECT_EQ(decoder_->displayRow(0), std::string(30, ' ') + "AB");
  EXPECT_EQ(decoder_->displayRow(1), std::string(31, ' ') + "0");
  EXPECT_EQ(decoder_->displayRow(2), std::string(32, ' '));
}

// --- Display texts --------------------------------------------------------------------------

// A row's whole text in one sub-packet, so that it is classified once: a blank at column 0, then
// the text from column 1 in writes of up to 16 characters.
Bytes show(int row, std::string_view text) {
  Bytes entries = {0x60, static_cast<std::uint8_t>(row << 5), ' '};
  // A further write is a command with its length less one, a position and the characters. "CALLING
  // PETROV MSG PETROV" has 25: 16 go to column 1 as 0x6F and 9 to column 17 as 0x68. The text may
  // be at most 31 characters, the room left behind the blank; a third write at column 33 would
  // spill into the row bits.
  for (std::size_t at = 0; at < text.size(); at += 16) {
    std::string_view part = text.substr(at, 16);
    entries.push_back(static_cast<std::uint8_t>(0x60 | (part.size() - 1)));
    entries.push_back(static_cast<std::uint8_t>(row << 5 | (1 + at)));
    entries.insert(entries.end(), part.begin(), part.end());
  }
  // subPacket() writes the command itself, so entries[0] is split off. The 25-character text makes
  // 31 parameter bytes and so takes the long form.
  return subPacket(entries[0], Bytes(entries.begin() + 1, entries.end()));
}


Sent exchange(const Bytes& packet) { return {PacketSide::Ats, packet}; }
Sent set(const Bytes& packet) { return {PacketSide::Ta, packet}; }

struct DisplayCase {
  const char* name;
  std::vector<Sent> steps;
  Events reported;
};

TEST_F(Nec, WhatTheDisplayDelivers) {
  const Sent hookUp = set(kHookUp);
  // Once this flag is up, the set's hook-down no longer ends the call and flag-down has to follow;
  // with the flag not raised the hook-down is enough, as in the dialled-number case.
  const Sent flagUp = exchange(kHookFlagUp);
  const Sent hookDown = set(kHookDown);
  const Sent flagDown = exchange(kHookFlagDown);
  const Sent ring = exchange(kInCallOn);
  // A bare number needs a second showing before it is sent, a blank first and then its digits; a
  // call keyword such as CALLING sends it at once. After 555 has been sent, CALLING 5551234 adds
  // just 1234. CALLING and MSG are stop words, and PETROV goes out once though it stands twice in
  // the row. An unanswered ring closes its input with GroupEnd before HookOn, while an answered
  // one goes from the caller's number straight to HookOff.
  const DisplayCase cases[] = {
      {"an outgoing number shown once is not sent",
       {hookUp, flagUp, exchange(show(1, "5551234")), hookDown, flagDown}, kNoNumberOutgoing},
      {"shown twice it is sent",
       {hookUp, flagUp, exchange(show(1, "5551234")), exchange(show(1, "5551234")), hookDown, flagDown},
       join({{"HookOff", "OutputChar ' '"}, chars("KeyDigit", "5551234"), {"HookOn"}})},
      {"with a call keyword it is sent at once",
       {hookUp, flagUp, exchange(show(0, "CALLING 5551234")), hookDown, flagDown},
       join({{"HookOff", "OutputChar ' '"}, chars("KeyDigit", "5551234"), {"HookOn"}})},
      {"digits the display adds to a sent number follow with a call keyword",
       {hookUp, flagUp, exchange(show(1, "555")), exchange(show(1, "555")), exchange(show(1, "5551234")),
        exchange(show(0, "CALLING 5551234")), hookDown, flagDown},
       join({{"HookOff", "OutputChar ' '"}, chars("KeyDigit", "5551234"), {"HookOn"}})},
      {"the number dialled is not sent again",
       {hookUp, set(key('2')), set(key('0')), set(key('1')), exchange(show(0, "CALLING 201")), hookDown},
       join({{"HookOff"}, chars("KeyDigit", "201"), {"HookOn"}})},
      {"CALL FROM and a name: only the name",
       {ring, exchange(show(0, "CALL FROM IVANOV")), exchange(kInCallOff)},
       join({{"Ring"}, chars("InputChar", " IVANOV"), {"GroupEnd", "HookOn"}})},
      {"a word is delivered once, stop words never",
       {hookUp, flagUp, exchange(show(2, "CALLING PETROV MSG PETROV")), hookDown, flagDown},
       join({{"HookOff"}, chars("OutputChar", " PETROV"), {"HookOn"}})},
      {"a clock and the talk time deliver nothing",
       {hookUp, flagUp, exchange(show(0, "10:20 AM")), exchange(show(1, "0:00:00")), hookDown, flagDown},
       kNoNumberOutgoing},
      {"the in-call lamp takes the caller from the rows already written",
       {exchange(show(0, "CALL FROM 555123")), ring, hookUp, hookDown, exchange(kInCallOff), flagDown},
       join({{"Ring"}, chars("InputChar", " 555123"), {"HookOff", "HookOn"}})},
      {"an unanswered ring ends with Number Not Defined", {ring, exchange(kInCallOff)},
       join({{"Ring"}, chars("InputChar", "Number Not Defined"), {"GroupEnd", "HookOn"}})},
      {"the speaker lamp starts and ends a call", {exchange(kSpeakerOn), exchange(kSpeakerOff)}, kNoNumberOutgoing},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.steps);
    EXPECT_EQ(connection().reported(), c.reported);
  }
}

}  // namespace
}  // namespace talvik_test
