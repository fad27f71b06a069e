// The Meridian decoder: the call script of tests/data/meridian with its events, trace and seance
// (also as stream records through the router), frame and fill errors with the line reset, and
// the call rules of microphones, key lamps, keys and the display.
#include <gtest/gtest.h>

#include <algorithm>

#include "DecoderScript.h"
#include "protocols/DisplayText.h"
#include "protocols/ProtocolMeridian.h"

namespace talvik_test {
namespace {

using Meridian = DecoderScriptFixture<ProtocolMeridian>;

// A packet of the message bytes, byte 0 holding its length less two.
Bytes msg(std::initializer_list<std::uint8_t> body) {
  // The body lacks the length byte, so the packet's length less two is body.size() - 1: {0x18,
  // 0xD0} becomes {0x01, 0x18, 0xD0}. The body must hold at least one byte, since an empty one
  // would wrap the count to 0xFF.
  Bytes packet = {static_cast<std::uint8_t>(body.size() - 1)};
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// Print-symbol commands of the text, then the print command that ends it.
std::vector<Bytes> printed(std::string_view text) {
  std::vector<Bytes> packets;
  for (char c : text) packets.push_back(msg({0x40, 0x11, static_cast<std::uint8_t>(c)}));
  packets.push_back(msg({0x40, 0x11, 0x1C}));
  return packets;
}

const Bytes kBellOn = msg({0x18, 0xD0});
const Bytes kHandsetUp = msg({0x13, 0xFF});
const Bytes kHandsetDown = msg({0x13, 0x3F});
// The digits start at the fourth body byte, low half first: 0x55 0x15 0x32 0xF4 read 5 5, 5 1, 2
// 3, 4, and the last 0xF half fills the odd place.
const Bytes kDigits5551234 = msg({0x42, 0x02, 0x05, 0x55, 0x15, 0x32, 0xF4});
const Bytes kStopDisplayNumber = msg({0x40, 0x10, 0x02});
// The state is ORed with the key number, so key 3 with state 0xA0 goes out as 0xA3; the key must
// stay inside the low four bits or it would change the state.
Bytes lamp(std::uint8_t state, std::uint8_t key = 0) { return msg({0x10, static_cast<std::uint8_t>(state | key)}); }
Bytes key(std::uint8_t message) { return msg({0x11, message}); }

bool contains(const Events& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

// --- The call script ------------------------------------------------------------------------

TEST_F(Meridian, TheIncomingCallScriptGivesItsEventsTraceAndSeance) {
  playFile("meridian/incoming-call.txt");
  // Number and name arrive as separate groups, each padded with two blanks and closed by GroupEnd;
  // the seance joins the two into one input number, blanks included.
  const Events caller = join({chars("InputChar", "5551234  "), {"GroupEnd"}, chars("InputChar", "IVANOV  "),
                              {"GroupEnd"}});
  // The two lists differ in the hook-off: the decoder reports a plain HookOff, and since a Ring
  // came before it, it is passed on as IncomingAnswered.
  EXPECT_EQ(connection().reported(), join({{"Ring"}, caller, {"HookOff", "HookOn"}}));
  EXPECT_EQ(connection().passed(), join({{"Ring"}, caller, {"IncomingAnswered", "HookOn"}}));
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  EXPECT_EQ(seance.inputNumber, "5551234  IVANOV  ");
  EXPECT_EQ(seance.outputNumber, "");

  // The digits are displayed before the bell rings, yet Ring leads the event list: text that comes
  // in while the line is idle is held and delivered once the call has begun.
  EXPECT_EQ(traces(), (Events{
                          "station print Digits  '5551234'",
                          "station [Bell On]",
                          "station print symbol  'I'",
                          "station print symbol  'V'",
                          "station print symbol  'A'",
                          "station print symbol  'N'",
                          "station print symbol  'O'",
                          "station print symbol  'V'",
                          "station [Print Command]",
                          "station Key lamp ON [Ring] '1_0'",
                          "phone   [Hook UP]",
                          "station [Micro ON]",
                          "station Key lamp ON [Talk] '1_0'",
                          "station [Bell Off]",
                          "station [Date-Time]",
                          "phone   [Hook DOWN]",
                          "station [Micro OFF]",
                          "station Key lamp OFF '1_0'",
                      }));
  Events notes = this->notes();
  for (const char* note : {"=== RingOn ===", "=== Digits ===\t\tdetect text: [5551234]",
                           "=== Text ===\t\tdetect text: [IVANOV]", "=== hookOff -> OUT ===", "=== hookOn -> OUT ==="})
    EXPECT_TRUE(contains(notes, note)) << note;
  EXPECT_FALSE(contains(notes, "=== ODD SEANCE ==="));
  // The totals count packets and need not match the trace: 3 set packets stand against 2 phone
  // lines, 15 exchange packets against 16 station lines.
  EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", 3, "00000000, 00000000, 00000000"),
                                  statisticsLine("ATS_STAT", 15, "00000000, 00000000, 00000000")}));
}

TEST_F(Meridian, TheOutgoingCallScriptGivesItsEventsAndSeance) {
  playFile("meridian/outgoing-call.txt");
  EXPECT_EQ(connection().passed(), join({{"OutgoingStarted"}, chars("OutputChar", "5551234  "), {"HookOn"}}));
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_OUTGOING);
  EXPECT_EQ(seance.outputNumber, "5551234  ");
  EXPECT_EQ(seance.inputNumber, "");
}

// The same script as stream records of a board line set up for protocol 0x20.
using MeridianLine = DecoderLineFixture;

TEST_F(MeridianLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "meridian/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0x20, .line = 5,
                  .inputNumber = "5551234  IVANOV  ", .tracesEachPacketOnce = false});
}

// --- Frame and fill errors ------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::vector<Sent> packets;  // sent during a call of one handset up and down
  Events traces;
  // Decides both the expected main-log note and whether LineReset stands between the start of the
  // call and HookOn.
  bool lineReset;
  const char* taErrors;  // frame, fill, 0
  const char* atsErrors;
};

TEST_F(Meridian, FrameAndFillErrorsAreTracedCountedAndResetTheLine) {
  const Bytes bad = {0x05, 0x12, 0x00};  // says 7 bytes, has 3
  // The error score is shared by both sides: station, phone, station make three in a row and reset
  // the line. A short packet is an error even if its length byte agrees, as {0x00, 0x13} says two
  // bytes and has two. Two 0xFF bytes in a row are enough for a fill error. The damaged poll
  // {0x01, 0x9E, 0xE8, 0xFF, 0xFF} says three bytes, has five and ends in two 0xFF, so it raises
  // the frame and the fill counter at once.
  const ErrorCase cases[] = {
      {"three bad frames in a row reset the line",
       {{PacketSide::Ats, bad}, {PacketSide::Ta, bad}, {PacketSide::Ats, bad}},
       {"station [ERROR!!!]", "phone   [ERROR!!!]", "station [ERROR!!!]"}, true, "00000001, 00000000, 00000000",
       "00000002, 00000000, 00000000"},
      {"a good frame between them keeps the score lower",
       {{PacketSide::Ats, bad}, {PacketSide::Ats, bad}, {PacketSide::Ats, msg({0x12, 0x00})}, {PacketSide::Ats, bad}},
       {"station [ERROR!!!]", "station [ERROR!!!]", "station [ATS Lamp State Req]", "station [ERROR!!!]"}, false,
       "00000000, 00000000, 00000000", "00000003, 00000000, 00000000"},
      {"short packets are counted and traced only", {{PacketSide::Ta, {}}, {PacketSide::Ats, {0x00, 0x13}}},
       {"phone   [ERROR!!!]", "station [ERROR!!!]"}, false, "00000001, 00000000, 00000000",
       "00000001, 00000000, 00000000"},
      {"a run of 0xFF bytes is a fill error; the packet is still decoded",
       {{PacketSide::Ats, msg({0x40, 0xFF, 0xFF})}, {PacketSide::Ta, msg({0x12, 0xFF, 0xFF, 0xF0})}},
       {"station [0xff ERR!!!]", "phone   [0xff ERR!!!]"}, false, "00000000, 00000001, 00000000",
       "00000000, 00000001, 00000000"},
      {"idle polls are left out of the trace unless they are damaged",
       {{PacketSide::Ta, msg({0x9E, 0xE8})}, {PacketSide::Ats, msg({0x9C, 0xF2})},
        {PacketSide::Ta, {0x01, 0x9E, 0xE8, 0xFF, 0xFF}}},
       {"phone   [ERROR!!!] [0xff ERR!!!]"}, false, "00000001, 00000001, 00000000", "00000000, 00000000, 00000000"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    ta(kHandsetUp);
    // Marking after the handset goes up keeps its trace line out of the comparison; for the same
    // reason the traces are read before the handset goes down.
    markLog();
    sendAll(c.packets);
    EXPECT_EQ(traces(), c.traces);
    EXPECT_EQ(contains(notes(), "\nTOO MANY ERRORS!!! RESET LINE!!!\n"), c.lineReset);
    ta(kHandsetDown);
    EXPECT_EQ(connection().passed(), c.lineReset ? (Events{"OutgoingStarted", "LineReset", "HookOn"})
                                                 : (Events{"OutgoingStarted", "HookOn"}));
    // The two extra set packets are the handset up and down. In the first case one of three
    // packets is the set's, so taAll is 3 and atsAll is 3 - (3 - 2) = 2.
    int taAll = 2 + static_cast<int>(std::count_if(c.packets.begin(), c.packets.end(),
                                                   [](const Sent& s) { return s.side == PacketSide::Ta; }));
    int atsAll = static_cast<int>(c.packets.size()) - (taAll - 2);
    Events lines = statistics();
    // The last two lines are the ones compared. With fewer than two, size() - 2 would wrap around
    // as an unsigned number and index outside the vector, hence the ASSERT.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], statisticsLine("TEL_STAT", taAll, c.taErrors));
    EXPECT_EQ(lines.back(), statisticsLine("ATS_STAT", atsAll, c.atsErrors));
  }
}

TEST_F(Meridian, ControlBytesOfTheWireNeverReachTheTraceOrTheLog) {
  ta(kHandsetUp);
  ats(msg({0x40, 0x13, 0x00}));  // start of the number: texts go out from now on
  markLog();
  ats(msg({0x43, 'A', '\r', '\n', 'B'}));
  ats(msg({0x40, 0x11, 'X'}));
  ats(msg({0x40, 0x11, '\n'}));
  // Ending the number delivers the text gathered symbol by symbol, X and the replaced line feed;
  // the 0x43 text above is traced but is not part of it.
  ats(msg({0x40, 0x10, 0x02}));
  EXPECT_EQ(traces(), (Events{"station [TEXT='A??B']", "station print symbol  'X'", "station print symbol  '?'",
                              "station [Stop Display Number]"}));
  EXPECT_TRUE(contains(notes(), "=== Text ===\t\tdetect text: [X?]"));
}

// --- Call rules -----------------------------------------------------------------------------

struct Step {
  PacketSide side;
  std::vector<Bytes> packets;
};

Step exchange(std::vector<Bytes> packets) { return {PacketSide::Ats, std::move(packets)}; }
Step set(std::vector<Bytes> packets) { return {PacketSide::Ta, std::move(packets)}; }

struct CallCase {
  const char* name;
  std::vector<Step> steps;
  Events passed;
  const char* note;  // a main-log line the call writes, or none
};

TEST_F(Meridian, CallRules) {
  const Events ivanovIn = join({chars("InputChar", "IVANOV  "), {"GroupEnd"}});
  const Events ivanovOut = chars("OutputChar", "IVANOV  ");
  // In the first case the key press starts the call as outgoing, but the ringing lamp 0x50 before
  // it turns the name into input. For single digits, 0x21 gives 1 and 2, the element right behind
  // it adds 3 and 4 from 0x43, and 0x65 is dropped because its predecessor is itself a
  // single-digits element. In the last case no print command or stop arrives, so hanging up
  // delivers the symbols, with the leading blank trimmed and two blanks added.
  const CallCase cases[] = {
      {"a key pressed while its lamp rings marks the call incoming",
       {exchange({lamp(0x50)}), set({key(0x80)}), exchange({lamp(0xF0)}), exchange(printed("IVANOV")),
        exchange({lamp(0x00)})},
       join({{"OutgoingStarted"}, ivanovIn, {"HookOn"}}), "=== ODD SEANCE ==="},
      {"a call ended without hook or speaker messages is odd",
       {set({key(0x83)}), exchange({lamp(0xA0, 3)}), exchange({lamp(0x00, 3)})}, {"OutgoingStarted", "HookOn"},
       "=== ODD SEANCE ==="},
      {"a text shown again within the last four deliveries goes out once",
       {exchange({kBellOn}), set({kHandsetUp}), exchange(printed("IVANOV")), exchange(printed("IVANOV")),
        set({kHandsetDown})},
       join({{"Ring", "IncomingAnswered"}, ivanovIn, {"HookOn"}}), nullptr},
      {"an outgoing call takes the dialled digits from the display",
       {set({kHandsetUp}), exchange({kDigits5551234, kStopDisplayNumber}), set({kHandsetDown})},
       join({{"OutgoingStarted"}, chars("OutputChar", "5551234  "), {"HookOn"}}), nullptr},
      {"the speaker lamp makes a call", {exchange({msg({0x15, 0xC8}), msg({0x15, 0x08})})},
       {"OutgoingStarted", "HookOn"}, nullptr},
      {"a ringing call whose lamps go dark ends unanswered",
       {exchange({lamp(0x50), kBellOn, lamp(0x00)})}, {"Ring", "HookOn"}, "=== ODD SEANCE ==="},
      {"after the transfer key texts go out as output",
       {exchange({kBellOn}), set({kHandsetUp, key(0xA1)}), exchange({msg({0x40, 0x13, 0x00})}),
        exchange(printed("IVANOV")), exchange({kStopDisplayNumber}), set({kHandsetDown})},
       join({{"Ring", "IncomingAnswered"}, ivanovOut, {"HookOn"}}), nullptr},
      {"single digits are printed only right after a print-digits element",
       {set({kHandsetUp}), exchange({msg({0x42, 0x02, 0x05, 0x21}), msg({0x40, 0x06, 0x43}), msg({0x40, 0x06, 0x65}),
                                     kStopDisplayNumber}),
        set({kHandsetDown})},
       join({{"OutgoingStarted"}, chars("OutputChar", "1234  "), {"HookOn"}}), nullptr},
      {"a call that delivered nothing gives what the display holds at its end",
       {exchange({kBellOn}), set({kHandsetUp}), exchange({msg({0x40, 0x11, ' '}), msg({0x40, 0x11, 'O'}),
                                                          msg({0x40, 0x11, 'K'})}),
        set({kHandsetDown})},
       join({{"Ring", "IncomingAnswered"}, chars("InputChar", "OK  "), {"GroupEnd", "HookOn"}}), nullptr},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    for (const Step& step : c.steps)
      for (const Bytes& packet : step.packets) send(step.side, packet);
    EXPECT_EQ(connection().passed(), c.passed);
    // A null note means that the main log is not checked for that case, not that it must be free
    // of notes.
    if (c.note != nullptr) {
      EXPECT_TRUE(contains(notes(), c.note)) << c.note;
    }
  }
}

// Key groups 2-4 (key messages 0x21, 0x25, 0x29, lamps 0x20, 0x24, 0x28) keep their keys and
// lamps as group 1 does.
TEST_F(Meridian, EveryKeyGroupRingsTalksAndEndsACall) {
  struct Group {
    char digit;
    std::uint8_t key;
    std::uint8_t lamp;
  };
  const Group groups[] = {{'1', 0x11, 0x10}, {'2', 0x21, 0x20}, {'3', 0x25, 0x24}, {'4', 0x29, 0x28}};
  for (const Group& g : groups) {
    SCOPED_TRACE(g.digit);
    restart();
    sendAll({{PacketSide::Ats, msg({g.lamp, 0x53})}, {PacketSide::Ta, msg({g.key, 0x83})},
             {PacketSide::Ats, msg({g.lamp, 0xF3})}, {PacketSide::Ats, msg({g.lamp, 0x03})}});
    const std::string k = std::string(1, g.digit) + "_3";
    EXPECT_EQ(traces(), (Events{"station Key lamp ON [Ring] '" + k + "'",
                                "phone   [Revers inCall] [Key " + k + " DOWN]",
                                "station Key lamp ON [Talk] '" + k + "'",
                                "station Key lamp OFF '" + k + "'"}));
    EXPECT_EQ(connection().passed(), (Events{"OutgoingStarted", "HookOn"}));
  }
}

TEST_F(Meridian, EveryThousandTwentyFourthExchangePacketCarriesTheVersion) {
  for (int i = 0; i < 1024; ++i) ats(msg({0x12, 0x00}));
  Events lines = traces();
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_EQ(lines[1022], "station [ATS Lamp State Req]");
  EXPECT_EQ(lines[1023], "station [lib_ver=1.4.1.17] [ATS Lamp State Req]");
}

TEST_F(Meridian, DisplayTextIsKeptUpToTheBufferSize) {
  // The 300 symbols must exceed kTextMax for the bound to show. The surplus is dropped, and the
  // two closing blanks come on top of the bound rather than out of it.
  for (int i = 0; i < 300; ++i) ats(msg({0x40, 0x11, 'A'}));  // shown while idle
  ats(kBellOn);
  EXPECT_EQ(connection().passed(),
            join({{"Ring"}, chars("InputChar", std::string(ProtocolMeridian::kTextMax, 'A') + "  "), {"GroupEnd"}}));
}

TEST_F(Meridian, TheRevertedCallIsAnnotated) {
  // The lamp has to ring before the key goes down: this order is what adds the [Revers inCall]
  // mark to the key's trace line.
  ats(lamp(0x50));
  ta(key(0x80));
  EXPECT_EQ(traces(), (Events{"station Key lamp ON [Ring] '1_0'", "phone   [Revers inCall] [Key 1_0 DOWN]"}));
}

TEST(MeridianText, TrimSpacesKeepsInnerBlanks) {
  EXPECT_EQ(trimSpaces("  IVAN PETROV  "), "IVAN PETROV");
  EXPECT_EQ(trimSpaces("   "), "");
  EXPECT_EQ(trimSpaces("\tX "), "\tX");
}

}  // namespace
}  // namespace talvik_test
