// The checks of the line control requests, as one table through the main device: line
// kinds, locked lines, sizes, lines and boards out of range and the value ranges, with the
// values that would not fit a command's parameter field and caller-ID dates that are not
// digits.
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>

#include "line_fixture.h"

namespace qmx {
namespace {

// Sends a table of line control requests through the main device and compares each answer with the
// status the table expects. The record helpers build requests that pass every check, and Cases()
// spoils one field of them or aims them at another line, so that a refusal points to a single
// rule. The test loop feeds every row to the fixture's Request, and for a refused row it also
// wants no command sent and no bytes reported. All rows share one board, so the loop sets the lock
// word and drains sent commands around each request.
constexpr NTSTATUS kOk = STATUS_SUCCESS;
// Expected when the line's kind does not support the request; the same request passes on a fitting
// line, such as hook on an H.100 line against hook on an FXS line.
constexpr NTSTATUS kKind = STATUS_ILLEGAL_FUNCTION;   // 0xC00000AF
// Expected for a field outside its range, and also for a line number at or past the board's line
// count.
constexpr NTSTATUS kValue = STATUS_INVALID_PARAMETER; // 0xC000000D
// Expected for an input length that no form of the request has and for an output buffer too small
// for the answer.
constexpr NTSTATUS kSize = STATUS_BUFFER_TOO_SMALL;   // 0xC0000023
// Expected for a request on a line whose lock word is set; unlocking has to get past this check,
// or a locked line could not be released.
constexpr NTSTATUS kLocked = STATUS_LOCK_NOT_GRANTED; // 0xC0000055
// Expected for a board handle that names no open board: 16, and the free slot 3.
constexpr NTSTATUS kHandle = STATUS_INVALID_HANDLE;   // 0xC0000008

// A size below the record's own cuts off its tail and a larger one appends zero bytes, so one
// helper makes short, exact and overlong inputs.
template <typename T>
std::vector<uint8_t> Record(const T& record, size_t size = sizeof(T)) {
  std::vector<uint8_t> bytes = Bytes(record);
  bytes.resize(size);
  return bytes;
}

// The cadence and both reason fields stay zero, so an empty number or name is refused until
// WithReasons fills in a reason. The method is a plain number so that a row can pass 3.
TCallerIdRingParams CallerId(ULONG method, const char* date, const char* number, const char* name = "Name") {
  TCallerIdRingParams p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = kLineFxs;
  p.dwMethod = method;
  // The date must have at least eight characters, as MMDDhhmm, and gets no NUL from this copy.
  // Characters that are not digits go in unchanged: in "0101121:" the minute is '1:', and ':' lies
  // 10 above '0', so plain subtraction gives 10 + 10 = 20. That is a valid minute, so a range
  // check alone would accept it.
  std::memcpy(p.szDateTime, date, 8);
  // strncpy fills the rest of the field with zeros, so a number shorter than the field ends in a
  // NUL.
  std::strncpy(p.szCallerNumber, number, sizeof(p.szCallerNumber));
  std::strncpy(p.szCallerName, name, sizeof(p.szCallerName));
  return p;
}

// Works on a copy; an empty number needs the first reason and an empty MDMF name the second.
TCallerIdRingParams WithReasons(TCallerIdRingParams p, ULONG number, ULONG name) {
  p.dwNoNumberReason = number;
  p.dwNoNameReason = name;
  return p;
}

// The text holds the mode letter followed by the digits, so "T12" fills cMode with 'T' and the
// bytes after it with "12".
std::vector<uint8_t> Dial(ULONG line, const std::string& text, size_t size = DIAL_PARAMS_SHORT_SIZE) {
  TDialParams p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = line;
  std::vector<uint8_t> bytes = Record(p, size);
  // The copy runs over the finished bytes because the text goes on past cMode. The 8 stands for
  // the board handle and the line in front of it; size must be at least 8, or the subtraction
  // wraps and the limit is lost.
  std::memcpy(bytes.data() + offsetof(TDialParams, cMode), text.data(), std::min(text.size(), size - 8));
  return bytes;
}

// The record is filled by position, so the arguments must keep the order of its fields. The level
// is signed: -96 passes and -97 does not.
std::vector<uint8_t> Echo(ULONG line, ULONG threshold, LONG level, ULONG type) {
  return Record(TEchoCancellerParams{kLineSlot, line, 1, 0, threshold, level, type});
}

// An accepted record that the bad rows copy and change in one field. It has to stay valid, or
// those rows would be refused for another reason. Hook-up time 150 passes where 149 fails, and
// transmit gain 1 passes where 2 fails.
TFxsParameters Fxs() {
  TFxsParameters p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = kLineFxs;
  p.dwHookUpDetectTime = 150;
  p.dwHookDownDetectTime = 5000;
  p.dwFlashDetectTime = 60;
  p.dwPulseDurDetectTime = 20;
  p.dwPulsePauseDetectTime = 250;
  p.iRxGainLevel = -9;
  p.iTxGainLevel = 1;
  p.dwDTMFToneDuration = 40;
  p.dwDTMFPauseDuration = 65535;
  p.dwVoltage = 3;
  return p;
}

// The line is a parameter so that the same valid values can go to other line kinds: an FXS line
// refuses them for its kind, an FXOM line takes them.
TFxoParameters Fxo(ULONG line = kLineFxo) {
  TFxoParameters p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = line;
  p.dwOutOffHookTime = 150;
  p.dwInOffHookTime = 150;
  p.dwOnHookTime = 5000;
  p.dwPulseDuration = 20;
  p.dwPulsePause = 250;
  p.iRxGainLevel = 6;
  p.iTxGainLevel = -14;
  p.dwDTMFToneDuration = 65535;
  p.dwDTMFPauseDuration = 30;
  p.dwRingFilterTime = 2000;
  return p;
}

// One row of the table. The last two fields have defaults, so a row that needs neither an output
// buffer nor a locked line ends after the expected status.
struct Case {
  const char* name;
  uint32_t code;
  std::vector<uint8_t> input;
  NTSTATUS expected;
  // Length of the output buffer offered with the request, in bytes.
  uint32_t output = 0;
  bool locked = false;  // the line is locked first
};

// Some rows break two rules and so fix the order of the checks. Phone parameter 2 of 4 goes to an
// FXO line, which refuses valid phone parameters for its kind, yet the expected status is the one
// for values: ranges are checked before the kind. The status request for 2^32 - 1 lines expects
// the size error although the run also leaves the board, so the output length is checked before
// the run.
std::vector<Case> Cases() {
  // Uses the board handle LineInput supplies by default; the rows with a bad handle call LineInput
  // themselves.
  const auto L = [](ULONG line, std::vector<ULONG> values) { return LineInput(line, values); };
  TFxsParameters fxsBadHookUp = Fxs();
  fxsBadHookUp.dwHookUpDetectTime = 149;
  TFxsParameters fxsBadGain = Fxs();
  fxsBadGain.iTxGainLevel = 2;
  TFxsParameters fxsOnFxo = Fxs();
  fxsOnFxo.dwLine = kLineFxo;
  TFxoParameters fxoBadFilter = Fxo();
  fxoBadFilter.dwRingFilterTime = 2001;
  TFxoParameters fxoHugeTime = Fxo();
  // Read as a signed number this is -2147483648, which would slip below an upper limit; the check
  // has to compare it unsigned.
  fxoHugeTime.dwOnHookTime = 0x80000000;
  TCallerIdRingParams sdmf31 = CallerId(CALLER_ID_SDMF, "01011200", "1234567890123456789012345678901");
  TCallerIdRingParams noNul = sdmf31;
  // Index 31 is where the NUL of the 31-character number sits, so overwriting it leaves 32 digits
  // in a row and no end inside them.
  noNul.szCallerNumber[31] = '9';
  TCallerIdRingParams onFxo = CallerId(CALLER_ID_SDMF, "01011200", "5551234");
  onFxo.dwLine = kLineFxo;
  TCallerIdRingParams badCadence = CallerId(CALLER_ID_SDMF, "01011200", "5551234");
  badCadence.dwCadence = 3;
  // The rows come in pairs around a limit. Status blocks are 372 bytes, so 2 * 372 - 1 = 743 is
  // one byte short for two lines. 256 is the first value that needs a ninth bit, while play option
  // 255 still passes. "T" with 127 digits makes 128 bytes and is refused, with 126 digits it
  // passes. Three values after handle and line make a ring of 20 bytes, neither the short form nor
  // a caller-ID record. The row one line beyond offers enough output, so that the run itself is
  // what gets refused.
  return {
      // Line kinds.
      {"ring on an FXO line", IOCTL_RING, L(kLineFxo, {0}), kKind},
      {"ring with caller ID on an FXO line", IOCTL_RING, Record(onFxo), kKind},
      {"phone parameters on an FXO line", IOCTL_SET_PHONE_PARAMS, L(kLineFxo, {1, 1}), kKind},
      {"phone parameters on an FXOM line", IOCTL_SET_PHONE_PARAMS, L(kLineFxom, {15, 3}), kOk},
      {"hook on an FXS line", IOCTL_SET_HOOK, L(kLineFxs, {1}), kKind},
      {"hook on an accumulator line", IOCTL_SET_HOOK, L(kLineAccu, {1}), kKind},
      {"hook on an ISDNM line", IOCTL_SET_HOOK, L(kLineIsdnm, {0}), kKind},
      {"hook on an H.100 line", IOCTL_SET_HOOK, L(kLineH100, {1}), kOk},
      {"dial on an accumulator line", IOCTL_DIAL, Dial(kLineAccu, "T1"), kKind},
      {"flash on an FXS line", IOCTL_FLASH, L(kLineFxs, {3}), kKind},
      {"caller-ID detector on an FXS line", IOCTL_SET_AON_PARAMS, L(kLineFxs, {3, 0, 0, 0, 0}), kKind},
      {"FXS parameters on an FXO line", IOCTL_SET_FXS_PARAMETERS, Record(fxsOnFxo), kKind},
      {"FXO parameters on an FXS line", IOCTL_SET_FXO_PARAMETERS, Record(Fxo(kLineFxs)), kKind},
      {"FXO parameters on an FXOM line", IOCTL_SET_FXO_PARAMETERS, Record(Fxo(kLineFxom)), kOk},
      {"volume on an E1 monitor line", IOCTL_SET_VOLUME_PARAMS, L(kLineE1Mon, {3}), kKind},
      {"noise canceller on an ISDNM line", IOCTL_SET_NOISE_CANCELER_PARAMS, L(kLineIsdnm, {1, 1}), kKind},
      {"DTMF sensitivity on an E1 time slot", IOCTL_SET_DTMF_SENSIBILITY, L(kLineE1, {3}), kKind},
      {"PBX tone without an ICOS resource", IOCTL_GEN_PBX_TONE, L(kLineFxo, {1, 0}), kKind},
      {"tone on an E1 time slot without a call", IOCTL_GEN_TONE, L(kLineE1, {1000}), kKind},
      {"connect mode on an FXS line", IOCTL_SET_CONNECT_MODE, L(kLineFxs, {1}), kKind},
      {"echo canceller on an ISDNM line", IOCTL_SET_ECHO_CANCELLER, L(kLineIsdnm, {1, 1}), kKind},
      // A locked line refuses everything but the lock request.
      {"flash on a locked line", IOCTL_FLASH, L(kLineFxom, {3}), kLocked, 0, true},
      {"unlock of a locked line", IOCTL_LOCK_LINE, L(kLineFxom, {0}), kOk, 0, true},
      // Lines and boards out of range.
      {"line at the line count", IOCTL_SET_VOLUME_PARAMS, L(kBoardLines, {3}), kValue},
      {"lock of a line at the line count", IOCTL_LOCK_LINE, L(kBoardLines, {1}), kValue},
      {"board handle 16", IOCTL_SET_VOLUME_PARAMS, LineInput(0, {3}, 16), kHandle},
      {"a free board slot", IOCTL_FLASH, LineInput(0, {3}, 3), kHandle},
      // Sizes beyond the table's rules.
      {"line status into too small an output", IOCTL_GET_LINE_STATUS, L(0, {2}), kSize, 2 * 372 - 1},
      {"line status of 2^32 - 1 lines", IOCTL_GET_LINE_STATUS, L(1, {0xFFFFFFFF}), kSize, 4096},
      // Value ranges.
      {"volume 16", IOCTL_SET_VOLUME_PARAMS, L(kLineFxs, {16}), kValue},
      {"phone parameter 1 of 16", IOCTL_SET_PHONE_PARAMS, L(kLineFxom, {16, 0}), kValue},
      {"phone parameter 2 of 4 on the wrong kind", IOCTL_SET_PHONE_PARAMS, L(kLineFxo, {0, 4}), kValue},
      {"cadence 3", IOCTL_RING, L(kLineFxs, {3}), kValue},
      {"AGC flag 2", IOCTL_SET_AGC_REC_PARAMS, L(kLineFxs, {1, 1, 1, 2}), kValue},
      {"VOX on with level 16", IOCTL_SET_VOX_PARAMS, L(kLineFxs, {1, 16, 0}), kValue},
      {"VOX off with level 99", IOCTL_SET_VOX_PARAMS, L(kLineFxs, {0, 99, 99}), kOk},
      {"tone of 299 Hz", IOCTL_GEN_TONE, L(kLineFxs, {299}), kValue},
      {"tone of 3401 Hz", IOCTL_GEN_TONE, L(kLineFxs, {3401}), kValue},
      {"tone of 3400 Hz", IOCTL_GEN_TONE, L(kLineFxs, {3400}), kOk},
      {"PBX tone code 4", IOCTL_GEN_PBX_TONE, L(kLineFxs, {4, 0}), kValue},
      {"PBX tone select 2", IOCTL_GEN_PBX_TONE, L(kLineFxs, {15, 2}), kValue},
      {"caller-ID mode 6", IOCTL_SET_AON_PARAMS, L(kLineFxo, {6, 0, 0, 0, 0}), kValue},
      {"caller-ID mode 11", IOCTL_SET_AON_PARAMS, L(kLineFxo, {11, 0, 0, 0, 0}), kOk},
      {"caller-ID mode 256 (spills into the opcode)", IOCTL_SET_AON_PARAMS, L(kLineFxo, {256, 0, 0, 0, 0}), kValue},
      {"caller-ID mode 1 with 16 retries", IOCTL_SET_AON_PARAMS, L(kLineFxo, {1, 0, 0, 0, 16}), kValue},
      {"caller-ID mode 3 with 16 retries", IOCTL_SET_AON_PARAMS, L(kLineFxo, {3, 0, 0, 0, 16}), kOk},
      {"echo noise threshold 97", IOCTL_SET_ECHO_CANCELLER, Echo(kLineFxs, 97, 0, 0), kValue},
      {"echo noise level -97", IOCTL_SET_ECHO_CANCELLER, Echo(kLineFxs, 96, -97, 0), kValue},
      {"echo noise type 3", IOCTL_SET_ECHO_CANCELLER, Echo(kLineFxs, 0, 96, 3), kValue},
      {"echo noise at its limits", IOCTL_SET_ECHO_CANCELLER, Echo(kLineFxs, 96, -96, 2), kOk},
      {"connect mode 3", IOCTL_SET_CONNECT_MODE, L(kLineFxo, {3}), kValue},
      {"play option 256 (spills into the opcode)", IOCTL_SET_PLAY_OPTION, L(kLineFxs, {256}), kValue},
      {"play option 255", IOCTL_SET_PLAY_OPTION, L(kLineFxs, {255}), kOk},
      {"DTMF detector 256 (spills into the opcode)", IOCTL_SET_DTMF_DETECTOR, L(kLineFxs, {256}), kValue},
      {"polarity reversal 3", IOCTL_SET_POLARITY_REVERSAL, L(kLineFxo, {3}), kValue},
      {"flash 16", IOCTL_FLASH, L(kLineFxo, {16}), kValue},
      {"break detection mode 3", IOCTL_SET_BREAK_DETECTION_PARAMS, L(kLineFxo, {3, 0}), kValue},
      {"break detection threshold 16", IOCTL_SET_BREAK_DETECTION_PARAMS, L(kLineFxo, {0, 16}), kValue},
      {"DTMF dial level 16", IOCTL_SET_DTMF_DIAL_LEVEL, L(kLineFxs, {16}), kValue},
      {"ACCU start level 16", IOCTL_SET_ACCU_PARAMS, L(kLineAccu, {1, 16, 0}), kValue},
      {"noise canceller time 16", IOCTL_SET_NOISE_CANCELER_PARAMS, L(kLineFxs, {0, 16}), kValue},
      {"FXS parameters at their limits", IOCTL_SET_FXS_PARAMETERS, Record(Fxs()), kOk},
      {"FXS hook-up time 149", IOCTL_SET_FXS_PARAMETERS, Record(fxsBadHookUp), kValue},
      {"FXS transmit gain 2", IOCTL_SET_FXS_PARAMETERS, Record(fxsBadGain), kValue},
      {"FXO ring filter 2001", IOCTL_SET_FXO_PARAMETERS, Record(fxoBadFilter), kValue},
      {"FXO on-hook time 2^31", IOCTL_SET_FXO_PARAMETERS, Record(fxoHugeTime), kValue},
      {"dial mode X", IOCTL_DIAL, Dial(kLineFxo, "X12"), kValue},
      {"pulse dial with a star", IOCTL_DIAL, Dial(kLineFxo, "P1*"), kValue},
      {"tone dial with a lower-case key", IOCTL_DIAL, Dial(kLineFxo, "T1a"), kValue},
      {"dial string of 128 bytes", IOCTL_DIAL, Dial(kLineFxo, "T" + std::string(127, '1'), 256), kValue},
      {"dial string of 127 bytes", IOCTL_DIAL, Dial(kLineFxo, "T" + std::string(126, '1'), 256), kOk},
      // Caller ID of the ring request.
      {"caller-ID cadence 3", IOCTL_RING, Record(badCadence), kValue},
      {"caller-ID method 3", IOCTL_RING, Record(CallerId(3, "01011200", "5551234")), kValue},
      {"caller-ID month 13", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "13011200", "5551234")), kValue},
      {"caller-ID 29 February", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "02291200", "5551234")), kValue},
      {"caller-ID 31 April", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "04311200", "5551234")), kValue},
      {"caller-ID 31 December 23:59", IOCTL_RING, Record(CallerId(CALLER_ID_MDMF, "12312359", "5551234")), kOk},
      {"caller-ID hour 24", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "01012400", "5551234")), kValue},
      {"caller-ID minute '1:' (reads as 20)", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "0101121:", "1")), kValue},
      {"caller-ID day '0?' (reads as 15)", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "010?1200", "1")), kValue},
      {"caller-ID SDMF number of 31", IOCTL_RING, Record(sdmf31), kOk},
      {"caller-ID number without NUL", IOCTL_RING, Record(noNul), kValue},
      {"caller-ID empty number, no reason", IOCTL_RING, Record(CallerId(CALLER_ID_SDMF, "01011200", "")), kValue},
      {"caller-ID empty number, reason 2", IOCTL_RING,
       Record(WithReasons(CallerId(CALLER_ID_SDMF, "01011200", ""), 2, 0)), kOk},
      {"caller-ID MDMF number of 11", IOCTL_RING, Record(CallerId(CALLER_ID_MDMF, "01011200", "12345678901")), kValue},
      {"caller-ID MDMF empty name, no reason", IOCTL_RING, Record(CallerId(CALLER_ID_MDMF, "01011200", "1", "")),
       kValue},
      {"caller-ID MDMF empty name, reason 1", IOCTL_RING,
       Record(WithReasons(CallerId(CALLER_ID_MDMF, "01011200", "1", ""), 0, 1)), kOk},
      {"ring of 20 bytes", IOCTL_RING, L(kLineFxs, {0, 0, 0}), kSize},
      {"ring of 80 bytes and more", IOCTL_RING, Record(sdmf31, 96), kOk},
      // Line status bounds.
      {"line status from the line count", IOCTL_GET_LINE_STATUS, L(kBoardLines, {0}), kValue},
      {"line status of no lines", IOCTL_GET_LINE_STATUS, L(kBoardLines - 1, {0}), kOk},
      {"line status one line beyond", IOCTL_GET_LINE_STATUS, L(1, {kBoardLines}), kValue, kBoardLines * 372},
      {"line status of every line", IOCTL_GET_LINE_STATUS, L(0, {kBoardLines}), kOk, kBoardLines * 372},
  };
}

class LineRequestChecksTest : public LineTest {};

TEST_F(LineRequestChecksTest, EveryRequestChecksItsLineKindLockSizesAndValues) {
  // The checks in the loop are EXPECTs, so a failing row is reported under its name and the rest
  // of the table still runs.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Written for every row, not just the locked ones, so that a lock set for one row cannot
    // refuse the next request to the FXOM line.
    Line(kLineFxom).dwLock = c.locked ? 1 : 0;
    const qk::UserCompletion answer = Request(c.code, c.input, c.output);
    EXPECT_EQ(answer.status, c.expected);
    // The status alone would not show a request that is refused after part of its commands went
    // out, so the sent commands are checked too.
    if (c.expected != kOk) {
      EXPECT_TRUE(TakeIoctl().empty()) << "a refused request sends nothing";
      EXPECT_EQ(answer.information, 0u);
    }
    // Takes away what an accepted row sent; otherwise the next refused row would find those
    // commands and fail.
    TakeIoctl();
  }
  // Looked at once after the whole table, so a report found here carries no row name.
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace qmx
