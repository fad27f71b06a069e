// The Ericsson decoder: call scripts from tests/data/ericsson with their events, seances and
// statistics (also as stream records through the router), the frame checks, fill bytes, the
// line, display and screen rules, and the guard words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolEricsson.h"

namespace talvik_test {
namespace {

// A frame: its length, the packet number, the payload, the checksum.
Bytes frame(int number, const Bytes& payload) {
  // The length byte counts itself, the number and the checksum, hence the 3: the payload 04 05
  // makes a frame of 5 bytes. A payload of more than 252 bytes would wrap the length byte.
  Bytes bytes = {static_cast<std::uint8_t>(payload.size() + 3), static_cast<std::uint8_t>(number)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return withSum8(bytes);
}

// Frames of one line in the order sent: packet numbers 0, 2 .. 14 and round again.
class Traffic {
 public:
  // The two sides have separate numbers because the decoder counts sequence errors for each
  // direction. Frames of one side can therefore come between frames of the other without causing a
  // break.
  Bytes ats(const Bytes& payload) { return frame(next(ats_), payload); }
  Bytes ta(const Bytes& payload) { return frame(next(ta_), payload); }

 private:
  // Returns the number to send now and stores the following one, so the first call gives 0 and the
  // one after 14 gives 0 again.
  static int next(int& number) {
    int n = number;
    number = (number + 2) % 16;
    return n;
  }
  int ats_ = 0;
  int ta_ = 0;
};

// An element with a length byte: code 0xE2 and "1234" give E2 04 31 32 33 34.
Bytes text(std::uint8_t code, std::string_view shown) {
  Bytes element = {code, static_cast<std::uint8_t>(shown.size())};
  element.insert(element.end(), shown.begin(), shown.end());
  return element;
}
// Unlike the element above, this one has no length byte, so its text runs on to the end of the
// payload. Put nothing behind it in the same frame.
Bytes field(std::uint8_t seg, std::string_view shown) {
  Bytes element = {0x95, seg};
  element.insert(element.end(), shown.begin(), shown.end());
  return element;
}
Bytes key(std::uint8_t code) { return {0x04, code}; }
// Key codes of digits are their values, not their characters: "42" gives 4 and 2. Pass digits
// only, since other characters turn into unrelated codes.
Bytes keys(std::string_view digits) {
  Bytes codes;
  for (char d : digits) codes.push_back(static_cast<std::uint8_t>(d - '0'));
  return codes;
}

// In these pairs the first byte is the line's new state (0x90 idle, 0x92 talk, 0x93 hold, 0x94
// ring) and the second the line, 0x0A for A and 0x0B for B.
const Bytes kRingA = {0x94, 0x0A};
const Bytes kTalkA = {0x92, 0x0A};
const Bytes kIdleA = {0x90, 0x0A};
const Bytes kTalkB = {0x92, 0x0B};
const Bytes kHoldB = {0x93, 0x0B};
const Bytes kIdleB = {0x90, 0x0B};
// A single byte without a line. The decoder reads the number from the screen when it arrives, so
// the tests send it after filling fields.
const Bytes kSeparate = {0x9F};

template <typename Decoder>
class EricssonFixture : public DecoderScriptFixture<Decoder> {
 protected:
  // The address is part of the logged text, so the expected line has to be built at run time. Only
  // the short prefix goes through the fixed buffer; the shown text is appended to a string and may
  // have any length. The base class depends on the template parameter, which is why address()
  // needs "this->".
  std::string screenLine(int segment, std::string_view shown) const {
    char line[64];
    std::snprintf(line, sizeof line, "-*- [0x%08x-%01d] '", this->address(), segment);
    return line + std::string(shown) + "'";
  }
};

using Ericsson = EricssonFixture<ProtocolEricsson>;

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  // Events in the exact order in which the connection gets them. The blank before a number is an
  // event of its own, which is why the numbers below start with a space.
  Events passed;
  int kind;
  std::string outputNumber;
  std::string inputNumber;
  // Packets expected in the statistics line of each side; the error counters there must all be
  // zero.
  int taPackets;
  int atsPackets;
};

// The same script is checked at three levels: the events passed on, the stored seance and the
// statistics in the log. The outgoing number "5551234  " ends in two blanks because each of the
// two OutputChar ' ' events adds one.
TEST_F(Ericsson, EachCallScriptGivesItsEventsSeanceAndStatistics) {
  const ScriptCase cases[] = {
      {"ericsson/incoming-call.txt",
       join({{"Ring"}, chars("InputChar", " 5551234"), {"GroupEnd", "IncomingAnswered", "OutputChar ' '", "HookOn"}}),
       SEANCE_INCOMING, " ", " 5551234", 3, 9},
      // Line A idle after a talk gives a blank, and the idle number of a call that then counts
      // as having delivered nothing another.
      {"ericsson/outgoing-call.txt",
       join({{"OutgoingStarted"}, chars("KeyDigit", "5551234"), {"OutputChar ' '", "OutputChar ' '", "HookOn"}}),
       SEANCE_OUTGOING, "5551234  ", "", 9, 3},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.file);
    // Without a restart the second script would add to the first one's seances, and the count of 1
    // would fail.
    restart();
    playFile(c.file);
    EXPECT_EQ(connection().passed(), c.passed);
    // An assertion rather than an expectation, because reading the last seance makes sense only
    // when there is one.
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    // The two searches are joined with the set's line first, so the comparison does not depend on
    // the order of the two lines in the log.
    EXPECT_EQ(join({linesStarting("-*- TEL_STAT"), linesStarting("-*- ATS_STAT")}),
              (Events{statisticsLine("TEL_STAT", c.taPackets, "00000000, 00000000, 00000000"),
                      statisticsLine("ATS_STAT", c.atsPackets, "00000000, 00000000, 00000000")}));
    EXPECT_TRUE(assertions_->reports().empty());
  }
}

// Pins the full trace. The number '5551234' is annotated at the 0x9F packet and not where its text
// arrived, because the screen is read at that point. Field texts are ten characters wide, padded
// with blanks.
TEST_F(Ericsson, TraceAndScreenLinesOfTheIncomingCall) {
  playFile("ericsson/incoming-call.txt");
  EXPECT_EQ(traces(), (Events{
                          "ATS  :  [0x94 0x0A: A-Line RING]",
                          "ATS  :  [Text='5551234   ' SEG=0x00]",
                          "ATS  :  [Text='IVANOV    ' SEG=0x01]",
                          "ATS  :  [0x9F: Monitor Separate] ['5551234']",
                          "TA  :  [TA Hook Up]",
                          "ATS  :  [0x84 01: Hook LED On]",
                          "ATS  :  [0x92 0x0A: A-Line TALK][REC START]",
                          "TA  :",
                          "ATS  :  [Text='12:30]",
                          "TA  :  [TA Hook Down]",
                          "ATS  :  [0x84 00: Hook LED Off]",
                          "ATS  :  [0x90 0x0A: A-Line IDLE][REC STOP]",
                      }));
  // The screen is shown when the monitor separates and again at the end of the call.
  const Events screen = {screenLine(0, "5551234   "), screenLine(1, "IVANOV    ")};
  EXPECT_EQ(linesStarting("-*- ["), join({screen, screen}));
}

using EricssonLine = DecoderLineFixture;

// The expected numbers equal those of the incoming case above: taking the script through stream
// records must change nothing in the result.
TEST_F(EricssonLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "ericsson/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0x40, .line = 5,
                  .inputNumber = " 5551234", .outputNumber = " "});
}

// --- Frame checks ---------------------------------------------------------------------------

Sent exchange(const Bytes& packet) { return {PacketSide::Ats, packet}; }
Sent set(const Bytes& packet) { return {PacketSide::Ta, packet}; }

// Works on its own copy, so the caller's frame stays good. The value 0x21 flips bits 0 and 5, so
// the result can be neither the right sum S nor S - 0x80, which the decoder accepts too. The
// frame's sum must not be 0 or 0x80, since any last byte passes with those.
Bytes badSum(Bytes packet) {
  packet.back() ^= 0x21;
  return packet;
}

// Traces of both sides stand in one list in log order, while the counters are kept apart. A
// rejected frame still counts as a packet but leaves no trace.
struct FrameCase {
  const char* name;
  std::vector<Sent> packets;
  Events traces;
  PacketCounters ta;  // packets, size, checksum and number errors
  PacketCounters ats;
};

// The last counter is filled with 0 only to complete the structure; the frame checks do not
// compare it.
PacketCounters counts(int packets, int sizeErrors, int checkErrors, int sequenceErrors) {
  return {packets, sizeErrors, checkErrors, sequenceErrors, 0};
}

// Covers the checks a frame meets before its payload is decoded: size, checksum and packet number.
// A break in the numbers does not reject the frame: it is counted and the payload is still
// decoded. Only the set's trace shows the break; the exchange's frame 8 after 4 is counted without
// an annotation.
TEST_F(Ericsson, FrameChecks) {
  const Bytes frame11 = {0x0B, 0x00, 0x04, 0x05};  // byte 0 says 11 bytes
  // Sums of the checksum case: 04+00+FC is 0x100, kept as 0; 04+F0+8C is 0x180, kept as 0x80;
  // 04+02+81 is 0x87, for which the last byte 0x07 is 0x80 less and passes.
  const FrameCase cases[] = {
      {"a length byte that differs from the length",
       {set(withSum8(frame11)), exchange(withSum8({0x09, 0x00, 0x9F}))},
       {},
       counts(1, 1, 0, 0),
       counts(1, 1, 0, 0)},
      {"frames shorter than 3 or longer than 128 bytes",
       {set({}), set({0x01}), set({0x02, 0x01}), exchange(Bytes(129, 0x81))},
       {},
       counts(3, 3, 0, 0),
       counts(1, 1, 0, 0)},
      {"a bad checksum",
       {set(badSum(frame(0, key(5)))), exchange(badSum(frame(0, kSeparate)))},
       {},
       counts(1, 0, 1, 0),
       counts(1, 0, 1, 0)},
      {"sums of 0 and 0x80 pass whatever the last byte, and S - 0x80 passes",
       {exchange({0x04, 0x00, 0xFC, 0x33}), exchange({0x04, 0xF0, 0x8C, 0x00}), exchange({0x04, 0x02, 0x81, 0x07})},
       {"ATS  :", "ATS  :", "ATS  :  [0x81: phone question]"},
       counts(0, 0, 0, 0),
       counts(3, 0, 0, 0)},
      {"packet numbers 2, 4, 8",
       {exchange(frame(2, kSeparate)), exchange(frame(4, kSeparate)), exchange(frame(8, kSeparate))},
       {"ATS  :  [0x9F: Monitor Separate]", "ATS  :  [0x9F: Monitor Separate]", "ATS  :  [0x9F: Monitor Separate]"},
       counts(0, 0, 0, 0),
       counts(3, 0, 0, 1)},
      {"the break is annotated before the payload",
       {set(frame(6, {0x01}))},
       {"TA  :  [Err: Bad Pack Num!] [Unknown TA Packet]"},
       counts(1, 0, 0, 1),
       counts(0, 0, 0, 0)},
      // The two-byte frame is too short, and its number 14 is stored all the same.
      {"after 14 any number, and 0 always",
       {set({0x02, 0x0E}), set(frame(3, {0x01})), set(frame(0, {0x01})), set(frame(6, {0x01}))},
       {"TA  :  [Unknown TA Packet]", "TA  :  [Unknown TA Packet]", "TA  :  [Err: Bad Pack Num!] [Unknown TA Packet]"},
       counts(4, 1, 0, 1),
       counts(0, 0, 0, 0)},
      {"a rejected frame's number is stored",
       {set(frame(2, {0x01})), set(badSum(frame(4, {0x01}))), set(frame(6, {0x01}))},
       {"TA  :  [Unknown TA Packet]", "TA  :  [Unknown TA Packet]"},
       counts(3, 0, 1, 0),
       counts(0, 0, 0, 0)},
      {"set payloads of other types are counted but not traced",
       {set(frame(0, {0x05})), exchange(frame(0, {0x00}))},
       {},
       counts(1, 0, 0, 0),
       counts(1, 0, 0, 0)},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a decoder without counters or a stored number. A first frame numbered 2
    // passes there, while a first frame numbered 6 is a break.
    restart();
    sendAll(c.packets);
    EXPECT_EQ(traces(), c.traces);
    // Both directions are compared in every case, so a frame counted on the wrong side shows up as
    // well.
    for (Direction direction : {Direction::Ta, Direction::Ats}) {
      const PacketCounters& want = direction == Direction::Ta ? c.ta : c.ats;
      const PacketCounters& got = decoder_->counters(direction);
      EXPECT_EQ(got.packets, want.packets);
      EXPECT_EQ(got.sizeErrors, want.sizeErrors);
      EXPECT_EQ(got.checkErrors, want.checkErrors);
      EXPECT_EQ(got.sequenceErrors, want.sequenceErrors);
    }
  }
}

// Two fill bytes go, so the length byte falls from 7 to 5 and the bytes behind them move up. The
// annotation column is 64 wide: the 48 characters here are followed by 16 blanks, then the bytes
// in hex.
TEST_F(Ericsson, FillBytesAreTakenOutBeforeDecoding) {
  // 0x9F, fill, 0x81, fill: decoded as 0x9F, 0x81; the freed last byte shows 0xEE.
  ats(frame(0, {0x9F, 0xFF, 0x81, 0xFF}));
  ASSERT_EQ(logTexts().size(), 1u);
  const std::string annotation = "[0x9F: Monitor Separate] [0x81: phone question] ";
  EXPECT_EQ(logTexts()[0],
            "0x0002[05]: ATS  :  " + annotation + std::string(64 - annotation.size(), ' ') + " 05 00 9F 81 EE ");
  // A checksum of 0xFF stays, and so does the payload byte before it.
  markLog();
  // The first five bytes add up to 0x200, whose low byte is 0. Such a sum passes with any last
  // byte, so 0xFF can stand as the checksum here.
  ats({0x06, 0x02, 0x81, 0x93, 0xE4, 0xFF});
  EXPECT_EQ(traces(), Events{"ATS  :  [0x81: phone question] [0x93: LED=0xe4]"});
  // A frame of fill alone keeps its length byte and number, and 0xEE as its type.
  markLog();
  ats({0x04, 0x04, 0xFF, 0x06});
  ASSERT_EQ(logTexts().size(), 1u);
  EXPECT_EQ(logTexts()[0], "0x0002[05]: ATS  :  " + std::string(64, ' ') + " 03 04 EE ");
}

TEST_F(Ericsson, TheCallersFrameIsLeftAsItWas) {
  const Bytes sent = frame(0, {0x9F, 0xFF, 0x81, 0xFF});
  Bytes packet = sent;
  ats(packet);
  EXPECT_EQ(packet, sent);
}

TEST_F(Ericsson, ControlBytesOfTheWireNeverReachTheTraceOrTheLog) {
  Traffic traffic;
  ats(traffic.ats(kRingA));
  markLog();
  ats(traffic.ats(text(0xE2, "AB\r\nCD")));
  ats(traffic.ats({0x81, 0x61, 0x03, 'S', '\n', 'T'}));
  ats(traffic.ats(field(0x00, "X\rY")));
  ats(traffic.ats(kSeparate));
  EXPECT_EQ(traces(), (Events{"ATS  :  [Text='AB??CD]",
                              "ATS  :  [0x81: phone question] [length= 3] [Service text='S?T]",
                              "ATS  :  [Text='X?Y' SEG=0x00]", "ATS  :  [0x9F: Monitor Separate]"}));
  EXPECT_EQ(notes(), Events{screenLine(0, "X?Y       ")});
}

// Each side first sends 1023 packets, which makes the next one its 1024th. The version must then
// appear in the exchange's trace and not in the set's. The running packet numbers matter: a break
// would add its own annotation to the set's trace.
TEST_F(Ericsson, EveryThousandTwentyFourthExchangePacketCarriesTheVersion) {
  Traffic traffic;
  for (int n = 1; n < 1024; ++n) ats(traffic.ats({0x81}));
  for (int n = 1; n < 1024; ++n) ta(traffic.ta({0x01}));
  // Leaves the 2046 earlier packets out of the traces compared below.
  markLog();
  ats(traffic.ats({0x81}));
  ta(traffic.ta({0x01}));
  EXPECT_EQ(traces(), (Events{"ATS  :  [lib_ver=1.4.1.17] [0x81: phone question]", "TA  :  [Unknown TA Packet]"}));
}

// --- Lines, keys, display and screen --------------------------------------------------------

struct Step {
  // Holds a payload without a packet number; the number is added when the step is sent, so steps
  // can be combined freely.
  PacketSide side;
  Bytes payload;
};

Step ex(const Bytes& payload) { return {PacketSide::Ats, payload}; }
// The exchange's text element 0xE2, the plain way to show a number without going through the
// screen fields.
Step exText(std::string_view shown) { return {PacketSide::Ats, text(0xE2, shown)}; }

// One packet and the single trace line it must give.
struct AnnotationCase {
  Step packet;
  const char* trace;
};

// Annotation alone is tested: no row may pass an event, not even the elements traced as "Ring" or
// a digit key, which is only saved while no line talks.
TEST_F(Ericsson, ElementAndKeyAnnotations) {
  // The label follows the payload and not only the side: the last row is sent as an exchange
  // packet, yet its type 0x03 is traced as "TA".
  const AnnotationCase cases[] = {
      {ex({0x81, 0x61, 0x03, 'A', 'B', 'C'}), "ATS  :  [0x81: phone question] [length= 3] [Service text='ABC]"},
      {ex({0x81, 0x62, 0x02, 'H', 'I', 0x63, 0x00}), "ATS  :  [0x81: phone question] [Text='HI] [Text=']"},
      {ex({0x85, 0x8B, 0x8E, 0x88, 0x8A}), "ATS  :  [0x85: ?] [0x8B: ?] [0x8E: ATS Release] [0x88: Ring] [0x8a: Ring]"},
      {ex({0x91, 0x05, 0x93, 0x0C, 0x9A, 0x00}), "ATS  :  [0x91: LED=0x05] [0x93: LED=0x0c] [0x9A: Monitor Clear End]"},
      {ex({0xA8, 0x07, 0x07, 0xA8, 0x01, 0x02}), "ATS  :  [0xA8 0x07 0x07: ATS Release?] [0xA8: ?]"},
      {ex({0x81, 0x84, 0x02, 0x84, 0x00}), "ATS  :  [0x84 02: SP LED On]"},
      {ex({0x81, 0x84, 0x07, 0x84, 0x01}), "ATS  :  [0x81: phone question]"},
      {ex({0x90, 0x0C}), "ATS  :  [0x90 0x: -Line IDLE]"},
      {ex({0x93, 0x0A}), "ATS  :  [0x93 0x0A: A-Line HOLD]"},
      {ex({0x86, 0x23}), "ATS  :  [0x86: ClrScr: SEG=0x23]"},
      {{PacketSide::Ta, key(10)}, "TA  :  [REDIAL]"},
      {{PacketSide::Ta, key(13)}, "TA  :  [TA SP Off]"},
      {{PacketSide::Ta, key(14)}, "TA  :  [TA SP On]"},
      {{PacketSide::Ta, key(20)}, "TA  :  [Unknown TA packet]"},
      {{PacketSide::Ta, key(3)}, "TA  :  [Key 3 Pressed] [Saved!]"},
      {{PacketSide::Ta, {0x02, 0x09}}, "TA  :  [Unknown TA packet]"},
      {{PacketSide::Ta, {0x02}}, "TA  :  [Unknown TA packet]"},
      {{PacketSide::Ta, {0x04}}, "TA  :  [Unknown TA packet]"},
      {{PacketSide::Ats, {0x03}}, "TA  :  [Unknown TA Packet]"},
  };
  for (const AnnotationCase& c : cases) {
    SCOPED_TRACE(c.trace);
    restart();
    // Number 0 is accepted at any time, so no row carries a number error in its trace.
    send(c.packet.side, frame(0, c.packet.payload));
    EXPECT_EQ(traces(), Events{c.trace});
    EXPECT_TRUE(connection().passed().empty());
  }
}

// A call told as steps in the order sent, with all events it must pass; an event too many fails
// the case as well.
struct CallCase {
  const char* name;
  std::vector<Step> steps;
  Events passed;
};

// One set packet for each digit, as separate key presses: "42" becomes the payloads 04 04 and 04
// 02.
std::vector<Step> keyed(std::string_view digits) {
  std::vector<Step> steps;
  for (std::uint8_t code : keys(digits)) steps.push_back({PacketSide::Ta, key(code)});
  return steps;
}

// Keeps the order of the parts, which is the order on the wire.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Rules for which shown texts count as a number, whose number it is and when it goes out. In the
// first case "1234" gives a blank, four digits and a group end; "12345" begins with the number
// already given, so only '5' follows. In the case of the long field, "1234567 89 1111" is cut to
// "67 89 1111", where only 1111 has the four digits a number needs.
TEST_F(Ericsson, CallRules) {
  // Line A's steps are named because most calls use them; line B's are written out where a case
  // needs a second line.
  const Step ring = ex(kRingA), talk = ex(kTalkA), idle = ex(kIdleA);
  const CallCase cases[] = {
      {"a growing number gives only its new digit",
       {ring, exText("1234"), exText("12345")},
       join({{"Ring"}, chars("InputChar", " 1234"), {"GroupEnd", "InputChar '5'", "GroupEnd"}})},
      {"a number shown again, or shorter than 4, is dropped",
       {ring, exText("1234"), exText("1234 567")},
       join({{"Ring"}, chars("InputChar", " 1234"), {"GroupEnd"}})},
      {"times, dates, month names, hashes and prompts are no numbers",
       {ring, exText("12:30 5551"), exText("12.05 5552"), exText("1 May 5553"), exText("#5554"),
        exText("EXTERNAL 5555"), exText("EXTENSION 5556"), exText("ACD 5557"), exText("AGENTAS 5558")},
       {"Ring"}},
      {"an extension prompt of a call is read",
       {ring, exText("EXTENSION CALLING 5559")},
       join({{"Ring"}, chars("InputChar", " 5559"), {"GroupEnd"}})},
      {"a month name inside a word is no date",
       {ring, exText("XMayX 5550")},
       join({{"Ring"}, chars("InputChar", " 5550"), {"GroupEnd"}})},
      {"an unanswered ring ends when both lines are idle", {ring, idle}, {"Ring", "HookOn"}},
      {"digits keyed while idle go out when the line talks",
       concat({keyed("42"), {talk, ex(kIdleB)}}),
       {"OutgoingStarted", "KeyDigit '4'", "KeyDigit '2'"}},
      {"digits keyed during a call go out at once; the number dialled and its beginning are not shown back",
       concat({{talk}, keyed("55512"), {exText("5551"), exText("55512")}}),
       join({{"OutgoingStarted"}, chars("KeyDigit", "55512")})},
      {"an outgoing call gives its first number, then only growing ones",
       {talk, exText("5551"), exText("7777"), exText("77778")},
       join({{"OutgoingStarted"}, chars("OutputChar", " 5551"), {"OutputChar '8'"}})},
      {"the idle number ends an outgoing call that gave nothing",
       {exText("2345"), talk, idle},
       join({{"OutgoingStarted"}, chars("OutputChar", " 2345"), {"HookOn"}})},
      {"a held line B keeps the caller's number back",
       {ring, ex(kTalkB), ex(kHoldB), exText("5551")},
       {"Ring", "IncomingAnswered"}},
      {"line B talking again releases it",
       {ring, ex(kTalkB), ex(kHoldB), ex(kTalkB), exText("5551")},
       join({{"Ring", "IncomingAnswered"}, chars("InputChar", " 5551"), {"GroupEnd"}})},
      {"a set message releases it too",
       {ring, ex(kTalkB), ex(kHoldB), {PacketSide::Ta, {0x02, 0x07}}, exText("5551")},
       join({{"Ring", "IncomingAnswered"}, chars("InputChar", " 5551"), {"GroupEnd"}})},
      {"a digit key makes a ringing call outgoing",
       {ring, {PacketSide::Ta, key(7)}, exText("5551")},
       join({{"Ring"}, chars("OutputChar", " 5551")})},
      {"the screen fields are read when the line talks",
       {ex(field(0x20, "5551234")), ex({0x94, 0x0B}), ex(field(0x00, "CALL 88")), ex(field(0x21, "8888")), talk},
       join({{"Ring", "IncomingAnswered"}, chars("InputChar", " 8888"), {"GroupEnd"}})},
      {"clearing a field reads the screen first",
       {ring, ex(field(0x00, "4444")), ex({0x86, 0x00, 0x86, 0x00})},
       join({{"Ring"}, chars("InputChar", " 4444"), {"GroupEnd"}})},
      {"a field text longer than the field keeps its last ten bytes",
       {ring, ex(field(0x00, "1234567 89 1111")), ex(kSeparate)},
       join({{"Ring"}, chars("InputChar", " 1111"), {"GroupEnd"}})},
      // Read with the checksum as its parameter, the last element would make line B talk.
      {"an element past the checksum ends the walk",
       {ring, ex({0x62, 0x09, '5', '5', '5', '1'}), ex({0x81, 0x92})},
       {"Ring"}},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Made anew for each case along with the decoder, so both sides start at number 0 again.
    Traffic traffic;
    // Takes the number from the counter of the step's own side. Using one counter for both would
    // leave gaps in each direction whenever the sides alternate.
    for (const Step& step : c.steps)
      send(step.side, step.side == PacketSide::Ats ? traffic.ats(step.payload) : traffic.ta(step.payload));
    EXPECT_EQ(connection().passed(), c.passed);
    // Proves that the events came from the call rules and not from a disturbed packet sequence.
    EXPECT_EQ(decoder_->counters(Direction::Ats).sequenceErrors + decoder_->counters(Direction::Ta).sequenceErrors, 0);
  }
}

// The fields are sent out of order, segment 1 before segment 0, and the dump still lists segment 0
// first.
TEST_F(Ericsson, ScreenFieldsAndTheirDump) {
  Traffic traffic;
  ats(traffic.ats(kRingA));
  ats(traffic.ats({0x95, 0x41, 'A', 'B', 'C'}));  // segment 1 at offset 20, the rest of the field blank
  // Twelve characters for a field of ten: the trace reports 2 extra, and 'X' and 'Y' at the front
  // are dropped.
  ats(traffic.ats({0x95, 0x00, 'X', 'Y', 'Z', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'E', 'F'}));
  // An element without even its segment byte. It is reported as too short and leaves the screen as
  // it was.
  ats(traffic.ats({0x95}));
  ats(traffic.ats(kSeparate));
  EXPECT_EQ(traces(), (Events{"ATS  :  [0x94 0x0A: A-Line RING]", "ATS  :  [Text='ABC' SEG=0x41]",
                              "ATS  :  [Extra Text=2] [Text='ZQRSTUVWEF' SEG=0x00]", "ATS  :  [Text Too Short!]",
                              "ATS  :  [0x9F: Monitor Separate]"}));
  // Segment 1's line is 30 characters wide: 20 blanks before the text, "ABC" and 7 blanks that
  // fill up its field.
  EXPECT_EQ(linesStarting("-*- ["),
            (Events{screenLine(0, "ZQRSTUVWEF"), screenLine(1, std::string(20, ' ') + "ABC       ")}));
}

// --- Guard words ----------------------------------------------------------------------------

class DamagedEricsson : public ProtocolEricsson {
 public:
  // Runs after the base constructor, so the value set here is the one the checks find.
  DamagedEricsson() { guardWord3_ = 0x12345678; }
};

using DamagedGuardWord = EricssonFixture<DamagedEricsson>;

// A ring followed by idle is the shortest call that reaches the check at its end. The log then
// lists all four words, the three intact ones too, so the damaged one can be told by its value.
TEST_F(DamagedGuardWord, EndOfCallAndDestructionReportThem) {
  Traffic traffic;
  ats(traffic.ats(kRingA));
  ats(traffic.ats(kIdleA));
  EXPECT_EQ(linesStarting("FATAL ERROR!").size(), 1u);
  EXPECT_EQ(linesStarting("CHECK_WORD_"), (Events{"CHECK_WORD_1 = 0x5abcdef5!", "CHECK_WORD_2 = 0x5abcdef5!",
                                                  "CHECK_WORD_3 = 0x12345678!", "CHECK_WORD_4 = 0x5abcdef5!"}));
  // Destroys the decoder while the fixture still collects assertions; its destructor makes the
  // second check and so the second report.
  decoder_.reset();
  ASSERT_EQ(assertions_->reports().size(), 2u);
  EXPECT_EQ(assertions_->reports()[0].source, "ProtocolEricsson");
  // The reported line numbers are pinned, so moving the reporting code within its source means
  // changing them here.
  EXPECT_EQ(assertions_->reports()[0].line, 293);
  EXPECT_EQ(assertions_->reports()[1].line, 88);
}

}  // namespace
}  // namespace talvik_test
