// The analogue line hardware: phone and connect modes, polarity reversal and the FXS and
// FXO interface timings, gains and voltages. Nothing of it is stored in the line record.
//
// Opcode 0xDA carries the transmit gain here and the DTMF detector value in
// IOCTL_SET_DTMF_DETECTOR. The board tells them apart by the line: the detector value goes
// only to a line whose hardware detects DTMF itself (hardware mask bit 2), so on every
// other line 0xDA is the transmit gain.
#include <cstddef>

#include <quill/line_records.h>

#include "line_requests.h"
#include "line_request_base.h"
#include "monitor_log.h"

namespace {

constexpr ULONG kDtmfTimingParam = 0xFF;

// One checked field of an FXS or FXO record.
struct TFieldRange {
  // Byte offset in the record, where four bytes are read as a LONG.
  ULONG dwOffset;
  LONG lMin;
  LONG lMax;
  PCSTR lpszName;
};

// Offset and logged name both come from the one field name, so they cannot drift apart.
#define FXS_FIELD(Field, Min, Max) {offsetof(TFxsParameters, Field), Min, Max, #Field}
#define FXO_FIELD(Field, Min, Max) {offsetof(TFxoParameters, Field), Min, Max, #Field}

constexpr TFieldRange kFxsRanges[] = {
    FXS_FIELD(dwHookUpDetectTime, 150, 5000),   FXS_FIELD(dwHookDownDetectTime, 150, 5000),
    FXS_FIELD(dwFlashDetectTime, 60, 1000),     FXS_FIELD(dwPulseDurDetectTime, 20, 250),
    FXS_FIELD(dwPulsePauseDetectTime, 20, 250), FXS_FIELD(iRxGainLevel, -9, 6),
    FXS_FIELD(iTxGainLevel, -14, 1),            FXS_FIELD(dwDTMFToneDuration, 40, 65535),
    FXS_FIELD(dwDTMFPauseDuration, 30, 65535),  FXS_FIELD(dwVoltage, 0, 3),
};

constexpr TFieldRange kFxoRanges[] = {
    FXO_FIELD(dwOutOffHookTime, 150, 5000),    FXO_FIELD(dwInOffHookTime, 150, 5000),
    FXO_FIELD(dwOnHookTime, 150, 5000),        FXO_FIELD(dwPulseDuration, 20, 250),
    FXO_FIELD(dwPulsePause, 20, 250),          FXO_FIELD(iRxGainLevel, -9, 6),
    FXO_FIELD(iTxGainLevel, -14, 1),           FXO_FIELD(dwDTMFToneDuration, 40, 65535),
    FXO_FIELD(dwDTMFPauseDuration, 30, 65535), FXO_FIELD(dwRingFilterTime, 40, 2000),
};

// The first field out of its range, or null. Fields are read as signed: every range lies
// within 0..65535 or is a signed gain, so a huge unsigned value reads negative and fails.
template <size_t Count>
const TFieldRange* lpFirstBadField(const UCHAR* lpbRecord, const TFieldRange (&Ranges)[Count], LONG* lplValue) {
  // Stops at the first bad field in table order, so just one is reported. A gain of -10 fails
  // against -9, and 0xFFFFFFFF in dwVoltage reads as -1 and fails against 0.
  for (const TFieldRange& Range : Ranges) {
    LONG lValue;
    RtlCopyMemory(&lValue, lpbRecord + Range.dwOffset, sizeof(lValue));
    if (lValue < Range.lMin || lValue > Range.lMax) {
      *lplValue = lValue;
      return &Range;
    }
  }
  return nullptr;
}

NTSTATUS dwQueueAll(TLineRequest* lpRequest, const ULONG (*lpCommands)[2], ULONG dwCount) {
  NTSTATUS dwStatus = STATUS_SUCCESS;
  // Stops at the first command the queue refuses and returns that status; commands queued before
  // it are not taken back.
  for (ULONG i = 0; i < dwCount && NT_SUCCESS(dwStatus); ++i) {
    dwStatus = dwQueueLineCommand(lpRequest, lpCommands[i][0], lpCommands[i][1]);
  }
  return dwStatus;
}

NTSTATUS dwSendFxs(TLineRequest* lpRequest, const TFxsParameters& P) {
  const ULONG dwLine = lpRequest->dwLine;
  // The range checks must come first, because a value too wide would spill into its neighbour.
  // Hook times stay at or below 5000 and fit 16 bits, pulse times at or below 250 and fit 8. Hook
  // down 300 and hook up 200 pack to 0x012C00C8; pause 60, pulse 40 and flash 500 pack to
  // 0x3C2801F4.
  const ULONG adwTimings[4] = {LINE_COMMAND(0x42, 0, dwLine), P.dwHookDownDetectTime << 16 | P.dwHookUpDetectTime,
                               P.dwPulsePauseDetectTime << 24 | P.dwPulseDurDetectTime << 16 | P.dwFlashDetectTime,
                               P.dwPulseDialMode};
  NTSTATUS dwStatus = dwQueueLineWords(lpRequest, adwTimings, 4);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The cast keeps a negative gain to one byte: -9 is sent as 0xF7, where plain sign extension
  // would fill the whole word.
  const ULONG adwGains[3][2] = {{0xD9, static_cast<UCHAR>(P.iRxGainLevel)},
                                {0xDA, static_cast<UCHAR>(P.iTxGainLevel)},
                                {0xB2, P.dwActiveVoltage == 0 ? 1u : 3u}};
  dwStatus = dwQueueAll(lpRequest, adwGains, 3);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The upper limit of 65535 just fills each half. A pause of 50 and a tone of 80 pack to
  // 0x00320050.
  const ULONG adwDtmf[2] = {LINE_COMMAND(0xD5, kDtmfTimingParam, dwLine),
                            P.dwDTMFPauseDuration << 16 | P.dwDTMFToneDuration};
  dwStatus = dwQueueLineWords(lpRequest, adwDtmf, 2);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Any nonzero polarity is sent as 1, while the voltage goes out as its checked value of 0 to 3.
  const ULONG adwLine[2][2] = {{0xB0, P.dwPolarity != 0 ? 1u : 0u}, {0xDE, P.dwVoltage}};
  return dwQueueAll(lpRequest, adwLine, 2);
}

NTSTATUS dwSendFxo(TLineRequest* lpRequest, const TFxoParameters& P) {
  const ULONG dwLine = lpRequest->dwLine;
  // Packed like the FXS timings and resting on the same range checks, with the on-hook time, up to
  // 5000, in the low 16 bits of the last word.
  const ULONG adwTimings[3] = {LINE_COMMAND(0x43, 0, dwLine), P.dwInOffHookTime << 16 | P.dwOutOffHookTime,
                               P.dwPulsePause << 24 | P.dwPulseDuration << 16 | P.dwOnHookTime};
  NTSTATUS dwStatus = dwQueueLineWords(lpRequest, adwTimings, 3);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The same one-byte cast as for FXS: the lowest transmit gain, -14, is sent as 0xF2.
  const ULONG adwGains[2][2] = {{0xD9, static_cast<UCHAR>(P.iRxGainLevel)},
                                {0xDA, static_cast<UCHAR>(P.iTxGainLevel)}};
  dwStatus = dwQueueAll(lpRequest, adwGains, 2);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  const ULONG adwDtmf[2] = {LINE_COMMAND(0xD5, kDtmfTimingParam, dwLine),
                            P.dwDTMFPauseDuration << 16 | P.dwDTMFToneDuration};
  dwStatus = dwQueueLineWords(lpRequest, adwDtmf, 2);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Sent last and unpacked, as the filter time has a word to itself.
  const ULONG adwRingFilter[2] = {LINE_COMMAND(0xDB, 0, dwLine), P.dwRingFilterTime};
  return dwQueueLineWords(lpRequest, adwRingFilter, 2);
}

// Interrupt, the record's values, the lock and the kind, then the record's commands.
template <typename TRecord, size_t Count, typename TSend>
NTSTATUS dwRunHardwareRequest(TMainExt* lpMainExt, const TIoctlRequest* lpRequest,
                              const TFieldRange (&Ranges)[Count], BOOLEAN blLogValues, ULONG dwKinds, TSend Send) {
  // One local copy serves both the checks and the sending, so the values sent are the values
  // checked.
  TRecord Record;
  RtlCopyMemory(&Record, lpRequest->lpBuffer, sizeof(Record));
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  LONG lValue;
  // Done before the line request begins, so a bad record queues nothing and needs no cleanup.
  // lValue is set only when a bad field is returned.
  const TFieldRange* lpBad = lpFirstBadField(reinterpret_cast<const UCHAR*>(&Record), Ranges, &lValue);
  if (lpBad != nullptr) {
    if (blLogValues) {
      LogPrintf("ERROR>'SetFxsParameters'.Invalid '%s' parameter - %d", lpBad->lpszName, lValue);
    }
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  // When this fails the function returns without EndLineRequest; once it succeeds, every path
  // below goes through EndLineRequest.
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The line's kind can be checked only after the request has begun, because it is read through
  // Request. A wrong kind skips the sending but still ends the request.
  dwStatus = dwCheckLineKind(&Request, dwKinds);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = Send(&Request, Record);
  }
  EndLineRequest(&Request);
  return dwStatus;
}

NTSTATUS dwSetPhone(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  // The second value is queued only if the first was accepted; otherwise the first command's
  // status is returned.
  const NTSTATUS dwStatus = dwQueueLineCommand(lpRequest, 0x91, lpdwValues[0]);
  return NT_SUCCESS(dwStatus) ? dwQueueLineCommand(lpRequest, 0x92, lpdwValues[1]) : dwStatus;
}

NTSTATUS dwSetConnectMode(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  return dwQueueLineCommand(lpRequest, 0x9C, lpdwValues[0]);
}

NTSTATUS dwSetPolarity(TLineRequest* lpRequest, const ULONG* lpdwValues) {
  return dwQueueLineCommand(lpRequest, 0x71, lpdwValues[0]);
}

// The phone rule admits FXOM lines alone, while the connect and polarity rules admit the exchange
// kinds. Each rule names the function that queues its commands.
constexpr TLineRequestRule kPhone{2, {15, 3}, nullptr, TRUE, LINE_KIND_BIT(LINE_KIND_FXOM), dwSetPhone};
constexpr TLineRequestRule kConnectMode{1, {2}, nullptr, FALSE, LINE_KINDS_EXCHANGE, dwSetConnectMode};
constexpr TLineRequestRule kPolarity{1, {2}, nullptr, FALSE, LINE_KINDS_EXCHANGE, dwSetPolarity};

}  // namespace

NTSTATUS dwIoctlSetPhoneParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kPhone);
}

NTSTATUS dwIoctlSetConnectMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kConnectMode);
}

NTSTATUS dwIoctlSetPolarityReversal(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineRequest(lpMainExt, lpRequest, &kPolarity);
}

NTSTATUS dwIoctlSetFxsParameters(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  // Takes FXS lines only, and a field out of range is logged with its name and value.
  return dwRunHardwareRequest<TFxsParameters>(lpMainExt, lpRequest, kFxsRanges, TRUE, LINE_KIND_BIT(LINE_KIND_FXS),
                                              dwSendFxs);
}

NTSTATUS dwIoctlSetFxoParameters(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  // Takes the exchange kinds, and a field out of range is refused without a log line.
  return dwRunHardwareRequest<TFxoParameters>(lpMainExt, lpRequest, kFxoRanges, FALSE, LINE_KINDS_EXCHANGE,
                                              dwSendFxo);
}
