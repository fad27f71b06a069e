// The LG decoder: the call script of tests/data/lg with its events, trace and seance (also as
// stream records through the router), the size and parity checks with their statistics, the
// repeat rule, and the call rules of hook, speaker, ring, keys and display.
#include <gtest/gtest.h>

#include <algorithm>

#include "DecoderScript.h"
#include "protocols/ProtocolLG.h"

namespace talvik_test {
namespace {

using Lg = DecoderScriptFixture<ProtocolLG>;

// The trailing zero is the packet's fourth byte, which `badParity` alters later; `withParity2`
// gets the whole packet, so the two arguments are covered by the check.
Bytes exchange(std::uint8_t command, std::uint8_t first, std::uint8_t second) {
  return withParity2({command, first, second, 0x00});
}
// Packets of the set are three bytes long, one less than those of the exchange, with the message
// in byte 1.
Bytes set(std::uint8_t message) { return withParity2({0x00, message, 0x00}); }

// Display commands of two characters each, the text padded with a blank to an even length.
std::vector<Bytes> display(std::string text) {
  // Every packet carries two characters. Without the blank, an odd text would send the string's
  // terminating zero as its last character.
  if (text.size() % 2 != 0) text += ' ';
  std::vector<Bytes> packets;
  // " 50 " becomes two packets, " 5" and "0 ".
  for (std::size_t i = 0; i < text.size(); i += 2)
    packets.push_back(exchange(0x40, static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(text[i + 1])));
  return packets;
}

// This packet alone is enough for the decoder to report "Ring", so call cases open with it when
// they need an incoming call.
const Bytes kRing = exchange(0x08, 0x00, 0x50);
const Bytes kHookUp = set(0x01);
const Bytes kHookDown = set(0x02);
// The speaker packets differ just in bit 0x10 of the first argument: 0x1F is on, 0x0F is off.
const Bytes kSpeakerOn = exchange(0x07, 0x1F, 0x00);
const Bytes kSpeakerOff = exchange(0x07, 0x0F, 0x00);
// Dial key k released (k 4 is the digit 5), FLEX key 6 pressed.
Bytes keyUp(int k) { return set(static_cast<std::uint8_t>(0x90 | k)); }
const Bytes kFlexKey = set(0x25);

// --- The call script ------------------------------------------------------------------------

TEST_F(Lg, TheIncomingCallScriptGivesItsEventsTraceAndSeance) {
  playFile("lg/incoming-call.txt");
  // Each word is opened by a blank and closed by another blank with a GroupEnd. Joined, the two
  // words read " IVANOV  5551234 " with two blanks in the middle, which is the text the seance
  // must hold.
  const Events caller = join({{"InputChar ' '"}, chars("InputChar", "IVANOV "), {"GroupEnd", "InputChar ' '"},
                              chars("InputChar", "5551234 "), {"GroupEnd"}});
  // The decoder reports a plain HookOff. Because a ring came first, the connection passes it on as
  // IncomingAnswered, so the two lists differ in that one event.
  EXPECT_EQ(connection().reported(), join({{"Ring"}, caller, {"HookOff", "HookOn"}}));
  EXPECT_EQ(connection().passed(), join({{"Ring"}, caller, {"IncomingAnswered", "HookOn"}}));
  // An assertion that ends the test, since last() below needs a seance to return.
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  EXPECT_EQ(seance.inputNumber, " IVANOV  5551234 ");
  EXPECT_EQ(seance.outputNumber, "");
  EXPECT_EQ(seance.ringTime, FixedClock::kStamp);

  // The version tag belongs to the first traced line of the exchange. Lines of the set go without
  // it, as the packet checks below also expect.
  EXPECT_EQ(traces(), (Events{
                          "ATS :  [ver=1.4.1.17] [LED: Red, Gr=0x8, {4,3,2,1}={ 0 , 0 ,0/1, 0 }] [Ring]",
                          "ATS :  [Move To {Pos=0} ]",
                          "ATS :  [Display \" I\"]",
                          "ATS :  [Display \"VA\"]",
                          "ATS :  [Display \"NO\"]",
                          "ATS :  [Display \"V \"]",
                          "ATS :  [Display \"55\"]",
                          "ATS :  [Display \"51\"]",
                          "ATS :  [Display \"23\"]",
                          "ATS :  [Display \"4 \"]",
                          "ATS :  [Set Time: H=10, M=30]",
                          "TA  :  [Hook UP] [HOOK OFF]",
                          "ATS :  [LED: Red, Gr=0x8, {4,3,2,1}={ 0 , 0 ,N_C, 0 }] [Ring OFF]",
                          "TA  :  [Hook DOWN] [HOOK ON]",
                      }));
  // Index 1 is the entry of the ring packet: a prefix, the trace text and then the raw bytes, the
  // last of them being the check byte.
  Events texts = logTexts();
  EXPECT_EQ(texts[1],
            "0x0002[05]: ATS :  [ver=1.4.1.17] [LED: Red, Gr=0x8, {4,3,2,1}={ 0 , 0 ,0/1, 0 }] [Ring]  08 00 50 80 ");
  // The totals match the trace above: 2 lines from the set and 12 from the exchange, none with a
  // size or parity error.
  EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", 2, "00000000, 00000000"),
                                  statisticsLine("ATS_STAT", 12, "00000000, 00000000")}));
  // The local variable hides the fixture's method of the same name, hence `this->`. The loop
  // checks that each note is present, not the order they come in.
  Events notes = this->notes();
  for (const char* note : {"=== RingOn ===", "=== Seance_Beg ===", "=== Seance_End ==="})
    EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << note;
}

TEST_F(Lg, TheOutgoingCallScriptGivesItsEventsAndSeance) {
  playFile("lg/outgoing-call.txt");
  EXPECT_EQ(connection().passed(), join({{"OutgoingStarted"}, chars("KeyDigit", "201"), {"HookOn"}}));
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_OUTGOING);
  EXPECT_EQ(seance.outputNumber, "201");
  EXPECT_EQ(seance.inputNumber, "");
}

// The same script as stream records of a board line set up for protocol 0x50.
using LgLine = DecoderLineFixture;

// The input number must equal that of the direct run, so the way through the stream records may
// neither lose nor add a character.
TEST_F(LgLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "lg/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0x50, .line = 5,
                  .inputNumber = " IVANOV  5551234 ", .tracesEachPacketOnce = false});
}

// --- Packet checks --------------------------------------------------------------------------

Bytes badParity(Bytes packet) {
  // One flipped bit in the last byte spoils the check but leaves size and data alone, so the
  // packet can fail only on parity. The parameter is a copy, which keeps constants such as
  // `kHookUp` intact; the packet must not be empty.
  packet.back() ^= 0x40;
  return packet;
}

// One row of the packet checks. The call sent after the packets is there because the statistics
// are shown when a call ends.
struct CheckCase {
  const char* name;
  std::vector<Sent> packets;  // sent before a call of one set hook-up and hook-down
  // Compared before the closing call is sent, so its hook lines don't belong here.
  Events traces;
  // Includes the hook-up and hook-down of the closing call: a case without packets from the set
  // expects 2, one with two bad packets 4.
  int taAll;
  const char* taErrors;  // size, parity
  // Counts rejected packets too, but not a copy that the repeat rule leaves out: three clock
  // packets with one left out give 2.
  int atsAll;
  const char* atsErrors;
};

TEST_F(Lg, PacketChecksAreTracedCountedAndShownAtTheEndOfTheCall) {
  // The arguments are read as digits, 0x10 and 0x30 giving H=10, M=30. It serves as the good
  // packet that the cases damage or repeat.
  const Bytes clock = exchange(0x53, 0x10, 0x30);
  // In the copy case the clock 10:30 is decoded, the first packet with 0x00 in place of 0x30 is
  // dropped as its copy, and the second one is taken at its word as M=00. The two equal one-byte
  // packets show that the repeat rule does not hide size errors: all four bad packets are traced
  // and counted.
  const CheckCase cases[] = {
      {"bad parity from the exchange", {{PacketSide::Ats, badParity(clock)}},
       {"ATS :  [ver=1.4.1.17] [ERR!!! BAD CS!]"}, 2, "00000000, 00000000", 1, "00000000, 00000001"},
      {"bad sizes from the exchange, empty and one byte among them",
       {{PacketSide::Ats, {0x53, 0x10, 0x30}}, {PacketSide::Ats, {}}, {PacketSide::Ats, {0x53}},
        {PacketSide::Ats, {0x53}}},
       {"ATS :  [ver=1.4.1.17] [ERR!!! BAD SIZE!]", "ATS :  [ERR!!! BAD SIZE!]", "ATS :  [ERR!!! BAD SIZE!]",
        "ATS :  [ERR!!! BAD SIZE!]"},
       2, "00000000, 00000000", 4, "00000004, 00000000"},
      {"bad parity and size from the set", {{PacketSide::Ta, badParity(kHookUp)}, {PacketSide::Ta, {0x00, 0x01}}},
       {"TA  :  [ERR!!! BAD CS!]", "TA  :  [ERR!!! BAD SIZE!]"}, 4, "00000001, 00000001", 0, "00000000, 00000000"},
      {"an empty set message is counted but not traced", {{PacketSide::Ta, set(0x00)}}, {}, 3, "00000000, 00000000",
       0, "00000000, 00000000"},
      {"a copy with byte 2 zero is left out once; a third copy is decoded",
       {{PacketSide::Ats, clock}, {PacketSide::Ats, exchange(0x53, 0x10, 0x00)},
        {PacketSide::Ats, exchange(0x53, 0x10, 0x00)}},
       {"ATS :  [ver=1.4.1.17] [Set Time: H=10, M=30]", "ATS :  [Set Time: H=10, M=00]"}, 2, "00000000, 00000000", 2,
       "00000000, 00000000"},
      {"a tone reset of zeros is decoded silently and is no copy's original",
       {{PacketSide::Ats, exchange(0x70, 0x00, 0x00)}, {PacketSide::Ats, exchange(0x70, 0x00, 0x00)}}, {}, 2,
       "00000000, 00000000", 2, "00000000, 00000000"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh decoder for each case: the version tag, the counters and the packet remembered for
    // the repeat rule must not carry over.
    restart();
    sendAll(c.packets);
    EXPECT_EQ(traces(), c.traces);
    // The hook packets must still work after bad input, and the hook-down brings out the
    // statistics.
    ta(kHookUp);
    ta(kHookDown);
    EXPECT_EQ(connection().reported(), (Events{"HookOff", "HookOn"}));
    EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", c.taAll, c.taErrors),
                                    statisticsLine("ATS_STAT", c.atsAll, c.atsErrors)}));
  }
}

TEST_F(Lg, TheTraceOfABadSizeShowsAtMost128Bytes) {
  ats(Bytes(200, 0x53));
  ta(Bytes(129, 0x01));
  Events texts = logTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(tracedBytes(texts[0]), 128u);
  EXPECT_EQ(tracedBytes(texts[1]), 128u);
}

TEST_F(Lg, ControlBytesOfTheWireNeverReachTheTraceLine) {
  // 0x0A and 0x0D are line feed and carriage return; written as they are, they would split the log
  // line. Each becomes a question mark.
  ats(exchange(0x54, 0x0A, 0x0D));
  ats(exchange(0x40, 0xC6, 0x41));  // 0xC6 is a display code the set leaves empty
  EXPECT_EQ(traces(), (Events{"ATS :  [ver=1.4.1.17] [Set Time Attr: ??]", "ATS :  [Display \"?A\"]"}));
  // Neighbouring codes on both sides of the edge: 0xC5 still gives a character, 0xC6 gives 0x00,
  // which the trace above shows as '?'. 0x7E is printable in ASCII but becomes a blank.
  EXPECT_EQ(ProtocolLG::convertDisplayChar(0xB0), 0xC1);
  EXPECT_EQ(ProtocolLG::convertDisplayChar(0xC5), 0xDA);
  EXPECT_EQ(ProtocolLG::convertDisplayChar(0xC6), 0x00);
  EXPECT_EQ(ProtocolLG::convertDisplayChar(0x7E), ' ');
}

// --- Call rules -----------------------------------------------------------------------------

struct CallCase {
  // Shown with a failure, as all cases run inside one test.
  const char* name;
  std::vector<std::vector<Bytes>> exchangeThenSet;  // alternately exchange packets and set packets
  // Everything the connection reported over the whole case, in order.
  Events reported;
};

// Gives the braced packets their type, so that a case can hold them as one single group of the
// exchange.
std::vector<Bytes> packets(std::initializer_list<Bytes> list) { return list; }

TEST_F(Lg, CallRules) {
  // Stands in for the exchange's turn when a case begins with the set, since the position in the
  // list decides who sends.
  const std::vector<Bytes> none;
  const std::vector<Bytes> ring = {kRing};
  // What the display text " 5551234 " gives in an outgoing call: the same characters as a caller's
  // number, but as OutputChar and without a GroupEnd.
  const Events number = join({{"OutputChar ' '"}, chars("OutputChar", "5551234 ")});
  // Key numbers here: k 0, 1 and 4 are the digits 1, 2 and 5, k 9 is 0 and k 10 is '*'. In the
  // case of the prompts, "KOH" with code 0xB8 is recognised as a prompt and dropped. "OLGA" has no
  // blank after it; the move to position 0 ends the word, and the closing blank is reported all
  // the same. In the case of two numbers " 12 " is delivered, while "34" is complete too but gives
  // nothing.
  const CallCase cases[] = {
      {"digits dialled in call go out; the display's echo of them does not",
       {none, {kHookUp, keyUp(4), keyUp(9)}, display(" 50 "), {kHookDown}},
       {"HookOff", "KeyDigit '5'", "KeyDigit '0'", "HookOn"}},
      {"a number chosen with a FLEX key is taken from the display",
       {none, {kHookUp, kFlexKey}, display(" 5551234 "), {kHookDown}}, join({{"HookOff"}, number, {"HookOn"}})},
      {"keys released before the call are sent when it starts",
       {none, {keyUp(0), keyUp(10), kHookUp, kHookDown}},
       {"HookOff", "KeyDigit '1'", "KeyDigit '*'", "HookOn"}},
      {"the speaker alone makes a call", {{kSpeakerOn, kSpeakerOff}}, {"HookOff", "HookOn"}},
      {"a voice reset switches the speaker off", {{kSpeakerOn, exchange(0x72, 0x02, 0x00)}}, {"HookOff", "HookOn"}},
      {"ring and speaker command",
       {{exchange(0x4E, 0x02, 0x15), exchange(0x4E, 0x01, 0xF4), exchange(0x4E, 0x01, 0xF0)}},
       {"Ring", "HookOff", "HookOn"}},
      {"a ringing call ends when the speaker goes off", {{kRing, kSpeakerOff}}, {"Ring", "HookOn"}},
      {"a tone command on 0x70 is no ring; on another sub-command it is",
       {{exchange(0x70, 0x10, 0x00), exchange(0x71, 0x12, 0x00)}}, {"Ring"}},
      {"a number in brackets is a label", {packets({kRing, exchange(0x40, ' ', '('), exchange(0x40, '1', '2'),
                                                   exchange(0x40, ')', ' ')})},
       {"Ring"}},
      {"only the first number of a call is delivered",
       {packets({kRing, exchange(0x40, ' ', '1'), exchange(0x40, '2', ' '), exchange(0x40, '3', '4'),
                 exchange(0x40, ' ', ' ')})},
       join({{"Ring", "InputChar ' '"}, chars("InputChar", "12 "), {"GroupEnd"}})},
      {"prompts of the set are no names, and a word ends at the display's start",
       {packets({kRing, exchange(0x40, ' ', 'K'), exchange(0x40, 'O', 'H'), exchange(0x40, 0xB8, ' '),
                 exchange(0x40, 'O', 'L'), exchange(0x40, 'G', 'A'), exchange(0x43, 0x00, 0x00)})},
       join({{"Ring", "InputChar ' '"}, chars("InputChar", "OLGA "), {"GroupEnd"}})},
      {"words of an outgoing call go out only once a key was used",
       {none, {kHookUp}, display(" OLGA "), {keyUp(1)}, display(" OLGA "), {kHookDown}},
       join({{"HookOff", "KeyDigit '2'", "OutputChar ' '"}, chars("OutputChar", "OLGA "), {"HookOn"}})},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys kept from before a call and the mark that a number was already delivered would
    // otherwise reach into the next case.
    restart();
    // Even positions are sent as the exchange, odd ones as the set.
    for (std::size_t i = 0; i < c.exchangeThenSet.size(); ++i)
      for (const Bytes& packet : c.exchangeThenSet[i]) i % 2 == 0 ? ats(packet) : ta(packet);
    EXPECT_EQ(connection().reported(), c.reported);
  }
}

TEST_F(Lg, KeysReleasedBeforeTheCallAreKeptUpToTheBufferSize) {
  // The loop must send at least `kTextMax` keys for the expectation below to hold, so a buffer
  // larger than 300 needs a longer loop. Keys beyond the limit are dropped without an event.
  for (int i = 0; i < 300; ++i) ta(keyUp(4));
  ta(kHookUp);
  EXPECT_EQ(connection().reported(), join({{"HookOff"}, chars("KeyDigit", std::string(ProtocolLG::kTextMax, '5'))}));
}

// The first literal is split because a hex escape takes in every hex digit that follows: "\xCFE"
// would be read as one number. The second list marks the limits: case matters ("out"), a prompt
// must be complete ("KOH"), and a bracket inside a word does not make it a label ("A(B").
TEST(LgKeywords, PromptsAndLabelsOfTheDisplay) {
  for (const char* word : {"\xCF" "EPEB\xCE\xC4", "KOH\xD4", "DND", "Out", "(12", "AB:", "-X"})
    EXPECT_TRUE(ProtocolLG::isDisplayKeyword(word)) << word;
  for (const char* word : {"OLGA", "KOH", "out", "A(B"}) EXPECT_FALSE(ProtocolLG::isDisplayKeyword(word)) << word;
}

}  // namespace
}  // namespace talvik_test
