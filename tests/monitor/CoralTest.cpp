// The Coral decoder: call scripts from tests/data/coral with their events, seances and trace
// lines (also as stream records through the router), and the element rules of both directions.
#include <gtest/gtest.h>

#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolCoral.h"

namespace talvik_test {
namespace {

constexpr std::uint8_t kOwnSet = 0xC1;

// A frame of the direction: type, mode, two bytes, second type, the elements each behind its
// length, two closing bytes.
Bytes frame(std::uint8_t type, std::uint8_t subtype, std::uint8_t mode, std::initializer_list<Bytes> elements) {
  Bytes bytes = {type, mode, 0x00, 0x00, subtype};
  for (const Bytes& element : elements) {
    bytes.push_back(static_cast<std::uint8_t>(element.size()));
    bytes.insert(bytes.end(), element.begin(), element.end());
  }
  bytes.insert(bytes.end(), {0x00, 0x00});
  return bytes;
}

Bytes atsFrame(std::initializer_list<Bytes> elements, std::uint8_t mode = kOwnSet) {
  return frame(0xD6, 0xFF, mode, elements);
}
Bytes taFrame(std::initializer_list<Bytes> elements, std::uint8_t mode = kOwnSet) {
  return frame(0xD4, 0x28, mode, elements);
}

Bytes display(std::string_view text) {
  Bytes element = {0x40, 0x00, 0x00};
  element.insert(element.end(), text.begin(), text.end());
  return element;
}

const Bytes kCallCheck = {0x60, 0xFF, 0xFF, 0x00};
const Bytes kInCall = {0x45, 0x01};
const Bytes kResetCall = {0x40, 0x12};
const Bytes kLampOn = {0x2C, 0x2E, 0x03};
const Bytes kLampOff = {0x2C, 0x2E, 0x00};
Bytes key(std::uint8_t code) { return {0x05, code}; }

using Coral = DecoderScriptFixture<ProtocolCoral>;

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  Events passed;
  int kind;
  std::string outputNumber;
  std::string inputNumber;
};

TEST_F(Coral, EachCallScriptGivesItsEventsAndSeance) {
  const ScriptCase cases[] = {
      {"coral/incoming-call.txt",
       {"Ring", "InputChar '1'", "InputChar '2'", "InputChar '3'", "InputChar '4'", "IncomingAnswered", "HookOn"},
       SEANCE_INCOMING,
       "",
       "1234"},
      {"coral/outgoing-call.txt",
       {"OutgoingStarted", "KeyDigit '5'", "KeyDigit '5'", "KeyDigit '5'", "KeyDigit '1'", "KeyDigit '2'", "HookOn"},
       SEANCE_OUTGOING,
       "55512",
       ""},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    playFile(c.file);
    EXPECT_EQ(connection().passed(), c.passed);
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    EXPECT_EQ(seance.hookOnTime, FixedClock::kStamp);
  }
}

TEST_F(Coral, TraceLinesOfTheIncomingCall) {
  playFile("coral/incoming-call.txt");
  EXPECT_EQ(traces(), (Events{
                          "ATS :   IN CALL Detected",
                          "ATS :  Display text CALL 12-34 IVANOV",
                          "TA  :  HOOK up",
                          "ATS :    Lamp state  2E 03",
                          "ATS :    Pult 22   Lamp state  11 01",
                          "ATS :  Display text 1234 IVANOV",
                          "TA  :  HOOK down",
                          "ATS :    Lamp state  2E 00",
                      }));
  // The two closing bytes are left out of the trace.
  const std::string annotation = " IN CALL Detected ";
  EXPECT_EQ(logTexts().front(), "0x0002[05]: ATS :  " + annotation + std::string(64 - annotation.size(), ' ') +
                                    " D6 C1 00 00 FF 04 60 FF FF 00 02 45 01 ");
}

// The incoming script as stream records of a board line set up for protocol 0xB0: through the
// registry, the router and the line's channel chain to the seance table.
using CoralLine = DecoderLineFixture;

TEST_F(CoralLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "coral/incoming-call.txt", .firstLine = 4, .channels = 1, .protocol = 0xB0, .line = 5,
                  .inputNumber = "1234"});
}

// --- Element rules --------------------------------------------------------------------------

Sent exchange(const Bytes& packet) { return {PacketSide::Ats, packet}; }
Sent set(const Bytes& packet) { return {PacketSide::Ta, packet}; }

const Sent kRing = exchange(atsFrame({kCallCheck, kInCall}));
const Sent kHookUp = set(taFrame({{0x06}, {0x00}}));
const Sent kHookDown = set(taFrame({{0x07}, {0x01}}));

struct RuleCase {
  const char* name;
  std::vector<Sent> packets;
  Events passed;
  Events traces;  // the trace lines, as "direction annotation"
};

TEST_F(Coral, ElementRules) {
  const RuleCase cases[] = {
      {"an exchange frame of another second type is only traced",
       {exchange({0xD6, kOwnSet, 0x00, 0x00, 0xFE, 0x02, 0x45, 0x01, 0x00, 0x00})},
       {},
       {"ATS :  unknown"}},
      {"a set frame of another type is only traced",
       {set({0xD5, kOwnSet, 0x00, 0x00, 0x28, 0x01, 0x06, 0x00, 0x00})},
       {},
       {"TA  :  unknown"}},
      {"packets of six bytes are not traced, shorter ones are",
       {exchange({0xD6, kOwnSet, 0x00, 0x00, 0xFF, 0x00}), set({0xD4, kOwnSet, 0x00, 0x00, 0x28, 0x00}),
        exchange({0xD6}), set({})},
       {},
       {"ATS :  unknown", "TA  :  unknown"}},
      {"hook up then hook down",
       {kHookUp, kHookDown},
       {"OutgoingStarted", "HookOn"},
       {"TA  :  HOOK up", "TA  :  HOOK down"}},
      {"a hook step is disarmed by another element",
       {set(taFrame({{0x06}, key(0x28), {0x00}}))},
       {},
       {"TA  :  REDIAL pressed"}},
      {"a hook value without its step is only armed", {set(taFrame({{0x00}, {0x07}, {0x00}}))}, {}, {"TA  :  unknown"}},
      {"IN CALL without the call check is no call", {exchange(atsFrame({kInCall}))}, {}, {"ATS :  unknown"}},
      {"the call check holds across packets",
       {exchange(atsFrame({kCallCheck})), exchange(atsFrame({kInCall}))},
       {"Ring"},
       {"ATS :  unknown", "ATS :   IN CALL Detected"}},
      {"a reset call ends an unanswered ring",
       {kRing, exchange(atsFrame({kCallCheck, kResetCall}))},
       {"Ring", "HookOn"},
       {"ATS :   IN CALL Detected", "ATS :   RESET CALL Detected"}},
      {"a display number goes out once a call",
       {kRing, exchange(atsFrame({display("12-34 IVANOV")})), exchange(atsFrame({display("5678 PETROV")}))},
       {"Ring", "InputChar '1'", "InputChar '2'", "InputChar '3'", "InputChar '4'"},
       {"ATS :   IN CALL Detected", "ATS :  Display text 12-34 IVANOV", "ATS :  Display text 5678 PETROV"}},
      {"control bytes of a display text show as '?' and end the number before them",
       {kRing, exchange(atsFrame({display("5551234\r\nX")}))},
       join({{"Ring"}, chars("InputChar", "5551234")}),
       {"ATS :   IN CALL Detected", "ATS :  Display text 5551234??X"}},
      {"a short digit run is dropped and the scan goes on",
       {kRing, exchange(atsFrame({display("12 A 345")}))},
       {"Ring", "InputChar '3'", "InputChar '4'", "InputChar '5'"},
       {"ATS :   IN CALL Detected", "ATS :  Display text 12 A 345"}},
      {"the number of an answered detected call goes out as digits",
       {kRing, kHookUp, exchange(atsFrame({display("2345 X")}))},
       {"Ring", "IncomingAnswered", "KeyDigit '2'", "KeyDigit '3'", "KeyDigit '4'", "KeyDigit '5'"},
       {"ATS :   IN CALL Detected", "TA  :  HOOK up", "ATS :  Display text 2345 X"}},
      {"no number goes out on an idle line",
       {exchange(atsFrame({display("2345 X")})), kHookUp, exchange(atsFrame({display("2345 X")}))},
       {"OutgoingStarted", "InputChar '2'", "InputChar '3'", "InputChar '4'", "InputChar '5'"},
       {"ATS :  Display text 2345 X", "TA  :  HOOK up", "ATS :  Display text 2345 X"}},
      {"a keyed digit during a call stops later display numbers",
       {kHookUp, set(taFrame({key(0x22)})), exchange(atsFrame({display("2345 X")}))},
       {"OutgoingStarted", "KeyDigit '5'"},
       {"TA  :  HOOK up", "TA  :  Digit press= 5", "ATS :  Display text 2345 X"}},
      {"keys on an idle line are only traced",
       {set(taFrame({key(0x22), key(0x2E), key(0x99)}))},
       {},
       {"TA  :  Digit press= 5SP key pressed key pressed 99"}},
      {"the exchange's digit element during a call",
       {kHookUp, exchange(atsFrame({{0x44, 0x01, 0x00, 0x00, '1', '*', '2'}}))},
       {"OutgoingStarted", "KeyDigit '1'", "KeyDigit '2'"},
       {"TA  :  HOOK up", "ATS :   Digit key pressed 12"}},
      {"the in-call lamp starts and ends a call",
       {exchange(atsFrame({kLampOn})), exchange(atsFrame({kLampOff}))},
       {"OutgoingStarted", "HookOn"},
       {"ATS :    Lamp state  2E 03", "ATS :    Lamp state  2E 00"}},
      {"the in-call lamp waits while a call check is armed",
       {exchange(atsFrame({kCallCheck, kLampOn}))},
       {},
       {"ATS :    Lamp state  2E 03"}},
      {"console traffic is only traced",
       {exchange(atsFrame({kCallCheck, kInCall, kLampOn}, 0x05)), set(taFrame({key(0x22), {0x06}, {0x00}}, 0x05))},
       {},
       {"ATS :    Pult 05   Lamp state  2E 03", "TA  :   Key 22  pressed on pult 05"}},
      {"an element running into the closing bytes ends the walk",
       {set({0xD4, kOwnSet, 0x00, 0x00, 0x28, 0x01, 0x06, 0x02, 0x00, 0x00}),
        exchange({0xD6, kOwnSet, 0x00, 0x00, 0xFF, 0x04, 0x60, 0xFF, 0xFF, 0x00, 0x02, 0x45, 0x01, 0x00}),
        exchange({0xD6, kOwnSet, 0x00, 0x00, 0xFF, 0xF0, 0x40, 0x00, 0x00, 0x31, 0x32, 0x33, 0x00, 0x00})},
       {},
       {"TA  :  unknown", "ATS :  unknown", "ATS :  unknown"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.packets);
    EXPECT_EQ(connection().passed(), c.passed);
    EXPECT_EQ(traces(), c.traces);
  }
}

}  // namespace
}  // namespace talvik_test
