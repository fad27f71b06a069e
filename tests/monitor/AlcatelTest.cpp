// The Alcatel decoder: call scripts from tests/data/alcatel with their events and seances (also
// as stream records through the router), the call rules of its elements and display texts, the
// reassembly of pieces and the packets it must survive.
#include <gtest/gtest.h>

#include <algorithm>

#include "AlcatelFrames.h"
#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolAlcatel.h"

namespace talvik_test {
namespace {

using namespace alcatel;
// Wraps one element in a valid frame. The raw variants below send bytes exactly as given, which
// the pieces and the damaged packets need.
Sent exchange(const Bytes& element) { return {PacketSide::Ats, packet(element)}; }
Sent set(const Bytes& element) { return {PacketSide::Ta, packet(element)}; }
Sent rawExchange(Bytes bytes) { return {PacketSide::Ats, std::move(bytes)}; }
Sent rawSet(Bytes bytes) { return {PacketSide::Ta, std::move(bytes)}; }

using Alcatel = DecoderScriptFixture<ProtocolAlcatel>;

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  // Events the connection must have passed on by the end of the script, in order and with nothing
  // extra.
  Events passed;
  int kind;
  std::string outputNumber;
  std::string inputNumber;
};

// Plays one whole call in each direction and checks it from three sides: the events, the single
// seance made from them and the number of trace lines.
TEST_F(Alcatel, EachCallScriptGivesItsEventsAndSeance) {
  const ScriptCase cases[] = {
      {"alcatel/incoming-call.txt",
       join({{"Ring"}, chars("InputChar", "5551234"), {"IncomingAnswered", "HookOn"}}),
       SEANCE_INCOMING, "", "5551234"},
      {"alcatel/outgoing-call.txt",
       join({{"OutgoingStarted"}, chars("KeyDigit", "5551234"), {"HookOn"}}),
       SEANCE_OUTGOING, "5551234", ""},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    // The parsed script is kept so that its packets can be counted against the trace lines below.
    PacketScript script = playFile(c.file);
    EXPECT_EQ(connection().passed(), c.passed);
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    // The clock stands still in these tests, so the time can be compared exactly.
    EXPECT_EQ(seance.hookOnTime, FixedClock::kStamp);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    // One trace line for each packet, whether or not the packet means anything to the call.
    EXPECT_EQ(traces().size(), script.packets.size());
  }
}

TEST_F(Alcatel, TraceLinesOfTheIncomingCall) {
  playFile("alcatel/incoming-call.txt");
  // The second and fourth packets change no hook state and so carry no annotation.
  EXPECT_EQ(traces(), (Events{"ATS  ATS RING", "ATS", "ATS  ATS HOOK UP", "ATS", "ATS  ATS HOOK DOWN"}));
  Events texts = logTexts();
  // The trailer's four bytes are left out of the trace.
  EXPECT_EQ(texts.front(), "0x0002[05]: ATS  ATS RING" + std::string(64 - 8, ' ') + " 06 04 29 06 ");
  // The caller's number appears as a log line of its own, not in the annotation of its packet.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Text \"5551234\""), texts.end());
}

// The incoming script as stream records of a board line set up for protocol 0x70.
using AlcatelLine = DecoderLineFixture;

TEST_F(AlcatelLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "alcatel/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0x70, .line = 5,
                  .inputNumber = "5551234"});
}

// --- Call rules -----------------------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::vector<Sent> packets;
  Events reported;
  Events logged;  // log lines (not traces) that must come, in this order
};

TEST_F(Alcatel, CallRulesOfElementsAndTexts) {
  const Bytes numberMark = {0x15, 0x02, 0x84, 0x00, 0x00, 0x37, 0x0A, 0xEE, 0x83, 0x87, '5', '5', '5', '9', '8', '7', '6'};
  const RuleCase cases[] = {
      {"keys pressed on hook are dialled once the set is off hook",
       {set(key('5')), set(key('5')), set(key('5')), set(kTaHookUp)},
       join({{"HookOff"}, chars("KeyDigit", "555")}),
       {"Key Digit \"5\"", "Key Digit \"5\"", "Key Digit \"5\"", "OutdigitBufferTA \"555\""}},
      {"an echoed byte that would end the log line shows as '?'", {set(kTaHookUp), exchange(dialEcho('\n'))},
       {"HookOff"}, {"Dial Digit \"?\""}},
      {"a number on the display of an outgoing call is the dialled number",
       {set(kTaHookUp), exchange(text("5551234")), set(kTaHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "5551234"), {"HookOn"}}), {}},
      {"a name is given as the called number at the end of the call",
       {set(kTaHookUp), exchange(text("Ivanov_1")), set(kTaHookDown)},
       join({{"HookOff"}, chars("OutputChar", "IVANOV-1"), {"HookOn"}}),
       {"Text \"Ivanov-1\"", "currentNumber \"IVANOV-1\"", "OutNumber \"IVANOV-1\""}},
      {"digits echoed by the exchange are given at the end of the call",
       {set(kTaHookUp), exchange(dialEcho('5')), exchange(dialEcho('5')), exchange(dialEcho('5')), set(kTaHookDown)},
       join({{"HookOff"}, chars("KeyDigit", "555"), {"HookOn"}}),
       {"Dial Digit \"5\"", "Dial Digit \"5\"", "Dial Digit \"5\"", "OutdigitBuffer \"555\""}},
      {"the number after the display's number mark", {exchange(kRing), exchange(numberMark)},
       join({{"Ring"}, chars("InputChar", "5559876")}), {"Text \"5559876\""}},
      {"a service text is logged but gives no number",
       {exchange(kRing), exchange(text("Calling 5551234")), exchange(kAtsHookDown)}, {"Ring", "HookOn"},
       {"Text \"Calling 5551234\"", "currentNumber \"\""}},
      {"UTF-8 Cyrillic becomes code page 1251, upper-cased for the number",
       {exchange(kRing), exchange(text("\xD0\x9F\xD1\x80\xD0\xBE"))},
       {"Ring", "InputChar '\xCF'", "InputChar '\xD0'", "InputChar '\xCE'"}, {"Text \"\xCF\xF0\xEE\""}},
      {"a lead byte that ends the text is a bad pair, not a letter of the number",
       {exchange(kRing), exchange(text("555\xD0"))},
       join({{"Ring"}, chars("InputChar", "555")}), {"Text \"555\""}},
      // The rule that forgets the numbers shown before the call is the set's own call's: an
      // answered ring keeps the caller's number, shown while it rang without being reported.
      {"an answered ring keeps the number its display showed",
       {exchange(kRing), exchange({0x15, 0x02, 0x07, 0x93, 0x00, 0x07, '5', '5', '5', '1', '2', '3', '4'}),
        set(kTaHookUp), exchange(text("Busy"))},
       join({{"Ring", "HookOff"}, chars("InputChar", "5551234")}), {"currentNumber \"5551234\""}},
      {"the number is shown once", {exchange(kRing), exchange(text("5551234")), exchange(text("5551234"))},
       join({{"Ring"}, chars("InputChar", "5551234")}), {}},
      {"after the caller's number of an answered call later texts are held back",
       {exchange(kRing), exchange(kAtsHookUp), exchange(text("5551234")), exchange(text("5550000"))},
       join({{"Ring", "HookOff"}, chars("InputChar", "5551234")}), {}},
      {"sub-packets of one packet", {{PacketSide::Ats, subPackets({kRing, text("5551234")})}},
       join({{"Ring"}, chars("InputChar", "5551234")}), {}},
      {"an exchange hook-down ends only a call that is not idle",
       {exchange({0x3A}), set(kTaHookUp), exchange({0x3A})}, {"HookOff", "HookOn"}, {}},
      {"speaker on from the exchange answers a ringing call", {exchange({0x4F, 0x01}), exchange({0x29, 0x13})},
       {"Ring", "HookOff"}, {}},
      {"a ring ends with the exchange's 4F 00", {exchange({0x4F, 0x01}), exchange({0x4F, 0x00})}, {"Ring", "HookOn"},
       {}},
      {"keypad digits of the set in call", {set({0x15, 0x04, 0x07}), set({0x15, 0x04, 0x02, '7'}), set({0x15, 0x04, 0x06})},
       {"HookOff", "KeyDigit '7'", "HookOn"}, {"Key Digit \"7\""}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.packets);
    EXPECT_EQ(connection().reported(), c.reported);
    Events notesSeen = notes();
    auto at = notesSeen.begin();
    for (const std::string& line : c.logged) {
      at = std::find(at, notesSeen.end(), line);
      ASSERT_NE(at, notesSeen.end()) << line;
    }
  }
}

TEST_F(Alcatel, AonSkipTokensAreTakenOutOfTheNumber) {
  // The skipped token is removed wherever the number is reported: "849" arrives as 4 and 9.
  setting("AON_SKIP=8");
  sendAll({exchange(kRing), exchange(text("849"))});
  EXPECT_EQ(connection().reported(), (Events{"Ring", "InputChar '4'", "InputChar '9'"}));
}

TEST_F(Alcatel, SpeakerAndHotKeyAnnotations) {
  // The last byte tells these packets apart: 85 is traced as speaker on and 90 as speaker off. A3
  // is neither, so its trace line stays bare and the byte is logged in hex as a hot key.
  sendAll({set({0x15, 0x04, 0x04, 0xEE, 0x84, 0x85}), set({0x15, 0x04, 0x02, 0xEE, 0x84, 0x90}),
           set({0x15, 0x04, 0x04, 0xEE, 0x84, 0xA3})});
  EXPECT_EQ(traces(), (Events{"TA   TA SP ON", "TA   TA SP OFF", "TA"}));
  Events texts = notes();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "HotKey Pressed \"a3\""), texts.end());
}

// --- Reassembly and damaged packets ---------------------------------------------------------

Bytes piece(Bytes start) {
  start.resize(64, 0x00);
  return start;
}

struct DamageCase {
  const char* name;
  std::vector<Sent> packets;
  // The complete list, so a piece or dropped packet that must stay silent is checked by its
  // absence.
  Events traces;   // as "direction annotation"
  Events reported;
};

// Covers the joining of pieces and packets whose sizes lie. After each case an ordinary call must
// still be decoded.
TEST_F(Alcatel, PiecesAndDamagedPacketsKeepTheDecoderWhole) {
  // The length 0x4E is 78 and leaves out the four trailer bytes, so this packet spans 82 bytes and
  // cannot fit in one 64-byte piece.
  const Bytes ringPiece = piece({0x06, 0x4E, 0x29, 0x06});
  // The hand-written packets have no trailer, and their length bytes promise more than is there.
  // In the case of elements cut short, each sub-packet size agrees with the bytes after it, so the
  // walk accepts the sub-packet and the element's own decoding has to notice the early end.
  const DamageCase cases[] = {
      {"a piece and the packet after it are one packet", {rawExchange(ringPiece), rawExchange(Bytes(20, 0x00))},
       {"ATS  ATS RING"}, {"Ring"}},
      {"a lone 63-byte packet is dropped", {rawExchange(Bytes(63, 0x29))}, {}, {}},
      {"an empty packet drops the piece before it",
       {rawExchange(piece({0x06, 0x4E, 0x02})), rawExchange({}), exchange(kRing)}, {"ATS  ATS RING"}, {"Ring"}},
      {"a joined packet that would outgrow the buffer is dropped",
       [&] {
         // Sixteen full pieces and a shorter last one make 1064 bytes. Neither a trace nor a ring
         // is expected, although the first piece alone holds a ring element.
         std::vector<Sent> packets(16, rawExchange(ringPiece));
         packets.push_back(rawExchange(Bytes(40, 0x00)));
         return packets;
       }(),
       {}, {}},
      {"short packets", {rawExchange({0x06}), rawSet({0x06, 0x02, 0x0B}), rawExchange({0x06, 0x03, 0x29, 0x06, 0x00})},
       {"ATS", "TA", "ATS"}, {}},
      {"a sub-packet that runs past the packet is not decoded", {rawExchange({0x06, 0x20, 0x0B, 0x09, 0x29, 0x06})},
       {"ATS"}, {}},
      {"a zero sub-packet size ends the walk",
       {rawExchange({0x06, 0x20, 0x0B, 0x00, 0x29, 0x06}), rawSet({0x06, 0x20, 0x0B, 0x00, 0x01})},
       {"ATS  Invalid SubPacket Size!!!, exit", "TA   BAD Packet Size!!! = 0, exit"}, {}},
      {"a zero-size sub-packet too short for its size byte ends the walk",
       {rawExchange({0x06, 0x20, 0x0B, 0x00, 0x15, 0x00})}, {"ATS  Invalid SubPacket Size!!!, exit"}, {}},
      {"a zero-size sub-packet with its size at byte 19",
       {rawSet([] {
         Bytes p = {0x06, 0x40, 0x0B, 0x00, 0x15};
         // Zeros up to index 20 put 0x37 at index 21 and the zero size at index 22, which is byte
         // 19 counted from the sub-packet size at index 3. The expected trace has no "exit",
         // unlike the other zero sizes.
         p.resize(3 + 18, 0x00);
         p.insert(p.end(), {0x37, 0x00});
         return p;
       }())},
       {"TA   BAD Packet Size!!! = 0"}, {}},
      {"elements cut short at the packet's end",
       {rawSet({0x06, 0x20, 0x0B, 0x05, 0x15, 0x04, 0x04, 0xEE, 0x84}),
        rawSet({0x06, 0x20, 0x0B, 0x05, 0x15, 0x04, 0x02, 0xEE, 0x84}), rawSet({0x06, 0x20, 0x0B, 0x02, 0x15, 0x04}),
        rawExchange({0x06, 0x20, 0x0B, 0x06, 0x15, 0x02, 0x84, 0x00, 0x00, 0x37}),
        rawExchange({0x06, 0x20, 0x0B, 0x05, 0x15, 0x02, 0x07, 0x93, 0x00}),
        rawExchange({0x06, 0x20, 0x0B, 0x06, 0x15, 0x02, 0x07, 0x93, 0x00, 0x09}),
        rawExchange({0x06, 0x20, 0x0B, 0x02, 0x27, 0x80}), rawExchange({0x06, 0x20, 0x0B, 0x01, 0x29}),
        rawExchange({0x06, 0x20, 0x0B, 0x08, 0x17, 0x05, 0x00, 0x15, 0x02, 0x84, 0x11, 0x11})},
       {"TA", "TA", "TA", "ATS", "ATS", "ATS", "ATS", "ATS", "ATS"}, {}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.packets);
    EXPECT_EQ(traces(), c.traces);
    EXPECT_EQ(connection().reported(), c.reported);
    // Drops the events of the damaged part, so that the last check sees only the call that
    // follows.
    connection().clear();
    sendAll({set(kTaHookUp), set(kTaHookDown)});  // the decoder goes on
    EXPECT_EQ(connection().reported(), (Events{"HookOff", "HookOn"}));
  }
}

// Two arrivals must give one log line holding the whole packet, not a line for each piece.
TEST_F(Alcatel, AJoinedPacketIsTracedWhole) {
  ats(piece({0x06, 0x4E, 0x29, 0x06}));
  ats(Bytes(20, 0x00));
  // Also guards the index below: a first piece logged on its own would make the count two.
  ASSERT_EQ(logTexts().size(), 1u);
  // The header's length sets the size, 78 + 4 = 82, although 84 bytes were passed in. The trailer
  // is not traced, which leaves 78.
  EXPECT_EQ(tracedBytes(logTexts()[0]), 82u - 4u);
}

}  // namespace
}  // namespace talvik_test
