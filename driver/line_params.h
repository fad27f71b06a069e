// The line parameters that the line requests store in the line record, so that they can be
// sent again whenever the line's DSP resources are rebuilt (ICOS attach, record start,
// caller-ID detection), and the defaults a line gets when its board opens.
#pragma once

#include <ntdef.h>

// Hardware function mask of a line (from the board's resource receipts).
inline constexpr ULONG LINE_HW_CANCELS_ECHO = 1u << 1;
inline constexpr ULONG LINE_HW_DETECTS_DTMF = 1u << 2;
inline constexpr ULONG LINE_HW_DETECTS_TONES = 1u << 3;

// Record modes that do not record voice through the record path.
inline constexpr ULONG RECORD_MODE_NONE = 0;
inline constexpr ULONG RECORD_MODE_FAX_RECEIVE = 17;
inline constexpr ULONG RECORD_MODE_FAX_TRANSMIT = 18;
inline constexpr ULONG RECORD_MODE_OSCILLOSCOPE = 128;

// Caller-ID (AON) detector modes with their own handling; mode 4 goes to the DSP as 11.
inline constexpr ULONG AON_MODE_OFF = 0;
inline constexpr ULONG AON_MODE_FSK = 3;  // this mode and higher: FSK caller ID
inline constexpr ULONG AON_MODE_FSK_ALWAYS = 4;
inline constexpr ULONG AON_MODE_FSK_ALWAYS_COMMAND = 11;

struct TLineParameters {
  ULONG dwPlayVolume;         // 0..15
  ULONG dwRecordGain;         // 0..15
  ULONG dwAgcRange;           // 0..15, 0 = AGC off
  ULONG dwAgcTime;            // 0..15
  ULONG dwAgcNoiseThreshold;  // 0..15
  ULONG dwVoxOn;              // 0/1
  ULONG dwVoxLevel;           // 0..15
  ULONG dwVoxTime;            // 0..15
  ULONG dwDtmfFiltering;      // 0/1
  ULONG dwPlayOption;         // 0..255
  ULONG dwLevelMode;          // 0/1
  ULONG dwEchoCanceller;      // 0/1
  ULONG dwResidualEcho;       // NLP 0/1
  ULONG dwNoiseThreshold;     // 0..96
  LONG iNoiseLevel;           // -96..96
  ULONG dwNoiseType;          // 0 none, 1 white, 2 spectral
  ULONG dwDtmfDialLevel;      // 0..15
  ULONG dwPbxToneLevel;       // 0..15
  ULONG dwToneLevel;          // 0..15
  ULONG dwDtmfSensitivity;    // 0..15
  ULONG dwDtmfDetector;       // 0..255
  ULONG dwVad;                // 0..15
  ULONG dwAccuOn;             // 0/1
  ULONG dwAccuStartLevel;     // 0..15
  ULONG dwAccuStopTime;       // 0..15
  ULONG dwAonMode;            // (mode & 7) < 6, at most 255
  ULONG dwAonAmplitude;       // modes 1 and 2: 0..15 each
  ULONG dwAonDelay;
  ULONG dwAonDuration;
  ULONG dwAonRetries;
};

// The defaults of a line of the given kind (TLineKind): the DTMF detector is off on H.100
// lines, on elsewhere.
void InitLineParameters(TLineParameters* lpParams, BYTE bKind);

// A record mode in effect that runs the record path (not none, not oscilloscope).
inline BOOLEAN blRecordsVoice(ULONG dwCurRecMode) {
  return dwCurRecMode != RECORD_MODE_NONE && dwCurRecMode != RECORD_MODE_OSCILLOSCOPE;
}
