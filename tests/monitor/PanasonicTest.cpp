// The Panasonic decoder: its call script (directly and as stream records through the router),
// the frame checks, the hook, speech-path, ring and lamp rules of both channels, the display
// number finder, and the guard words.
#include <gtest/gtest.h>

#include <string>

#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolPanasonic.h"

namespace talvik_test {
namespace {

// Frames: the message bytes and their CRC.
Bytes msg(Bytes bytes) { return withCrc16X25(std::move(bytes)); }
// The text goes in before the CRC is added, so the CRC covers head and text together.
Bytes withText(Bytes head, std::string_view text) {
  head.insert(head.end(), text.begin(), text.end());
  return msg(std::move(head));
}

// The set.
Bytes setHook(bool up, std::uint8_t key = 0) { return msg({0x01, key, std::uint8_t(up ? 0x02 : 0x00)}); }
// The cases below use code 2 to lift, code 1 to hang up and code 7 for a digit, where value 10
// stands for '0' and 3 for '3'.
Bytes port(std::uint8_t code, std::uint8_t value = 0) { return msg({0x02, 0x04, 0, 0, 0x01, code, value}); }

// The exchange.
Bytes speechA(std::uint8_t state) { return msg({0x00, 0, 0, 0, 0, 0, 0, state}); }
// The path state is the eighth byte: 16 is on, 0 is off and 64 makes the decoder ring. The off
// message also ends a ring that nobody answered.
const Bytes kSpeechAOn = speechA(16);
const Bytes kSpeechAOff = speechA(0);
const Bytes kRing = speechA(64);
const Bytes kSpeechBOn = msg({0x04, 0, 0, 0, 0, 0, 0x01, 0, 0});
const Bytes kSpeechBOff = msg({0x04, 0, 0, 0, 0, 0, 0x08, 0, 0});
// Byte 5 holds the length of the list in bytes, not in pairs: {120, 1, 123, 1} gives 4. The cases
// switch a lamp off under its number plus 128, so 248 clears 120.
Bytes lamps(Bytes pairs, std::uint8_t type = 0x06) {
  Bytes head = {type, 0, 0, 0, 0x00, std::uint8_t(pairs.size())};
  head.insert(head.end(), pairs.begin(), pairs.end());
  return msg(head);
}
// The type picks the channel: 0x06 reports to connection 0 and 0x0A to connection 1. The same
// holds for lineText().
Bytes ringIndication(bool on, std::uint8_t type = 0x06) { return msg({type, 0, 0, 0, 66, std::uint8_t(on ? 1 : 0)}); }
Bytes text(std::string_view shown) { return withText({0x20, 0x00}, shown); }
Bytes lineText(std::string_view shown, std::uint8_t type = 0x06) { return withText({type, 0, 0, 0, 33, 0, 0, 0}, shown); }
// The byte before the CRC is not part of the fragment's text.
Bytes fragment(std::uint8_t index, std::string_view part) { return withText({0x10, 19, index}, std::string(part) + " "); }

using Panasonic = DecoderFixture<ProtocolPanasonic>;

class PanasonicCalls : public DecoderScriptFixture<ProtocolPanasonic> {
 protected:
  // This override replaces the base version, which therefore has to be called explicitly, and
  // first, before connection(1) is used.
  void SetUp() override {
    DecoderScriptFixture::SetUp();
    connection(1).recordSeances();
  }
};

// --- The call script --------------------------------------------------------------------------

TEST_F(PanasonicCalls, TheIncomingCallScriptGivesItsEventsTracesAndSeance) {
  playFile("panasonic/incoming-call.txt");
  // What is reported and what is passed on differ in one event: lifting the set during a ring is
  // reported as HookOff but passed on as IncomingAnswered.
  EXPECT_EQ(connection(0).reported(), join({{"Ring"}, chars("InputChar", "5551234"), {"HookOff", "HookOn"}}));
  EXPECT_EQ(connection(0).passed(), join({{"Ring"}, chars("InputChar", "5551234"), {"IncomingAnswered", "HookOn"}}));
  EXPECT_TRUE(connection(1).reported().empty());
  EXPECT_EQ(traces(), (Events{
                          "ATS  [Lamp 0x01 LED Call On] [Send Ring]",
                          "ATS",
                          "TA   [TA HOOK UP]",
                          "ATS  [ATS SP ON]",
                          "TA   [TA HOOK DOWN]",
                          "ATS  [Lamp 0x01 LED Call Off]",
                          "ATS  [ATS SP OFF]",
                      }));
  // A fatal check, so that last() is not asked for a seance when none was recorded.
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  EXPECT_EQ(seance.ringTime, FixedClock::kStamp);
  EXPECT_EQ(seance.hookOffTime, FixedClock::kStamp);
  EXPECT_EQ(seance.inputNumber, "5551234");
  EXPECT_EQ(seance.outputNumber, "");
  // The counts agree with the trace above: two TA lines and five ATS lines. Both error counters
  // stay zero for each side.
  EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", 2, "00000000, 00000000"),
                                  statisticsLine("ATS_STAT", 5, "00000000, 00000000")}));
  EXPECT_TRUE(assertions_->reports().empty());
}

TEST_F(PanasonicCalls, TheOutgoingCallScriptGivesItsEventsAndSeance) {
  playFile("panasonic/outgoing-call.txt");
  EXPECT_EQ(connection(0).passed(), join({{"OutgoingStarted"}, chars("KeyDigit", "201"), {"HookOn"}}));
  EXPECT_TRUE(connection(1).reported().empty());
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_OUTGOING);
  EXPECT_EQ(seance.outputNumber, "201");
  EXPECT_EQ(seance.inputNumber, "");
}

using PanasonicLine = DecoderLineFixture;

TEST_F(PanasonicLine, TheScriptAsStreamRecordsOfAProtocol0x10LineGivesTheSameSeance) {
  expectSeanceOf({.script = "panasonic/incoming-call.txt", .firstLine = 4, .channels = 2, .protocol = 0x10, .line = 4,
                  .inputNumber = "5551234"});
}

// The second channel's call: on a line group of two channels a line it is the second line's
// seance; on a group of one channel a line the decoder has no second connection, so the call
// leaves no seance and the line goes on to its next call.
TEST_F(PanasonicLine, TheSecondChannelsCallNeedsTheSecondConnection) {
  expectSeanceOf({.script = "panasonic/second-channel-call.txt", .firstLine = 4, .channels = 2, .protocol = 0x10,
                  .line = 4, .inputNumber = "2017"});
}

TEST_F(PanasonicLine, OnAGroupOfOneChannelALineTheSecondChannelsCallIsOnlyTraced) {
  RecordingDriver driver;
  driver.feed(boardAddedRecord(2, 8));
  driver.feed(lineSetupRecord(2, 4, 1, 0x10));
  auto replay = [&](const char* file) {
    PacketScript script = loadPacketScript(testDataPath(file));
    ASSERT_TRUE(script.ok()) << script.error;
    for (const TimedPacket& packet : script.packets)
      driver.feed(linePacketRecord(2, 4, packet.side == PacketSide::Ats ? FROM_EXCHANGE : FROM_SET, packet.bytes));
  };
  markLog();
  replay("panasonic/second-channel-call.txt");
  EXPECT_EQ(seances_->count(), 0);
  EXPECT_FALSE(traceLines(logTexts(), "0x0002[04]:").empty());
  replay("panasonic/incoming-call.txt");
  ASSERT_EQ(seances_->count(), 1);
  EXPECT_EQ(seances_->last().inputNumber, "5551234");
}

// --- Frame checks -----------------------------------------------------------------------------

TEST_F(PanasonicCalls, BadSizesAndCrcsAreLoggedCountedAndNeverDecoded) {
  // The frame is three message bytes and two CRC bytes. Flipping a bit in the hook byte leaves the
  // length right and makes only the CRC disagree.
  Bytes damagedHookUp = setHook(true);
  damagedHookUp[2] ^= 0x40;
  const Bytes oversized(129, 0x01);
  ta({0x01, 0x02});
  ta(oversized);
  ta(damagedHookUp);
  ats(Bytes{});
  ats(msg({0x01}));  // the smallest frame: only the type
  EXPECT_TRUE(connection(0).reported().empty());
  // The CRC is stored low byte first, right after the three message bytes. The expected line shows
  // the stored value and then the one computed over the damaged bytes.
  unsigned stored = damagedHookUp[3] | (damagedHookUp[4] << 8);
  char crcLine[64];
  std::snprintf(crcLine, sizeof crcLine, "CRC ERROR!!! (0x%04x != 0x%04x)! ", stored,
                crc16X25(3, damagedHookUp.data()));
  const std::string label = std::string(kLabel) + " ";
  Events texts = logTexts();
  // The nine texts are two for the short packet, one for the oversized, three for the damaged (its
  // CRC error stands both before and after the trace line), two for the empty and one for the
  // smallest valid frame, which gives no error.
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], "ERROR!!! Bad Packet Size = 2! ");
  EXPECT_EQ(texts[1], label + "TA   " + std::string(64, ' ') + " 01 02 ");
  EXPECT_EQ(texts[2], "ERROR!!! Bad Packet Size = 129! ");  // too long: no trace line
  EXPECT_EQ(texts[3], crcLine);
  EXPECT_EQ(texts[4].rfind(label + "TA   ", 0), 0u);
  EXPECT_EQ(texts[5], crcLine);
  EXPECT_EQ(texts[6], "ERROR!!! Bad Packet Size = 0! ");
  EXPECT_EQ(texts[7].rfind(label + "ATS  ", 0), 0u);
  EXPECT_EQ(texts[8].rfind(label + "ATS  ", 0), 0u);
  markLog();
  // A complete call after the bad packets shows that they left the decoder usable, and hanging up
  // brings out the statistics.
  ta(setHook(true));
  ta(setHook(false));
  EXPECT_EQ(connection(0).reported(), (Events{"HookOff", "HookOn"}));
  // Rejected packets count too. The set sent three bad packets and two good ones, giving 5, with
  // one CRC error and two size errors; the exchange sent two, with one size error for the empty
  // packet.
  EXPECT_EQ(statistics(), (Events{statisticsLine("TEL_STAT", 5, "00000001, 00000002"),
                                  statisticsLine("ATS_STAT", 2, "00000000, 00000001")}));
}

TEST_F(PanasonicCalls, MessageBytesAreNeverReadFromTheCrc) {
  // A set message whose hook byte would be the CRC's high byte, a port message without its
  // digit byte, and lamp lists whose last pair has no state byte before the CRC.
  ta(msg({0x01, 0x00}));
  // This message ends before the code byte, and the next one has code 7 but no digit. Neither may
  // take the CRC bytes for the missing ones.
  ta(msg({0x02, 0x04, 0, 0, 0x01}));
  ta(msg({0x02, 0x04, 0, 0, 0x01, 0x07}));
  ats(msg({0x06, 0, 0, 0, 0x00, 0x03, 0x50, 0x01, 0x01}));
  // The list claims nine bytes but holds only 0x78, which is lamp 120, one that rings when on.
  // Taking its state from the CRC could report a false Ring.
  ats(msg({0x06, 0, 0, 0, 0x00, 0x09, 0x78}));
  EXPECT_TRUE(connection(1).reported().empty());
  EXPECT_TRUE(connection(0).reported().empty());
  // Bare direction labels show that nothing was decoded from any of the five packets, although
  // their sizes and CRCs were accepted.
  EXPECT_EQ(traces(), (Events{"TA", "TA", "TA", "ATS", "ATS"}));
}

// The packet used adds no annotation of its own, so the version text stands alone. Index 1022 is
// the 1023rd packet, still without the mark, and index 1023 is the 1024th.
TEST_F(PanasonicCalls, EveryThousandTwentyFourthExchangePacketCarriesTheVersion) {
  for (int i = 0; i < 1024; ++i) ats(msg({0x05, 0x00}));
  Events lines = traces();
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_EQ(lines[1022], "ATS");
  EXPECT_EQ(lines[1023], "ATS  [lib_ver=1.4.1.17]");
}

// --- Calls ------------------------------------------------------------------------------------

Sent exchange(Bytes packet) { return {PacketSide::Ats, std::move(packet)}; }
Sent set(Bytes packet) { return {PacketSide::Ta, std::move(packet)}; }

// One call as a list of packets. Each step carries its side, so packets of the set and the
// exchange can be interleaved in the exact order that a rule depends on.
struct CallCase {
  const char* name;
  std::vector<Sent> steps;
  Events channel0;  // reported to connection 0
  // Checked even when it is empty, so an event that lands on the wrong channel fails the case.
  Events channel1;
};

TEST_F(PanasonicCalls, HookSpeechRingLampAndDisplayRules) {
  const CallCase cases[] = {
      {"an outgoing call dialled on the keys; the dialled number shown is not sent again",
       {set(setHook(true)), set(setHook(true, 0x15)), set(setHook(true, 0x1A)), set(setHook(true, 0x1B)),
        exchange(text("TEL 503")), set(setHook(false))},
       {"HookOff", "KeyDigit '5'", "KeyDigit '0'", "HookOn"}, {}},
      {"the number of an outgoing call from the display",
       {set(setHook(true)), exchange(text("5551234")), set(setHook(false))},
       join({{"HookOff"}, chars("KeyDigit", "5551234"), {"HookOn"}}), {}},
      {"hanging up while the speech path stays, lifting again, then the path going off: a new call",
       {set(setHook(true)), exchange(kSpeechAOn), set(setHook(false)), set(setHook(true)), exchange(kSpeechAOff),
        set(setHook(false))},
       {"HookOff", "HookOn", "HookOff", "HookOn"}, {}},
      {"the speech path alone carries a call", {exchange(kSpeechBOn), exchange(kSpeechBOff)}, {"HookOff", "HookOn"}, {}},
      {"speech path C on and off", {exchange(msg({0x07, 0, 0, 0, 0, 0, 0, 0, 0})), exchange(msg({0x04, 0, 0, 0, 9, 0, 0, 0, 0}))},
       {"HookOff", "HookOn"}, {}},
      {"a ring that ends when the speech path reports off", {exchange(kRing), exchange(kSpeechAOff)}, {"Ring", "HookOn"}, {}},
      {"intercom and in-call lamps ring until both are off",
       {exchange(lamps({120, 1, 123, 1})), exchange(lamps({248, 0})), exchange(lamps({251, 0}))}, {"Ring", "HookOn"}, {}},
      {"an odd last lamp of the list is taken when its state byte lies before the CRC",
       {exchange(msg({0x06, 0, 0, 0, 0x00, 3, 120, 1, 123, 1})), exchange(lamps({248, 0})), exchange(lamps({251, 0}))},
       {"Ring", "HookOn"}, {}},
      {"... and stops the ring check while it is on",
       {exchange(msg({0x06, 0, 0, 0, 0x00, 3, 120, 1, 123, 1})), exchange(lamps({248, 0}))}, {"Ring"}, {}},
      {"the speaker lamp is speech path A", {exchange(lamps({121, 1})), exchange(lamps({249, 0}))}, {"HookOff", "HookOn"}, {}},
      {"ring indication and the port's keys on the second channel",
       {exchange(ringIndication(true, 0x0A)), exchange(lineText("FROM 2017", 0x0A)), set(port(2)), set(port(7, 10)),
        set(port(7, 3)), set(port(1))},
       {}, join({{"Ring"}, chars("InputChar", "2017"), {"HookOff", "KeyDigit '0'", "KeyDigit '3'", "HookOn"}})},
      {"a ring indication that goes off unanswered", {exchange(ringIndication(true)), exchange(ringIndication(false))},
       {"Ring", "HookOn"}, {}},
      {"12 is not a number, 13 is", {exchange(kRing), exchange(text("12")), exchange(text("13"))},
       join({{"Ring"}, chars("InputChar", "13")}), {}},
      {"a run next to a letter or separator is not a number",
       {exchange(kRing), exchange(text("ABC123")), exchange(text("123:")), exchange(text("P-45"))},
       join({{"Ring"}, chars("InputChar", "P-45")}), {}},
      {"the longest run wins", {exchange(kRing), exchange(text("14 5551234 88"))}, join({{"Ring"}, chars("InputChar", "5551234")}), {}},
      {"a long number is a number", {exchange(kRing), exchange(text("00000000000000000000012345"))},
       join({{"Ring"}, chars("InputChar", "00000000000000000000012345")}), {}},
      {"a text without a number leaves the number to a later text",
       {exchange(kRing), exchange(text("IVANOV")), exchange(text("5551234"))},
       join({{"Ring"}, chars("InputChar", "5551234")}), {}},
      {"fragments in turn make one text, handed on by a fragment out of turn",
       {exchange(kRing), exchange(fragment(0, "5551")), exchange(fragment(1, "234")), exchange(fragment(5, "9")),
        exchange(fragment(0, "77"))},
       join({{"Ring"}, chars("InputChar", "5551234")}), {}},
      {"fragments are handed on at the fourth other packet",
       {exchange(kRing), exchange(fragment(0, "5551")), exchange(fragment(1, "23")), exchange(msg({0x03, 0})),
        exchange(msg({0x03, 0})), exchange(msg({0x03, 0}))},
       {"Ring"}, {}},
      {"... and at the fourth",
       {exchange(kRing), exchange(fragment(0, "5551")), exchange(fragment(1, "23")), exchange(msg({0x03, 0})),
        exchange(msg({0x03, 0})), exchange(msg({0x03, 0})), exchange(msg({0x03, 0}))},
       join({{"Ring"}, chars("InputChar", "555123")}), {}},
      {"after an unanswered ring, an outgoing call's number is the one dialled",
       {exchange(kRing), exchange(kSpeechAOff), set(setHook(true)), exchange(text("5551234")), set(setHook(false))},
       join({{"Ring", "HookOn", "HookOff"}, chars("KeyDigit", "5551234"), {"HookOn"}}), {}},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.steps);
    EXPECT_EQ(connection(0).reported(), c.channel0);
    EXPECT_EQ(connection(1).reported(), c.channel1);
  }
}

// All three hook messages have the hook up, yet only the first is annotated as a hook change; the
// later ones show just their key. Key 0x1A is digit 0, as in the dialling case.
TEST_F(PanasonicCalls, KeysAreAnnotated) {
  ta(setHook(true));
  ta(setHook(true, 0x1A));
  ta(setHook(true, 0x23));
  ta(port(11, 1));
  EXPECT_EQ(traces(), (Events{"TA   [TA HOOK UP]", "TA   [TA  digit 0 ] TA pressed digit detected", "TA   [TA SP click]",
                              "TA   [Redial Pressed]"}));
}

TEST_F(Panasonic, TheNumberFinderRefusesBadInput) {
  int start = 0;
  int length = 0;
  // One character more than the finder accepts; the same buffer with length 256 is accepted below.
  const std::string longText(257, '5');
  EXPECT_FALSE(decoder_->Find_Num_In_Scr_Data(nullptr, 3, start, length));
  EXPECT_FALSE(decoder_->Find_Num_In_Scr_Data(longText.data(), 257, start, length));
  EXPECT_FALSE(decoder_->Num_Str_Is_OK(257, longText.data()));
  // Annotations accumulate, so the three refusals stand one after another in call order: two from
  // the finder, for the null pointer and for the length, and one from the number check.
  EXPECT_EQ(decoder_->annotation(),
            "Find_Num_In_Scr_Data(): ERROR: Bad input string!Find_Num_In_Scr_Data(): ERROR: Bad input string!"
            "Num_Str_Is_OK(): ERROR: Bad input string!");
  // At exactly 256 the entire text is one run of digits, so the number starts at 0 and fills it.
  // The check is fatal because start and length are of interest only after success.
  ASSERT_TRUE(decoder_->Find_Num_In_Scr_Data(longText.data(), 256, start, length));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 256);
}

// --- Guard words ------------------------------------------------------------------------------

class DamagedPanasonic : public ProtocolPanasonic {
 public:
  // The base constructor has run by now, so this value stays. Words 1 and 2 keep 0x5abcdef5, and
  // the report has to show all three.
  DamagedPanasonic() { guardWord3_ = 0x0BADF00D; }
};

using DamagedGuardWord = DecoderFixture<DamagedPanasonic>;

TEST_F(DamagedGuardWord, EachHookChangeOfTheSetReportsIt) {
  ta(setHook(true));
  ta(setHook(false));
  Events texts = logTexts();
  // Four lines make one report: the headline and a line for each guard word.
  EXPECT_EQ(linesFrom(texts, "ProtocolPanasonic: FATAL ERROR!", 4),
            (Events{"ProtocolPanasonic: FATAL ERROR!", "ProtocolPanasonic: CHECK_WORD_1 = 0x5abcdef5!",
                    "ProtocolPanasonic: CHECK_WORD_2 = 0x5abcdef5!", "ProtocolPanasonic: CHECK_WORD_3 = 0x0badf00d!"}));
  // Lifting and hanging up each check the words, hence two reports. Their line numbers differ, 633
  // for lifting and 652 for hanging up, which tells the two checks apart.
  ASSERT_EQ(assertions_->reports().size(), 2u);
  EXPECT_EQ(assertions_->reports()[0].source, "ProtocolPanasonic");
  EXPECT_EQ(assertions_->reports()[0].line, 633);
  EXPECT_EQ(assertions_->reports()[1].line, 652);
}

}  // namespace
}  // namespace talvik_test
