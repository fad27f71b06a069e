// The Siemens decoder: its call script (directly and as stream records through the router), the
// frame checks, hook, speaker, ring and key rules, the display texts and the screen copy, and
// the guard words.
#include <gtest/gtest.h>

#include <string>

#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolSiemens384.h"

namespace talvik_test {
namespace {

// Appends the CRC, so that frames built from plain bytes pass the decoder's check. Tests of bad
// frames alter the result or leave this helper out.
Bytes cmd(Bytes bytes) { return withCrc16X25(std::move(bytes)); }

// The exchange.
const Bytes kRing = cmd({0x00, 0x55});
const Bytes kRelease = cmd({0x00, 0x54, 0x00});
// State 0 is off and other values count as on: the annotation test sends 2 and expects On.
Bytes lamp(std::uint8_t number, std::uint8_t state) { return cmd({0x00, 0x40, number, state}); }
const Bytes kSpeakerOn = lamp(0x12, 1);
const Bytes kSpeakerOff = lamp(0x12, 0);
// Segment and column say where on the decoder's screen copy the text is written. By default it
// starts at the first position, so repeated calls overwrite each other.
Bytes text(std::string_view shown, std::uint8_t segment = 0, std::uint8_t column = 0) {
  Bytes bytes = {0x00, 0x43, segment, column, 0x00};
  bytes.insert(bytes.end(), shown.begin(), shown.end());
  return cmd(bytes);
}
// Blanks `length` positions of one segment from `column` on: (3, 0, 7) wipes a seven-digit number
// written at the start of segment 3.
Bytes clearRange(std::uint8_t segment, std::uint8_t column, std::uint8_t length) {
  return cmd({0x00, 0x45, segment, column, length});
}
// A number element: the digits two a byte, 0x0F filling the last.
Bytes numberElement(Bytes packedDigits) {
  // Twelve head bytes come before the digits. 5551234 is passed as 55 51 23 4F, where the final F
  // fills the unused half of the last byte.
  Bytes bytes = {0x00, 0x7E, 0x30, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x00};
  bytes.insert(bytes.end(), packedDigits.begin(), packedDigits.end());
  return cmd(bytes);
}

// The set.
const Bytes kHookUp = cmd({0x00, 0x41});
const Bytes kHookDown = cmd({0x00, 0x42});
// Bit 0x40 marks a press: key 5 is 0x45 going down and 0x05 going up.
Bytes key(std::uint8_t code, bool down = true) { return cmd({0x00, 0x40, std::uint8_t(code | (down ? 0x40 : 0))}); }
// The digits 1 to 9 are their own key codes, but 0 has code 10.
Bytes digitKey(char digit) { return key(digit == '0' ? 10 : std::uint8_t(digit - '0')); }
// The upper half of the command is the panel and the lower half selects its type: 0x11 is traced
// as panel 1 of type 16, 0x34 as panel 3 of type 90. The key code is sent as given, so the caller
// includes the bit for a press.
Bytes panelKey(std::uint8_t command, std::uint8_t code) { return cmd({0x00, command, 0x11, code}); }

using Siemens = DecoderScriptFixture<ProtocolSiemens384>;

// An incoming call's text after a blank, ended by GroupEnd.
Events incomingText(std::string_view text) { return join({{"InputChar ' '"}, chars("InputChar", text), {"GroupEnd"}}); }
// Unlike an incoming text, an outgoing one has no closing GroupEnd.
Events outgoingText(std::string_view text) { return join({{"OutputChar ' '"}, chars("OutputChar", text)}); }

// --- The call script --------------------------------------------------------------------------

TEST_F(Siemens, TheIncomingCallScriptGivesItsEventsTracesAndSeance) {
  playFile("siemens/incoming-call.txt");
  EXPECT_EQ(connection().reported(),
            join({{"Ring"}, incomingText("5551234"), incomingText("IVANOV"), {"HookOff", "HookOn"}}));
  // What is passed on differs from what the decoder reports in one event: the HookOff after a ring
  // becomes IncomingAnswered.
  EXPECT_EQ(connection().passed(),
            join({{"Ring"}, incomingText("5551234"), incomingText("IVANOV"), {"IncomingAnswered", "HookOn"}}));
  // The call ends at the speaker lamp, not at the handset: Hook Down comes while the lamp is still
  // on, and HOOK ON is noted once it goes off. The clock text is traced but adds no events.
  EXPECT_EQ(traces(), (Events{
                          "ATS :  [Ring On!]",
                          "ATS :  [TEXT = '5551234 IVANOV'] ['5551234'] ['IVANOV']",
                          "TA  :  [Hook Up] [HOOK OFF]",
                          "ATS :  [SP LED On]",
                          "ATS :  [TEXT = '17.05.24 10:20']",
                          "TA  :  [Hook Down]",
                          "ATS :  [SP LED Off] [HOOK ON]",
                      }));
  // The trace line leaves the CRC out.
  EXPECT_EQ(logTexts().front(), std::string(kLabel) + " ATS :  [Ring On!] " + std::string(64 - 11, ' ') + " 00 55 ");
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  // Each word is delivered with a blank before it, hence the one at the start.
  EXPECT_EQ(seance.inputNumber, " 5551234 IVANOV");
  // The counts match the traces above: two frames from the set and five from the exchange.
  EXPECT_EQ(statistics(),
            (Events{statisticsLine("TEL_STAT", 2, "00000000, 00000000"),
                    statisticsLine("ATS_STAT", 5, "00000000, 00000000")}));
  EXPECT_TRUE(assertions_->reports().empty());
}

TEST_F(Siemens, TheOutgoingCallScriptGivesItsEventsAndSeance) {
  playFile("siemens/outgoing-call.txt");
  EXPECT_EQ(connection().passed(), join({{"OutgoingStarted"}, chars("KeyDigit", "201"), outgoingText("PETROV"), {"HookOn"}}));
  ASSERT_EQ(seances_->count(), 1);
  SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_OUTGOING);
  EXPECT_EQ(seance.outputNumber, "201 PETROV");
  EXPECT_EQ(seance.inputNumber, "");
}

using SiemensLine = DecoderLineFixture;

TEST_F(SiemensLine, TheScriptAsStreamRecordsOfAProtocol0xA0LineGivesTheSameSeance) {
  // The same script, now wrapped in stream records and routed by protocol code, must end in the
  // same number as the direct run.
  expectSeanceOf({.script = "siemens/incoming-call.txt", .firstLine = 0, .channels = 1, .protocol = 0xA0, .line = 3,
                  .inputNumber = " 5551234 IVANOV"});
}

// --- Frame checks -----------------------------------------------------------------------------

TEST_F(Siemens, BadSizesAndCrcsAreAnnotatedTracedAndCounted) {
  Bytes damaged = kHookUp;
  // Flips a bit after the CRC was added, so the frame keeps its length but no longer matches its
  // checksum.
  damaged[1] ^= 0x01;
  ats({0x00, 0x55, 0x6F});
  // Three bytes leave a single one beside the two of the CRC, which is too short; 129 bytes are
  // over the upper limit.
  ats(Bytes(129, 0x55));
  ta({0x00, 0x41, 0x00});
  ta(damaged);
  ats(cmd({0x00, 0x60}));
  ats(cmd({0x00, 0x53}));
  ta(cmd({0x00, 0x60}));
  // A key command without its key code: the CRC is right, yet the packet is refused as a bad key
  // packet.
  ta(cmd({0x00, 0x40}));
  EXPECT_TRUE(connection().reported().empty());
  char crc[64];
  // The frame carries its CRC low byte first. The message shows that value first and then the one
  // calculated over the two bytes before it.
  std::snprintf(crc, sizeof crc, "CRC ERROR!!! (0x%04x != 0x%04x)!", damaged[2] | (damaged[3] << 8),
                crc16X25(2, damaged.data()));
  EXPECT_EQ(traces(), (Events{"ATS :   [BAD SIZE!]", "ATS :   [BAD SIZE!]", "TA :  [BAD SIZE!]",
                              std::string("TA :  ") + crc, "ATS :  unknown", "ATS :  unknown", "TA  :  Unknown",
                              "TA  :  [Bad TA Key packet!]"}));
  // A whole call brings out the statistics, and its two frames are counted as well: four earlier
  // ones from the set and these make six. The first of the two error fields counts CRC errors and
  // the second bad sizes, so the set shows 1 and 1, the exchange 0 and 2.
  ta(kHookUp);
  ta(kHookDown);
  EXPECT_EQ(statistics(),
            (Events{statisticsLine("TEL_STAT", 6, "00000001, 00000001"),
                    statisticsLine("ATS_STAT", 4, "00000000, 00000002")}));
}

TEST_F(Siemens, EveryThousandTwentyFourthExchangePacketCarriesTheVersion) {
  // Command 0x53 is otherwise traced as unknown, so the version in the last line can come only
  // from the packet count.
  for (int i = 0; i < 1024; ++i) ats(cmd({0x00, 0x53}));
  Events lines = traces();
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_EQ(lines[1023], "ATS :  [lib_ver=1.4.1.17]");
}

// --- Calls ------------------------------------------------------------------------------------

Sent exchange(Bytes packet) { return {PacketSide::Ats, std::move(packet)}; }
Sent set(Bytes packet) { return {PacketSide::Ta, std::move(packet)}; }

// Frames of both sides in the order they are sent, and the full list of events they must cause.
struct CallCase {
  const char* name;
  std::vector<Sent> steps;
  Events reported;
};

TEST_F(Siemens, HookKeyRingAndDisplayRules) {
  const std::string tsep = "\x43\x45\x48";  // the month word for September between blanks
  const CallCase cases[] = {
      {"digits dialled in a call; printing them one by one sends nothing while they match",
       {set(kHookUp), set(digitKey('5')), exchange(text("5", 0, 0)), set(key(5, false)), set(digitKey('1')),
        exchange(text("1", 0, 1)), set(digitKey('2')), exchange(text("2", 0, 2)), set(kHookDown)},
       {"HookOff", "KeyDigit '5'", "KeyDigit '1'", "KeyDigit '2'", "HookOn"}},
      {"the same digit pressed again after its release is a second press",
       {set(kHookUp), set(digitKey('5')), set(key(5, false)), set(digitKey('5')), set(key(5, false)), set(kHookDown)},
       {"HookOff", "KeyDigit '5'", "KeyDigit '5'", "HookOn"}},
      {"digits keyed before the call and echoed one by one are not sent again",
       {set(digitKey('3')), set(key(3, false)), set(digitKey('4')), set(key(4, false)), set(kHookUp),
        exchange(text("3", 0, 0)), exchange(text("4", 0, 1)), set(kHookDown)},
       {"HookOff", "KeyDigit '3'", "KeyDigit '4'", "HookOn"}},
      {"a printed digit that differs from the keys is sent",
       {set(kHookUp), set(digitKey('5')), exchange(text("5")), exchange(text("7", 0, 1)), set(kHookDown)},
       {"HookOff", "KeyDigit '5'", "OutputChar '7'", "HookOn"}},
      {"keys pressed before the call are its first digits",
       {set(digitKey('3')), set(digitKey('4')), set(kHookUp), set(kHookDown)},
       {"HookOff", "KeyDigit '3'", "KeyDigit '4'", "HookOn"}},
      {"a call made with a panel key and no number ends with the panel text",
       {set(panelKey(0x11, 0x45)), exchange(kSpeakerOn), exchange(kSpeakerOff)},
       join({{"HookOff"}, chars("OutputChar", "[PANEL: 1; TYPE: 16; KEY: 5]"), {"HookOn"}})},
      {"a ring that the exchange releases ends with Number Not Defined",
       {exchange(kRing), exchange(kRelease)},
       join({{"Ring"}, chars("InputChar", "Number Not Defined"), {"GroupEnd", "HookOn"}})},
      {"dates and month words deliver nothing",
       {exchange(kRing), exchange(text("12.05 IVANOV")), exchange(text("17 " + tsep + " 2024")),
        exchange(text("NOMER?")), exchange(text("IVANOV>")), exchange(kRelease)},
       join({{"Ring"}, chars("InputChar", "Number Not Defined"), {"GroupEnd", "HookOn"}})},
      {"stop words are passed over and a number is not sent twice",
       {exchange(kRing), exchange(text("\x48\x4F\x4D\x45\x50 5551234")), exchange(text("5551234", 1)),
        exchange(text("DTMF 1/2 12"))},
       join({{"Ring"}, incomingText("5551234")})},
      {"a short number is taken only after a word of the same text",
       {exchange(kRing), exchange(text("12")), exchange(text("IVANOV 12"))},
       join({{"Ring"}, incomingText("IVANOV"), incomingText("12")})},
      {"the number element", {exchange(kRing), exchange(numberElement({0x55, 0x51, 0x23, 0x4F}))},
       join({{"Ring"}, incomingText("5551234")})},
      {"display codes become code page 1251 letters", {exchange(kRing), exchange(text("\xCB\xC5\xD2\xD7"))},
       join({{"Ring"}, incomingText("\xCF\xC4\xDA\xDF")})},
      {"an outgoing call's number and name",
       {set(kHookUp), exchange(text("5551234 PETROV")), set(kHookDown)},
       join({{"HookOff"}, outgoingText("5551234"), outgoingText("PETROV"), {"HookOn"}})},
      {"the screen shown before the ring is read when it rings",
       {exchange(text("PETROV", 2, 4)), exchange(text("5551234", 3)), exchange(clearRange(3, 0, 7)), exchange(kRing)},
       join({{"Ring"}, incomingText("PETROV")})},
      {"a ring on the speaker while in call makes the call incoming",
       {exchange(kSpeakerOn), exchange(kRing), exchange(text("5551234")), exchange(kSpeakerOff)},
       join({{"HookOff", "Ring"}, incomingText("5551234"), {"HookOn"}})},
      {"a speaker lamp other than the one that went on does not end the call",
       {exchange(kSpeakerOn), exchange(lamp(0x15, 0)), exchange(lamp(0x12, 0))},
       join({{"HookOff"}, chars("OutputChar", "Number Not Defined"), {"HookOn"}})},
      {"digits printed while no call is in progress are not part of the next call",
       {exchange(text("7")), set(kHookUp), set(kHookDown)},
       join({{"HookOff"}, chars("OutputChar", "Number Not Defined"), {"HookOn"}})},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.steps);
    EXPECT_EQ(connection().reported(), c.reported);
  }
}

TEST_F(Siemens, KeysLampsAndScreenWritesAreAnnotated) {
  ta(digitKey('5'));
  ta(key(5, false));
  ta(digitKey('5'));
  ta(digitKey('5'));  // held down: the same key's message again
  ta(key(11));
  ta(key(20));
  ta(key(18));
  ta(key(29, false));
  ta(panelKey(0x34, 0x85));
  ats(cmd({0x00, 0x34, 0x11, 0x07, 0x04}));
  ats(cmd({0x00, 0x01, 0x11, 0x07, 0x00}));
  ats(lamp(0x05, 2));
  ats(lamp(0x05, 0));
  ats(clearRange(2, 3, 4));
  ats(text("XY", 16, 0));          // no such segment
  ats(text("XY", 0, 255));         // past the end of the segment
  ats(cmd({0x00, 0x43, 0, 0, 0}));  // no text
  ats(kRing);                       // the screen holds no word
  EXPECT_EQ(connection().reported(), Events{"Ring"});
  EXPECT_EQ(traces(), (Events{
                          "TA  :  [Key 5 Down] [Saved!]",
                          "TA  :",
                          "TA  :  [Key 5 Down] [Saved!]",
                          "TA  :  [Key 5 Up]",
                          "TA  :  [Key * Down] [Saved!]",
                          "TA  :  [Unknown Key Code!]",
                          "TA  :  [SP Key Down]",
                          "TA  :  [SP Key Up]",
                          "TA  :  [PANEL 3: TYPE 90: KEY 5 Down]",
                          "ATS :  [PANEL 3: TYPE 90: LED 7 On]",
                          "ATS :  [PANEL 0: TYPE 16: LED 7 Off]",
                          "ATS :  [LED 0x05 On]",
                          "ATS :  [LED 0x05 Off]",
                          "ATS :  [STR 2 CLR: BEG=3 LEN=4]",
                          "ATS :  [TEXT = 'XY']",
                          "ATS :  [TEXT = 'XY']",
                          "ATS :  [BAD TEXT SIZE!]",
                          "ATS :  [Ring On!]",
                      }));
}

TEST(SiemensWords, StopWordsAndMonths) {
  // A word is passed over when it is all digits, contains a colon, slash or square bracket, ends
  // in ? or >, or is one of the fixed words. A digit among letters, as in A1, is not enough.
  for (const char* word : {"123", "A:B", "x/y", "[A", "B]", "OK?", "GO>", "\x48\x4F\x4D\x45\x50", "VYZOV", "SPRAVKA"})
    EXPECT_TRUE(ProtocolSiemens384::isStopWord(word)) << word;
  for (const char* word : {"IVANOV", "\xC8\xC2\xC0\xCD\xCE\xC2", "A1"}) EXPECT_FALSE(ProtocolSiemens384::isStopWord(word)) << word;
  EXPECT_TRUE(ProtocolSiemens384::containsMonth("17 \x4D\x41\xC9 2024"));
  // The month must stand between blanks; here the one before it is missing.
  EXPECT_FALSE(ProtocolSiemens384::containsMonth("17\x4D\x41\xC9 2024"));
}

// --- Guard words ------------------------------------------------------------------------------

class DamagedSiemens : public ProtocolSiemens384 {
 public:
  // Runs after the base constructor has set the guard words, so only the fourth is wrong and the
  // others still show 0x5abcdef5.
  DamagedSiemens() { guardWord4_ = 0x0BADF00D; }
};

using DamagedGuardWord = DecoderFixture<DamagedSiemens>;

TEST_F(DamagedGuardWord, TheEndOfACallAndTheDestructorReportIt) {
  ta(kHookUp);
  ta(kHookDown);
  Events texts = logTexts();
  // The report is a head line followed by one line for each of the four guard words, so the index
  // in the block equals the number of the word.
  const Events block = linesFrom(texts, "FATAL ERROR!", 5);
  ASSERT_EQ(block.size(), 5u);
  EXPECT_EQ(block[1], "CHECK_WORD_1 = 0x5abcdef5!");
  EXPECT_EQ(block[3], "CHECK_WORD_3 = 0x5abcdef5!");
  EXPECT_EQ(block[4], "CHECK_WORD_4 = 0x0badf00d!");
  ASSERT_EQ(assertions_->reports().size(), 1u);
  EXPECT_EQ(assertions_->reports()[0].source, "ProtocolSiemens384");
  EXPECT_EQ(assertions_->reports()[0].line, 206);
  // Runs the destructor while assertions_ is still there to take its report. The damaged word is
  // checked a second time, and the values 206 and 64 tell the check at the end of a call from this
  // one.
  decoder_.reset();
  ASSERT_EQ(assertions_->reports().size(), 2u);
  EXPECT_EQ(assertions_->reports()[1].line, 64);
}

}  // namespace
}  // namespace talvik_test
