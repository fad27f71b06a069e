// Request records of the line control codes: ringing with caller ID, echo canceller,
// dialling and the FXS/FXO hardware parameters. The other line requests take TLineParams.
#pragma once

#include <cstddef>

#include <ntdef.h>

#pragma pack(push, 4)

// IOCTL_RING, long form (the short form is TLineParams {handle, line, cadence}).
struct TCallerIdRingParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwCadence;           // 0..2
  ULONG dwMethod;            // CALLER_ID_SDMF or CALLER_ID_MDMF
  CHAR szDateTime[8];        // eight ASCII digits MMDDhhmm, no NUL
  CHAR szCallerNumber[32];   // NUL-terminated
  ULONG dwNoNumberReason;    // 1 or 2, for an empty number
  CHAR szCallerName[16];     // NUL-terminated
  ULONG dwNoNameReason;      // 1 or 2, for an empty name (MDMF)
};
inline constexpr ULONG CALLER_ID_SDMF = 1;
inline constexpr ULONG CALLER_ID_MDMF = 2;
inline constexpr ULONG RING_PARAMS_SHORT_SIZE = 12;

// IOCTL_SET_ECHO_CANCELLER: exactly ECHO_CANCELLER_PARAMS_SHORT_SIZE bytes, or the whole record.
struct TEchoCancellerParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwEchoCanceller;   // 0/1
  ULONG dwResidualEcho;    // NLP 0/1
  ULONG dwNoiseThreshold;  // 0..96
  LONG iNoiseLevel;        // -96..96
  ULONG dwNoiseType;       // 0 none, 1 white, 2 spectral
};
inline constexpr ULONG ECHO_CANCELLER_PARAMS_SHORT_SIZE = offsetof(TEchoCancellerParams, dwNoiseThreshold);

// IOCTL_DIAL on an analogue line: exactly DIAL_PARAMS_SHORT_SIZE bytes or the whole record
// (read as if zero-filled to 256).
struct TDialParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  CHAR cMode;               // 'T' or 't' tone, 'P' or 'p' pulse
  CHAR szDigits[127];       // NUL-terminated; mode and digits together below 128 bytes
  CHAR szOriginator[36];    // NUL-terminated
  BYTE bReserved[84];
};
inline constexpr ULONG DIAL_PARAMS_SHORT_SIZE = 172;

// IOCTL_SET_FXS_PARAMETERS.
struct TFxsParameters {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwHookUpDetectTime;      // 150..5000 ms
  ULONG dwHookDownDetectTime;    // 150..5000 ms
  ULONG dwFlashDetectTime;       // 60..1000 ms
  ULONG dwPulseDurDetectTime;    // 20..250 ms
  ULONG dwPulsePauseDetectTime;  // 20..250 ms
  LONG iRxGainLevel;             // -9..6 dB
  LONG iTxGainLevel;             // -14..1 dB
  ULONG dwActiveVoltage;         // 0 normal (short line), non-zero high (long line)
  ULONG dwDTMFToneDuration;      // 40..65535 ms
  ULONG dwDTMFPauseDuration;     // 30..65535 ms
  ULONG dwPolarity;              // 0 direct, non-zero reversed
  ULONG dwVoltage;               // passive-mode voltage 0..3: 70, 60, 48, 30 V
  ULONG dwPulseDialMode;         // 0 normal, 1 high voltage
  ULONG dwReserved[25];
};

// IOCTL_SET_FXO_PARAMETERS.
struct TFxoParameters {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwOutOffHookTime;     // outgoing-call off-hook time, 150..5000 ms
  ULONG dwInOffHookTime;      // incoming-call off-hook time, 150..5000 ms
  ULONG dwOnHookTime;         // 150..5000 ms
  ULONG dwPulseDuration;      // 20..250 ms
  ULONG dwPulsePause;         // 20..250 ms
  LONG iRxGainLevel;          // -9..6 dB
  LONG iTxGainLevel;          // -14..1 dB
  ULONG dwDTMFToneDuration;   // 40..65535 ms
  ULONG dwDTMFPauseDuration;  // 30..65535 ms
  ULONG dwRingFilterTime;     // ring detector filter length, 40..2000 ms
  ULONG dwReserved[28];
};

#pragma pack(pop)

static_assert(sizeof(TCallerIdRingParams) == 80);
static_assert(offsetof(TCallerIdRingParams, szDateTime) == 16 && offsetof(TCallerIdRingParams, szCallerNumber) == 24);
static_assert(offsetof(TCallerIdRingParams, dwNoNumberReason) == 56 && offsetof(TCallerIdRingParams, szCallerName) == 60);
static_assert(offsetof(TCallerIdRingParams, dwNoNameReason) == 76);

static_assert(sizeof(TEchoCancellerParams) == 28 && ECHO_CANCELLER_PARAMS_SHORT_SIZE == 16);
static_assert(offsetof(TEchoCancellerParams, iNoiseLevel) == 20 && offsetof(TEchoCancellerParams, dwNoiseType) == 24);

static_assert(sizeof(TDialParams) == 256 && offsetof(TDialParams, cMode) == 8 && offsetof(TDialParams, szDigits) == 9);
static_assert(offsetof(TDialParams, szOriginator) == 136 && offsetof(TDialParams, bReserved) == DIAL_PARAMS_SHORT_SIZE);

static_assert(sizeof(TFxsParameters) == 160 && offsetof(TFxsParameters, dwHookUpDetectTime) == 8);
static_assert(offsetof(TFxsParameters, iRxGainLevel) == 28 && offsetof(TFxsParameters, dwActiveVoltage) == 36);
static_assert(offsetof(TFxsParameters, dwPolarity) == 48 && offsetof(TFxsParameters, dwVoltage) == 52);
static_assert(offsetof(TFxsParameters, dwPulseDialMode) == 56);

static_assert(sizeof(TFxoParameters) == 160 && offsetof(TFxoParameters, dwOutOffHookTime) == 8);
static_assert(offsetof(TFxoParameters, iRxGainLevel) == 28 && offsetof(TFxoParameters, dwRingFilterTime) == 44);
