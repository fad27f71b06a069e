// The main device's line control requests: status reading, hook, flash, dialling, ringing
// with caller ID, tone generation, the analogue and FXS/FXO hardware parameters, the
// detectors, the record and play path parameters, line locking and the board property
// record. Each checks its input, turns the request into TLineCommand words for the board's
// command queue and keeps the values that must survive in the line record.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// Line status and lock (line_status_request.cpp, line_lock_request.cpp).
NTSTATUS dwIoctlGetLineStatus(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlLockLine(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlGetBoardProperties(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Calls (call_requests.cpp, dial_request.cpp, ring_request.cpp).
NTSTATUS dwIoctlSetHook(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlFlash(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlDial(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlRing(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Record and play path (record_path_requests.cpp).
NTSTATUS dwIoctlSetVolumeParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetGainParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetAgcRecParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetVoxParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetDtmfFiltering(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetNoiseCancelerParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetPlayOption(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Detectors (detector_requests.cpp, echo_canceller_request.cpp).
NTSTATUS dwIoctlSetAonParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetDtmfDetector(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetDtmfSensibility(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetVadParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetAccuParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetLevelMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetBreakDetectionParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetEchoCanceller(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Tones (tone_requests.cpp).
NTSTATUS dwIoctlGenTone(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlGenPbxTone(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetDtmfDialLevel(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetPbxToneLevel(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetToneLevel(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Line hardware (line_hardware_requests.cpp).
NTSTATUS dwIoctlSetPhoneParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetConnectMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetPolarityReversal(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetFxsParameters(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetFxoParameters(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

struct TLineRequest;
// Queues the dial command for the digits (tone: the 16 keys and 'W'; pulse: '0'..'9' and 'W');
// 0xC000000D for another character or 128 digits and more.
NTSTATUS dwQueueDialCodes(TLineRequest* lpRequest, BOOLEAN blTone, PCSTR lpszDigits, ULONG dwDigits);

// Checks a digit string of an E1 call and counts it: strict, the 16 keys of
// "123A456B789C*0#D" only; else also 'a'..'f' (as 'A'..'F'), and '0'..'9', 'A'..'F', '*', '#'.
BOOLEAN blCheckDialDigits(PCSTR lpszDigits, ULONG dwMaxLength, BOOLEAN blStrict, PULONG lpdwCount);
