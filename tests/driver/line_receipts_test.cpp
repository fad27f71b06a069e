// Line receipts through the DPC's in-stream path, as one table: each case sets a line up,
// hands the board's receipts in and checks the line's status block (state and event words,
// caller-ID, digit and parameter fields) and what else the receipt did.
#include <functional>

#include "line_fixture.h"
#include "line_params.h"

namespace qmx {
namespace {

// Receipt types, which Receipt and ByteReceipt place in bits 16 to 23 of the first word. The code
// goes above them and the resource below.
constexpr ULONG kState = 0x01, kDigit = 0x03, kCallerId = 0x04, kSilence = 0x06, kDtmf = 0x07, kLevel = 0x08;
constexpr ULONG kPolarity = 0x0A, kEvent = 0x0F;

// The shift is unsigned, so B(31), which the board failure case uses, is well defined.
constexpr ULONG B(ULONG bit) { return 1u << bit; }

// One receipt: type, code, resource, then data words or data bytes.
struct In {
  ULONG type;
  ULONG code;
  ULONG resource;
  std::vector<ULONG> words = {};
  // When not empty, the receipt goes out through ByteReceipt and words is ignored.
  std::vector<uint8_t> bytes = {};
};

// Uses the iterator-pair constructor, so the result holds the characters without a terminating
// zero.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }
// Joins the parts in order, so a case can mix raw header bytes such as {0x04, 15} with text.
std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The DTMF caller-ID data: the count in word 1, the digits from word 2 on.
std::vector<uint8_t> DtmfNumber(ULONG count, const std::string& digits) {
  // The count is written as given and is not checked against the digits. DtmfNumber(200, "1234")
  // therefore makes 8 bytes that claim 200 digits, which is how a case builds a count beyond its
  // receipt.
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &count, 4);
  return Cat({bytes, Text(digits)});
}

// What a check sees besides the line: the driver and the commands the receipts queued.
struct Seen {
  TMainExt* ext;
  TBoard* board;
  // Payloads from the 'Dpc' ring, taken once after the last receipt of the case, oldest first.
  std::vector<Words> dpc;
};

// One row of the table. The masks are lower bounds: bits they leave out are not looked at, and a
// mask of 0 demands nothing. A case that must prove that no event was raised therefore needs a
// check function comparing dwEvents with 0.
struct Case {
  const char* name;
  ULONG line;
  std::vector<In> receipts;
  ULONG stateSet = 0;     // bits that must be set in the state word
  ULONG stateClear = 0;   // bits that must be clear in it
  ULONG events = 0;       // bits that must be set in the event word
  // Runs after the fixture's SetUp and before the first receipt, so it can override the default
  // line parameters.
  std::function<void(TLine&, TBoard&)> setup = nullptr;
  std::function<void(const TLine&, const Seen&)> check = nullptr;
};

// Assigns the whole state word, so bits set earlier are lost.
void Active(TLine& line, TBoard&) { line.Status.dwState = LINE_STATUS_ACTIVE; }
std::function<void(TLine&, TBoard&)> Mode(ULONG mode) {
  // Captures the mode by value, because the returned function runs long after this call has ended.
  return [mode](TLine& line, TBoard&) { line.Params.dwAonMode = mode; };
}

// strnlen stops at the field's size, so a field filled to its last byte without a terminator is
// still read within its bounds.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
// A macro because sizeof needs the array member itself; through a pointer it would give the
// pointer's size.
#define FIELD(line, name) Field((line).Status.name, sizeof((line).Status.name))

std::vector<Case> Cases() {
  const ULONG fxo = kLineFxo, fxs = kLineFxs, accu = kLineAccu;
  return {
      // Line states.
      {"answered", fxo, {{kState, 2, fxo}}, B(0) | B(4), B(3), B(0) | B(4) | B(3),
       [](TLine& line, TBoard&) { line.Status.dwState = B(3); },
       [](const TLine& line, const Seen& t) {
         // The session attaches the line's ICOS resource (interface, DTMF and tone detectors), sends
         // its stored values again, then level mode.
         auto w = [](ULONG op, ULONG value) { return Words{op << 24 | value << 16 | kLineFxo}; };
         const TLineParameters& p = line.Params;
         const std::vector<Words> expected{{0xCF800004u, kLineFxo, 0, 0, 0x15}, w(0xAF, 0), w(0x88, 0),
                                           w(0xD5, p.dwDtmfDialLevel), w(0xD6, p.dwPbxToneLevel),
                                           w(0xD7, p.dwToneLevel), w(0x9D, p.dwVad), w(0xA9, 0), w(0xAA, 0)};
         EXPECT_EQ(t.dpc, expected);
       }},
      {"answered on an accumulator line changes nothing", accu, {{kState, 2, accu}}, 0, ~0u, 0, nullptr,
       [](const TLine& line, const Seen&) { EXPECT_EQ(line.Status.dwEvents, 0u); }},
      {"ring", fxs, {{kState, 1, fxs}}, B(3), 0, B(3)},
      {"ring in caller-ID mode 4 marks the caller ID undetermined", fxo, {{kState, 1, fxo}}, B(3) | B(16), 0,
       B(3) | B(16), Mode(4),
       [](const TLine&, const Seen& t) {
         const std::vector<Words> expected{{0xCF800004u, kLineFxo, 0, 0, 0x41}, {0xA60B0000u | kLineFxo}};
         EXPECT_EQ(t.dpc, expected) << "the caller-ID detector attached, its values sent again";
       }},
      {"connected", fxo, {{kState, 3, fxo}}, B(0) | B(5), 0, B(0) | B(5)},
      {"connected in caller-ID mode 1 waits for the caller ID", fxo, {{kState, 3, fxo}}, 0, ~0u, 0, Mode(1),
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(line.Status.dwEvents, 0u);
         EXPECT_NE(line.dwStateStamp, 0u);
       }},
      {"the caller ID ends the wait and connects", fxo,
       {{kState, 3, fxo}, {kCallerId, 140, fxo, {}, DtmfNumber(7, "5551234")}}, B(0) | B(5) | B(10), 0,
       B(0) | B(5) | B(10), Mode(1),
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szCallerNumber), "5551234");
         EXPECT_EQ(line.dwStateStamp, 0u);
       }},
      {"no caller ID ends the wait too", fxo, {{kState, 3, fxo}, {kCallerId, 171, fxo}}, B(0) | B(5) | B(16), 0, 0,
       Mode(2)},
      {"report 4", fxo, {{kState, 4, fxo}}, B(6), B(7) | B(19), B(6) | B(7) | B(19),
       [](TLine& line, TBoard&) { line.Status.dwState = B(7) | B(19); }},
      {"dial tone", fxo, {{kState, 4, fxo}, {kState, 5, fxo}}, B(7), B(6), B(6) | B(7)},
      {"ring-back", fxo, {{kState, 5, fxo}, {kState, 6, fxo}}, B(8), B(7), B(7) | B(8)},
      {"busy", fxo, {{kState, 6, fxo}, {kState, 7, fxo}}, B(9), B(8), B(8) | B(9)},
      {"voice state after bit 19 sets voice ready", fxo, {{kState, 8, fxo}}, B(21) | B(22), B(19),
       B(19) | B(21) | B(22), [](TLine& line, TBoard&) { line.Status.dwState = B(0) | B(19); }},
      {"voice state without bit 19", fxo, {{kState, 24, fxo}}, B(21), B(22), B(21), Active},
      {"voice state while bit 21 is set changes nothing", fxo, {{kState, 8, fxo}}, B(19) | B(21), 0, 0,
       [](TLine& line, TBoard&) { line.Status.dwState = B(0) | B(19) | B(21); }},
      {"voice state on an idle line changes nothing", fxo, {{kState, 8, fxo}}, 0, B(21), 0},
      {"line break", fxo, {{kState, 11, fxo}}, B(29), B(0) | B(5), B(0) | B(5) | B(29),
       [](TLine& line, TBoard&) { line.Status.dwState = B(0) | B(5); }},
      {"released clears the call", fxo, {{kState, 0, fxo}}, B(2), B(0) | B(4) | B(10), B(0) | B(4) | B(10),
       [](TLine& line, TBoard&) {
         line.Status.dwState = B(0) | B(4) | B(10);
         std::strcpy(line.Status.szCallerNumber, "5551234");
         std::strcpy(line.Status.szDtmfDigits, "12#");
         line.dwDtmfDigitCount = 3;
       },
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szCallerNumber), "");
         EXPECT_EQ(FIELD(line, szDtmfDigits), "");
         EXPECT_EQ(line.dwDtmfDigitCount, 0u);
       }},
      {"flash", fxo, {{kState, 12, fxo}}, B(23), 0, B(23)},
      {"outgoing time slot while answered sets the digit flag", fxo, {{kState, 13, fxo}}, B(20), 0, B(20),
       [](TLine& line, TBoard&) { line.Status.dwState = B(0) | B(4); },
       [](const TLine& line, const Seen&) { EXPECT_EQ(line.dwDigitFlag, 1u); }},
      {"dial done on an active exchange line", fxo, {{kState, 15, fxo}}, B(13), 0, B(13), Active},
      {"dial done on an idle exchange line changes nothing", fxo, {{kState, 15, fxo}}, 0, B(13), 0},
      // Line events.
      {"voice ready after dialling", fxo, {{kEvent, 10, fxo}}, B(19) | B(22), 0, B(19) | B(22),
       [](TLine& line, TBoard&) {
         line.Status.dwState = B(0);
         line.dwDigitFlag = 1;
       }},
      {"voice ready without the digit flag changes nothing", fxo, {{kEvent, 10, fxo}}, 0, B(19), 0, Active},
      {"voice detected on an accumulator line", accu, {{kEvent, 11, accu}}, B(1), 0, B(1), Active},
      {"silence on an accumulator line", accu, {{kEvent, 12, accu}}, 0, B(1), B(1),
       [](TLine& line, TBoard&) { line.Status.dwState = B(0) | B(1); }},
      {"board failure", fxs, {{kEvent, 9, fxs}}, B(31), 0, B(31), nullptr,
       [](const TLine&, const Seen& t) {
         EXPECT_EQ(t.ext->dwDeviceErrorState, 0xFF02u);
         EXPECT_EQ(t.ext->dwPack, 0x090F0000u);
         EXPECT_EQ(t.ext->dwDebug, 11u);
         EXPECT_NE(t.board->Lines[kLineH100].Status.dwState & B(31), 0u) << "every line of the board failed";
                }},
      // Caller ID as DTMF digits.
      {"a caller ID of 40 digits keeps 31", fxo,
       {{kCallerId, 156, fxo, {}, DtmfNumber(40, std::string(40, '7'))}}, B(10), 0, B(10), Mode(2),
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szCallerNumber), std::string(31, '7')); }},
      {"a digit count beyond the receipt keeps the digits it brought", fxo,
       {{kCallerId, 140, fxo, {}, DtmfNumber(200, "1234")}}, B(10), 0, B(10), Mode(1),
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szCallerNumber), "1234"); }},
      {"caller ID on an ISDNM line", kLineIsdnm, {{kCallerId, 140, kLineIsdnm, {}, DtmfNumber(3, "123")}}, B(10), 0,
       B(10)},
      {"caller ID in mode 0 is ignored", fxo, {{kCallerId, 140, fxo, {}, DtmfNumber(3, "123")}}, 0, B(10), 0},
      // Caller ID as an FSK message.
      {"SDMF", fxo, {{kCallerId, 12, fxo, {}, Cat({{0x04, 15}, Text("0630140"), Text("5"), Text("5551234")})}},
       B(10), B(16), B(10), Mode(3),
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szCallerNumber), "5551234");
         EXPECT_EQ(FIELD(line, szCallerName), "06301405") << "date and time";
         EXPECT_EQ(FIELD(line, szCallingNumber), "");
       }},
      {"SDMF whose length overruns the field and the receipt", fxo,
       {{kCallerId, 12, fxo, {}, Cat({{0x04, 255}, Text("06301405"), Text(std::string(60, '9'))})}}, B(10), 0, B(10),
       Mode(5),
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szCallerNumber), std::string(31, '9'));
         EXPECT_EQ(line.Status.szCallerNumber[31], '\0');
         EXPECT_EQ(FIELD(line, szCallerName), "06301405") << "the number stays out of the next fields";
         EXPECT_EQ(FIELD(line, szCallingNumber), "");
         EXPECT_EQ(FIELD(line, szDialDigits), "");
       }},
      {"MDMF", fxo,
       {{kCallerId, 12, fxo, {},
         Cat({{0x80, 46, 0x01, 8}, Text("06301405"), {0x02, 7}, Text("5551234"), {0x03, 3}, Text("100"), {0x07, 20},
              Text("Ivanov Ivan Ivanovi\xC3")})}},
       B(10), 0, B(10), Mode(3),
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szCallerNumber), "5551234");
         EXPECT_EQ(FIELD(line, szCallerName), "06301405") << "date and time";
         EXPECT_EQ(FIELD(line, szDialDigits), "100");
         EXPECT_EQ(FIELD(line, szCallingNumber), "Ivanov Ivan IvanoviC") << "the name";
       }},
      {"MDMF parameter 0x30 fills an empty name only", fxo,
       {{kCallerId, 12, fxo, {},
         Cat({{0x80, 12, 0x30, 3}, Text("Abc"), {0x07, 3}, Text("Def"), {0x30, 1}, Text("G")})}},
       B(10), 0, B(10), Mode(3),
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szCallingNumber), "Def"); }},
      {"MDMF characters are masked to 7 bits", fxo,
       {{kCallerId, 12, fxo, {}, Cat({{0x80, 4, 0x07, 2}, {0xC1, 0xB2}})}}, B(10), 0, B(10), Mode(4),
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szCallingNumber), "A2"); }},
      {"MDMF date and time keep 15 characters and a name keeps 31", fxo,
       {{kCallerId, 12, fxo, {},
         Cat({{0x80, 64, 0x01, 20}, Text(std::string(20, '1')), {0x07, 40}, Text(std::string(40, 'N'))})}},
       B(10), 0, B(10), Mode(3),
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szCallerName), std::string(15, '1'));
         EXPECT_EQ(FIELD(line, szCallingNumber), std::string(31, 'N'));
       }},
      {"an MDMF parameter running past the message", fxo,
       {{kCallerId, 12, fxo, {}, Cat({{0x80, 6, 0x02, 200}, Text("1234"), Text("junk")})}}, B(10), 0, B(10), Mode(3),
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szCallerNumber), "1234"); }},
      {"another message type is no caller ID", fxo,
       {{kCallerId, 12, fxo, {}, Cat({{0x82, 3}, Text("123")})}}, B(16), B(10), B(16),
       [](TLine& line, TBoard&) {
         line.Params.dwAonMode = 3;
         std::strcpy(line.Status.szCallerNumber, "old");
       },
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szCallerNumber), "") << "cleared first"; }},
      {"an FSK receipt without a message is no caller ID", fxo, {{kCallerId, 7, fxo}}, B(16), 0, B(16), Mode(3)},
      // Digits.
      {"DTMF key", fxo, {{kDtmf, 14, fxo}, {kDtmf, 3, fxo}}, B(12), B(23), B(12) | B(23),
       [](TLine& line, TBoard&) { line.Status.dwState = B(23); },
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szDtmfDigits), "#A");
         EXPECT_EQ(line.Status.cDtmfDigit, 'A');
       }},
      {"a DTMF code beyond the keypad is dropped", fxo, {{kDtmf, 16, fxo}, {kDtmf, 255, fxo}}, 0, B(12), 0, nullptr,
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(line.Status.cDtmfDigit, 0);
         EXPECT_EQ(line.dwDtmfDigitCount, 0u);
       }},
      {"the 128th DTMF key is kept as the last key only", fxo, {{kDtmf, 15, fxo}}, B(12), 0, B(12),
       [](TLine& line, TBoard&) {
         std::memset(line.Status.szDtmfDigits, '1', 127);
         line.dwDtmfDigitCount = 127;
       },
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(line.Status.cDtmfDigit, 'D');
         EXPECT_EQ(FIELD(line, szDtmfDigits), std::string(127, '1'));
         EXPECT_EQ(line.Status.szDtmfDigits[127], '\0');
       }},
      {"pulse digits 10 and 3", fxo, {{kDigit, 10, fxo}, {kDigit, 3, fxo}}, B(11), 0, B(11), nullptr,
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(FIELD(line, szDialDigits), "03");
         EXPECT_EQ(line.Status.cPulseDigit, '3');
       }},
      {"a pulse code beyond 10 stores nothing", fxo, {{kDigit, 11, fxo}}, 0, B(11) | B(23), B(23),
       [](TLine& line, TBoard&) { line.Status.dwState = B(23); },
       [](const TLine& line, const Seen&) { EXPECT_EQ(FIELD(line, szDialDigits), ""); }},
      {"DTMF on an accumulator line is ignored", accu, {{kDtmf, 1, accu}}, 0, B(12), 0},
      // Level, polarity, silence.
      {"level on an active line", fxo, {{kLevel, 42, fxo}}, 0, B(2), B(2), Active,
       [](const TLine& line, const Seen&) { EXPECT_EQ(line.Status.dwEventParam, 42u); }},
      {"level on an idle line is ignored", fxo, {{kLevel, 42, fxo}}, 0, 0, 0, nullptr,
       [](const TLine& line, const Seen&) { EXPECT_EQ(line.Status.dwEvents, 0u); }},
      {"polarity reversed", fxo, {{kPolarity, 1, fxo}}, B(27), 0, B(27)},
      {"polarity normal while normal changes nothing", fxo, {{kPolarity, 0, fxo}}, 0, B(27), 0, nullptr,
       [](const TLine& line, const Seen&) { EXPECT_EQ(line.Status.dwEvents, 0u); }},
      {"silence while recording", fxo, {{kSilence, 0, kFxoVoiceResource}, {kSilence, 0, kFxoVoiceResource}}, B(17), 0,
       B(17),
       [](TLine& line, TBoard&) {
         line.Status.dwState = B(0);
         line.dwRecMode = 1;
       },
       [](const TLine& line, const Seen&) {
         EXPECT_EQ(line.Status.dwEvent22Value, 2u) << "VOX blocks";
         EXPECT_EQ(line.VoxMode, 2u);
         EXPECT_EQ(line.dwSampleCount, 320u);
       }},
      // Receipts that find no line.
      {"an unknown voice resource", fxo, {{kSilence, 0, 7}}, 0, B(17), 0},
      {"an unknown interface resource", fxo, {{kState, 1, 99}}, 0, B(3), 0},
      {"an E1 time slot reached through its real line", kLineE1, {{kState, 12, kLineE1}}, B(23), 0, B(23)},
  };
}

// Every row runs as a test of its own with a fresh SetUp, so no row depends on the state another
// one left.
class LineReceiptsTest : public LineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LineReceiptsTest, TheReceiptUpdatesTheLinesStatusBlock) {
  const Case& c = GetParam();
  if (c.setup) {
    c.setup(Line(c.line), Board());
  }
  for (const In& in : c.receipts) {
    // The byte form is chosen by the data alone, so a receipt without any data takes the word
    // form.
    const NTSTATUS status = in.bytes.empty() ? Receipt(in.type, in.code, in.resource, in.words)
                                             : ByteReceipt(in.type, in.code, in.resource, in.bytes);
    // Receipts that are ignored or find no line must also return success; such cases show their
    // result in the status block.
    EXPECT_EQ(status, STATUS_SUCCESS);
  }
  const TLineStatus& after = Status(c.line);
  EXPECT_EQ(after.dwState & c.stateSet, c.stateSet) << std::hex << after.dwState;
  // Bits in stateSet are exempt, so a stateClear of ~0u means no bits other than those in
  // stateSet. With a stateSet of 0 the whole state word must be zero.
  EXPECT_EQ(after.dwState & c.stateClear & ~c.stateSet, 0u) << std::hex << after.dwState;
  EXPECT_EQ(after.dwEvents & c.events, c.events) << std::hex << after.dwEvents;
  // Draining the ring for every case, even one without a check, leaves no commands in it for the
  // teardown.
  const Seen seen{MainExt(), &Board(), TakeDpc()};
  if (c.check) {
    c.check(Line(c.line), seen);
  }
  // The board failure case leaves 0xFF02 here, which must not last into TearDown.
  MainExt()->dwDeviceErrorState = 0;
}

// Test names may hold only letters, digits and underscores, so "ring-back" becomes "ring_back".
// Names that differ only in punctuation would collide, and names must be unique within the suite.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    // isalnum is undefined for negative values, which a plain char can have, hence the cast.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// ValuesIn copies the rows, so the vector returned by Cases may be a temporary; the name pointers
// stay valid because they refer to string literals.
INSTANTIATE_TEST_SUITE_P(Receipts, LineReceiptsTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace qmx
