#include "ioctl_table.h"

#include <quill/direct_io_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "board_close.h"
#include "board_interrupt.h"
#include "board_open.h"
#include "caller_records.h"
#include "conferences.h"
#include "direct_io.h"
#include "e1_raw.h"
#include "e1_requests.h"
#include "h100_bus.h"
#include "isdnm_device.h"
#include "line_links.h"
#include "line_requests.h"
#include "pnp_device.h"
#include "voice_requests.h"

namespace {

constexpr UCHAR G = IOCTL_FLAG_PASSES_GATE;
constexpr UCHAR I = IOCTL_FLAG_ISDNM;

// Short names for the size rules, again for the width of the table. Only the rule decides which of
// the in and in2 columns count: under MIN the in2 column is not read, so its 0 there sets no
// limit.
constexpr TIoctlSizeRule MIN = IOCTL_SIZE_MIN;
constexpr TIoctlSizeRule EXACT_OR_MIN = IOCTL_SIZE_EXACT_OR_MIN;
constexpr TIoctlSizeRule EXACT_EITHER = IOCTL_SIZE_EXACT_EITHER;
constexpr TIoctlSizeRule BY_WIDTH = IOCTL_SIZE_BY_WIDTH;

// Taken from the record type itself, so the required output length follows the structure when it
// changes. IOCTL_OPEN_BOARD and IOCTL_OPEN_BOARD_EX both use it, since each demands room for a
// TOpenBoardResult.
constexpr ULONG kOpenResult = sizeof(TOpenBoardResult);
// The direct requests have one input record per caller width. BY_WIDTH picks the 32-bit size from
// the in column and the 64-bit size from in2, so the two must stay in that order in the entries.
constexpr ULONG kDirect32 = sizeof(TDirectIoRequest32);
constexpr ULONG kDirect64 = sizeof(TDirectIoRequest64);
// An entry has a single output size whatever the caller's width, so a 32-bit and a 64-bit caller
// must both supply sizeof(TDirectIoResult) bytes.
constexpr ULONG kDirectResult = sizeof(TDirectIoResult);

// In function-number order, one entry per code of the code list.
constexpr TIoctlEntry kIoctlTable[] = {
    // code                            flags  rule          in    in2   out   handler
    {IOCTL_GET_VERSION,                 G | I, MIN,          0,    0,    0,    dwIoctlGetVersion},
    {IOCTL_GET_BOARD_TYPE_BY_PORT,      G,     MIN,          4,    0,    4,    dwIoctlGetBoardTypeByPort},
    {IOCTL_GET_LAST_ERROR,              G,     MIN,          0,    0,    4,    dwIoctlGetLastError},
    {IOCTL_OPEN_BOARD,                  I,     IOCTL_SIZE_OPEN_BOARD, 0, 0, kOpenResult, dwIoctlOpenBoard},
    {IOCTL_CLOSE_BOARD,                 G | I, MIN,          4,    0,    0,    dwIoctlCloseBoard},
    {IOCTL_START_INTERRUPT,             I,     EXACT_OR_MIN, 0,    4,    0,    dwIoctlStartInterrupt},
    {IOCTL_STOP_INTERRUPT,              G,     MIN,          0,    0,    0,    dwIoctlStopInterrupt},
    {IOCTL_RESERVED_020,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_GET_LINE_STATUS,             0,     MIN,          12,   0,    0,    dwIoctlGetLineStatus},
    {IOCTL_SET_PHONE_PARAMS,            0,     MIN,          16,   0,    0,    dwIoctlSetPhoneParams},
    {IOCTL_PUT_VOICE_DATA,              0,     BY_WIDTH,     20,   24,   0,    dwIoctlPutVoiceData},
    {IOCTL_SET_VOLUME_PARAMS,           0,     MIN,          12,   0,    0,    dwIoctlSetVolumeParams},
    {IOCTL_RING,                        0,     EXACT_OR_MIN, 12,   80,   0,    dwIoctlRing},
    {IOCTL_LOCK_LINE,                   0,     MIN,          12,   0,    0,    dwIoctlLockLine},
    {IOCTL_SET_AGC_PLAY_PARAMS,         0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_SET_RECORD_MODE,             0,     MIN,          12,   0,    0,    dwIoctlSetRecordMode},
    {IOCTL_GET_VOICE_DATA,              0,     MIN,          8,    0,    0,    dwIoctlGetVoiceData},
    {IOCTL_SET_GAIN_PARAMS,             0,     MIN,          12,   0,    0,    dwIoctlSetGainParams},
    {IOCTL_SET_AGC_REC_PARAMS,          0,     MIN,          24,   0,    0,    dwIoctlSetAgcRecParams},
    {IOCTL_SET_VOX_PARAMS,              0,     MIN,          20,   0,    0,    dwIoctlSetVoxParams},
    {IOCTL_GEN_TONE,                    0,     MIN,          12,   0,    0,    dwIoctlGenTone},
    {IOCTL_GEN_PBX_TONE,                0,     MIN,          16,   0,    0,    dwIoctlGenPbxTone},
    {IOCTL_SET_VAD_PARAMS,              0,     MIN,          12,   0,    0,    dwIoctlSetVadParams},
    {IOCTL_SET_AON_PARAMS,              0,     MIN,          28,   0,    0,    dwIoctlSetAonParams},
    {IOCTL_SET_ECHO_CANCELLER,          0,     EXACT_EITHER, 16,   28,   0,    dwIoctlSetEchoCanceller},
    {IOCTL_SET_LEVEL_MODE,              0,     MIN,          12,   0,    0,    dwIoctlSetLevelMode},
    {IOCTL_SET_ACCU_PARAMS,             0,     MIN,          20,   0,    0,    dwIoctlSetAccuParams},
    {IOCTL_SET_CONNECT_MODE,            0,     MIN,          12,   0,    0,    dwIoctlSetConnectMode},
    {IOCTL_SET_HOOK,                    0,     EXACT_OR_MIN, 12,   16,   0,    dwIoctlSetHook},
    {IOCTL_DIAL,                        0,     EXACT_EITHER, 172,  256,  0,    dwIoctlDial},
    {IOCTL_SET_VOICE_STREAM,            0,     MIN,          16,   0,    0,    dwIoctlSetVoiceStream},
    {IOCTL_LINK_LINES,                  0,     MIN,          20,   0,    0,    dwIoctlLinkLines},
    {IOCTL_SET_PLAY_OPTION,             0,     MIN,          12,   0,    0,    dwIoctlSetPlayOption},
    {IOCTL_RESERVED_088,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_GET_PCI_BOARD_AMOUNT,        G | I, MIN,          0,    0,    4,    dwIoctlGetPciBoardAmount},
    {IOCTL_GET_PCI_BOARD_INFO,          G | I, MIN,          0,    0,    0,    dwIoctlGetPciBoardInfo},
    {IOCTL_SET_E1_RAW_MODE,             0,     MIN,          8,    0,    0,    dwIoctlSetE1RawMode},
    {IOCTL_GET_E1_STATUS,               0,     MIN,          8,    0,    24,   dwIoctlGetE1Status},
    {IOCTL_READ_E1_RAW,                 0,     MIN,          8,    0,    0,    dwIoctlReadE1Raw},
    {IOCTL_WRITE_E1_RAW,                0,     BY_WIDTH,     16,   20,   0,    dwIoctlWriteE1Raw},
    {IOCTL_SET_E1_SYNCHRO_TYPE,         0,     MIN,          16,   0,    0,    dwIoctlSetE1SynchroType},
    {IOCTL_SET_E1_LINEAR_CODE,          0,     MIN,          16,   0,    0,    dwIoctlSetE1LinearCode},
    {IOCTL_GET_E1_HARDWARE_INFO,        0,     MIN,          4,    0,    20,   dwIoctlGetE1HardwareInfo},
    {IOCTL_RESERVED_0B0,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_SET_EDSS1_MODE,              0,     MIN,          16,   0,    0,    dwIoctlSetEdss1Mode},
    {IOCTL_SET_E1_VOICE_SYNCHRO,        0,     MIN,          16,   0,    0,    dwIoctlSetE1VoiceSynchro},
    {IOCTL_RESERVED_0BC,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_SET_DTMF_DETECTOR,           0,     MIN,          12,   0,    0,    dwIoctlSetDtmfDetector},
    {IOCTL_E1_TONE_GENERATOR,           0,     MIN,          36,   0,    0,    dwIoctlE1ToneGenerator},
    {IOCTL_SET_CONFERENCE,              0,     MIN,          16,   0,    0,    dwIoctlSetConference},
    {IOCTL_SET_COMMUTATION,             0,     MIN,          24,   0,    0,    dwIoctlSetCommutation},
    {IOCTL_SET_DTMF_FILTERING,          0,     MIN,          12,   0,    0,    dwIoctlSetDtmfFiltering},
    {IOCTL_SET_NOISE_CANCELER_PARAMS,   0,     MIN,          16,   0,    0,    dwIoctlSetNoiseCancelerParams},
    {IOCTL_SET_POLARITY_REVERSAL,       0,     MIN,          12,   0,    0,    dwIoctlSetPolarityReversal},
    {IOCTL_SET_E1_LINE_OPTION,          0,     MIN,          16,   0,    0,    dwIoctlSetE1LineOption},
    {IOCTL_RESERVED_0E4,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_RESERVED_0E8,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_RESERVED_0EC,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_RESERVED_0F0,                0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_GET_BOARD_PROPERTIES,        I,     MIN,          4,    0,    456,  dwIoctlGetBoardProperties},
    {IOCTL_PING,                        0,     MIN,          0,    0,    4,    dwIoctlPing},
    {IOCTL_FLASH,                       0,     MIN,          12,   0,    0,    dwIoctlFlash},
    {IOCTL_SET_BREAK_DETECTION_PARAMS,  0,     MIN,          16,   0,    0,    dwIoctlSetBreakDetectionParams},
    {IOCTL_SET_DTMF_DIAL_LEVEL,         0,     MIN,          12,   0,    0,    dwIoctlSetDtmfDialLevel},
    {IOCTL_SET_PBX_TONE_LEVEL,          0,     MIN,          12,   0,    0,    dwIoctlSetPbxToneLevel},
    {IOCTL_SET_TONE_LEVEL,              0,     MIN,          12,   0,    0,    dwIoctlSetToneLevel},
    {IOCTL_SET_DTMF_SENSIBILITY,        0,     MIN,          12,   0,    0,    dwIoctlSetDtmfSensibility},
    {IOCTL_SET_GAIN_MODE,               0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_SET_DTMF_DETECTOR_MODE,      0,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_SET_EDSS1_PARAMS,            0,     MIN,          64,   0,    0,    dwIoctlSetEdss1Params},
    {IOCTL_SET_SS7_PARAMS,              0,     MIN,          68,   0,    0,    dwIoctlSetSs7Params},
    {IOCTL_H100_SET_BOARD_MODE,         0,     MIN,          256,  0,    0,    dwIoctlH100SetBoardMode},
    {IOCTL_H100_SET_COMMUTATION,        0,     MIN,          260,  0,    0,    dwIoctlH100SetCommutation},
    {IOCTL_ISDNM_COMMAND,               0,     MIN,          264,  0,    0,    dwIoctlIsdnmCommand},
    {IOCTL_SET_SIMPLEX_LINK,            0,     MIN,          20,   0,    0,    dwIoctlSetSimplexLink},
    {IOCTL_SET_E1_PROPERTIES,           0,     MIN,          256,  0,    0,    dwIoctlSetE1Properties},
    {IOCTL_E1_ALERTING,                 0,     MIN,          8,    0,    0,    dwIoctlE1Alerting},
    {IOCTL_SET_FXS_PARAMETERS,          0,     MIN,          160,  0,    0,    dwIoctlSetFxsParameters},
    {IOCTL_SET_FXO_PARAMETERS,          0,     MIN,          160,  0,    0,    dwIoctlSetFxoParameters},
    {IOCTL_H100_SET_LINE_PROPERTIES,    0,     MIN,          260,  0,    0,    dwIoctlH100SetLineProperties},
    {IOCTL_H100_SET_INT_PARAMS,         0,     MIN,          256,  0,    0,    dwIoctlH100SetIntParams},
    {IOCTL_E1_ANSWER,                   0,     MIN,          8,    0,    0,    dwIoctlE1Answer},
    {IOCTL_SET_E1_CHANNEL_PARAMS,       0,     MIN,          256,  0,    0,    dwIoctlSetE1ChannelParams},
    {IOCTL_E1_RESTART,                  0,     MIN,          260,  0,    0,    dwIoctlE1Restart},
    {IOCTL_OPEN_BOARD_EX,               I,     MIN,          172,  0,    kOpenResult, dwIoctlOpenBoardEx},
    {IOCTL_PUT_VOICE_DATA_EX,           0,     MIN,          16,   0,    0,    dwIoctlPutVoiceDataEx},
    {IOCTL_RESERVED_1C0,                G,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_RESERVED_1C4,                G,     MIN,          0,    0,    0,    dwIoctlNoOp},
    {IOCTL_GET_DEBUG_DATA,              G,     MIN,          0,    0,    sizeof(TDebugData), dwIoctlGetDebugData},
    {IOCTL_SET_E1_MONITOR_MODE,         0,     MIN,          16,   0,    0,    dwIoctlSetE1MonitorMode},
    {IOCTL_GET_TMS_LOAD,                0,     MIN,          4,    0,    sizeof(TTmsLoadInfo), dwIoctlGetTmsLoad},
    {IOCTL_RESERVED_1D8,                G,     MIN,          0,    0,    0,    dwIoctlNotHandled},
    {IOCTL_GET_E1_MONITOR_CONNECTION,   0,     MIN,          0,    0,    0,    dwIoctlNotHandled},
    {IOCTL_SET_LINE_WORD,               0,     MIN,          12,   0,    0,    dwIoctlSetLineWord},
    {IOCTL_DIRECT_GET_PCI_BOARD_INFO,   0,     MIN,          0,    0,    0,    dwIoctlDirectGetPciBoardInfo},
    // {base, DSP type}: the DSP type may be left off.
    {IOCTL_DIRECT_OPEN_BOARD,           0,     MIN,          4,    0,    4,    dwIoctlDirectOpenBoard},
    {IOCTL_DIRECT_CLOSE_BOARD,          0,     MIN,          4,    0,    0,    dwIoctlDirectCloseBoard},
    {IOCTL_DIRECT_WRITE_PORT,           0,     BY_WIDTH,     kDirect32, kDirect64, kDirectResult, dwIoctlDirectWritePort},
    {IOCTL_DIRECT_READ_PORT,            0,     BY_WIDTH,     kDirect32, kDirect64, kDirectResult, dwIoctlDirectReadPort},
    {IOCTL_DIRECT_COMPARE_PORT,         0,     BY_WIDTH,     kDirect32, kDirect64, kDirectResult, dwIoctlDirectComparePort},
    {IOCTL_DIRECT_WRITE_MEMORY,         0,     BY_WIDTH,     kDirect32, kDirect64, kDirectResult, dwIoctlDirectWriteMemory},
    {IOCTL_DIRECT_READ_MEMORY,          0,     BY_WIDTH,     kDirect32, kDirect64, kDirectResult, dwIoctlDirectReadMemory},
    {IOCTL_DIRECT_COMPARE_MEMORY,       0,     BY_WIDTH,     kDirect32, kDirect64, kDirectResult, dwIoctlDirectCompareMemory},
    // Its handler checks the sizes, so that a short buffer is logged.
    {IOCTL_DEVICE_TEST,                 0,     MIN,          0,    0,    0,    dwIoctlDeviceTest},
};

// Counted from the array, so a new entry needs no number changed here. It bounds both the
// compile-time check and the search.
constexpr ULONG kIoctlTableSize = sizeof(kIoctlTable) / sizeof(kIoctlTable[0]);

// The table holds the code list's codes, in its (ascending) order.
constexpr bool blTableMatchesCodeList() {
  // The counts are compared before the loop because the loop indexes both lists with the same i.
  // An entry added to only one of them ends the check here.
  if (kIoctlTableSize != QUILLMX_IOCTL_COUNT) {
    return false;
  }
  for (ULONG i = 0; i < kIoctlTableSize; ++i) {
    // Codes are compared position by position, so two entries that have changed places are caught
    // even though both lists still hold the same codes.
    if (kIoctlTable[i].dwCode != g_aIoctlCodeNames[i].dwCode) {
      return false;
    }
    // The comparison is strict, so it refuses a duplicate code as well as a descending pair. With
    // a duplicate the lookup would still end, but it would always give the first of the two
    // entries and the second handler would never run.
    if (i > 0 && kIoctlTable[i - 1].dwCode >= kIoctlTable[i].dwCode) {
      return false;  // the lookup searches by halves
    }
  }
  return true;
}
// A mismatch stops the build here. A new code therefore needs its table entry and its entry in the
// list of names added together, at the same position.
static_assert(blTableMatchesCodeList());

// Tests the input length alone; dwCheckIoctlSizes adds the output test. Only lengths are looked
// at, never the buffer contents, so handles, lines and other values in the record are still for
// the handler to check.
BOOLEAN blInputMeetsRule(const TIoctlEntry* lpEntry, const TIoctlRequest* lpRequest) {
  const ULONG dwInput = lpRequest->dwInputLength;
  switch (lpEntry->Rule) {
    case IOCTL_SIZE_MIN:
      // With dwIn 0 this holds for every length, an empty input included, because the length is
      // unsigned. Longer input is accepted too: IOCTL_GET_LINE_STATUS takes 12 bytes and also 40.
      return dwInput >= lpEntry->dwIn;
    case IOCTL_SIZE_EXACT_OR_MIN:
      // The gap between the two forms is refused. For IOCTL_RING 12 passes, 13 to 79 fail, and 80
      // or more pass; for IOCTL_START_INTERRUPT an empty input passes and 1 to 3 bytes fail.
      return dwInput == lpEntry->dwIn || dwInput >= lpEntry->dwIn2;
    case IOCTL_SIZE_EXACT_EITHER:
      // Extra bytes are refused here, unlike under the other rules: for IOCTL_DIAL 172 and 256
      // pass, while 200 and 257 both fail.
      return dwInput == lpEntry->dwIn || dwInput == lpEntry->dwIn2;
    case IOCTL_SIZE_BY_WIDTH:
      // The same length can pass for one caller and fail for another. For IOCTL_PUT_VOICE_DATA 20
      // bytes are enough from a 32-bit caller, but a 64-bit caller needs 24, because its record
      // has a wider layout.
      return dwInput >= (lpRequest->bl32BitCaller ? lpEntry->dwIn : lpEntry->dwIn2);
    case IOCTL_SIZE_OPEN_BOARD:
      // Both limits come from functions of the caller's width, as this rule needs four numbers and
      // an entry has room for two. That is why the in and in2 columns of IOCTL_OPEN_BOARD are 0;
      // they are not read. From a 32-bit caller 12 bytes pass, 13 to 143 fail and 144 pass.
      return dwInput == dwGetOpenBoardShortSize(lpRequest->bl32BitCaller) ||
             dwInput >= dwGetOpenBoardFullSize(lpRequest->bl32BitCaller);
    default:
      // A rule value without a case refuses every length, so a rule added to the enum without code
      // here blocks its requests instead of letting them through unchecked.
      return FALSE;
  }
}

}  // namespace

// Finds the first entry whose code is not below dwCode, then tests whether it is equal. The result
// points into the constant table, so it stays valid as long as the driver is loaded and is not to
// be freed.
const TIoctlEntry* lpFindIoctlEntry(ULONG dwCode) {
  ULONG dwLow = 0;
  // The range is half open: entries below dwLow have smaller codes, entries from dwHigh on have
  // codes equal to or above dwCode. Starting at the table size lets the search end past the last
  // entry.
  ULONG dwHigh = kIoctlTableSize;
  while (dwLow < dwHigh) {
    // Rounded down, so dwMiddle stays below dwHigh and inside the table: with dwLow 4 and dwHigh 7
    // it is 4 + 3 / 2 = 5. Each pass then shrinks the range, which ends the loop.
    const ULONG dwMiddle = dwLow + (dwHigh - dwLow) / 2;
    if (kIoctlTable[dwMiddle].dwCode < dwCode) {
      dwLow = dwMiddle + 1;
    } else {
      // The middle entry may be the match, so it is kept as the new end and not skipped. Leaving
      // the loop on equality is not needed.
      dwHigh = dwMiddle;
    }
  }
  // The bound is tested before the entry is read: a code above the last one leaves dwLow equal to
  // kIoctlTableSize, one past the array. A code that falls between two entries stops at the larger
  // one and fails the equality test.
  return dwLow < kIoctlTableSize && kIoctlTable[dwLow].dwCode == dwCode ? &kIoctlTable[dwLow] : nullptr;
}

// Needs a non-null entry, so the caller deals with an unknown code first. It does not look at the
// flags or at the handler, so an entry with a null handler still gets its size check.
NTSTATUS dwCheckIoctlSizes(const TIoctlEntry* lpEntry, const TIoctlRequest* lpRequest) {
  // Too little input and too little output give the same status. IOCTL_GET_BOARD_PROPERTIES with 4
  // bytes in and 455 out fails, with 456 out it passes; a dwOut of 0 accepts a request without
  // output.
  if (!blInputMeetsRule(lpEntry, lpRequest) || lpRequest->dwOutputLength < lpEntry->dwOut) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  return STATUS_SUCCESS;
}
