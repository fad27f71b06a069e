// E1 request records, the E1 status record, the raw E1 channel's records and the CCP
// message head that E1 call control and the raw channel share.
#pragma once

#include <cstddef>
#include <type_traits>

#include <ntdef.h>

inline constexpr ULONG E1_MAX_ATTICS = 2;
inline constexpr ULONG E1_MAX_TRUNKS_PER_ATTIC = 2;

#pragma pack(push, 4)

// IOCTL_GET_E1_HARDWARE_INFO (a board without E1 answers no bytes).
struct TE1HardwareInfo {
  ULONG dwAtticCount;
  ULONG dwAtticKind[E1_MAX_ATTICS];     // TE1AtticKind
  ULONG dwE1LineCount[E1_MAX_ATTICS];   // trunks of each attic
};

// The trunk requests: IOCTL_SET_E1_SYNCHRO_TYPE, IOCTL_SET_E1_LINEAR_CODE,
// IOCTL_SET_EDSS1_MODE, IOCTL_SET_E1_LINE_OPTION, IOCTL_SET_E1_MONITOR_MODE.
struct TE1LineParams {
  ULONG dwBoardHandle;
  ULONG dwAttic;
  ULONG dwE1Line;
  ULONG dwValue;
};

// IOCTL_SET_E1_VOICE_SYNCHRO: the TE1LineParams fields with the value second.
struct TE1VoiceSynchroParams {
  ULONG dwBoardHandle;
  ULONG dwValue;  // clock source: 0 own, 1 synchronise from this trunk
  ULONG dwAttic;
  ULONG dwE1Line;
};

// IOCTL_SET_EDSS1_PARAMS.
struct TEdss1Params {
  ULONG dwBoardHandle;
  ULONG dwAttic;
  ULONG dwE1Line;
  ULONG dwDChannelMode;  // 0..1
  ULONG dwCallingType;   // < 7, not 5
  ULONG dwScreening;     // < 4
  ULONG dwPresentation;  // <= 2
  ULONG dwCalledType;    // < 7, not 5
  ULONG dwT302;          // 1..59
  ULONG dwAlerting;      // manual-alerting flag of every line of the trunk
  ULONG dwProgressInd;   // progress indicator of every line of the trunk
  ULONG dwReserved[5];
};

// IOCTL_SET_SS7_PARAMS.
struct TSs7Params {
  ULONG dwBoardHandle;
  ULONG dwAttic;
  ULONG dwE1Line;
  ULONG dwOpc;
  ULONG dwDpc;
  ULONG dwNi;
  ULONG dwSlc;
  ULONG dwHighCic;
  ULONG dwKindPrior;
  ULONG dwSs7Cpc;
  ULONG dwTmr;
  ULONG dwForwardInd;
  ULONG dwBackwardInd;
  ULONG dwNumPlan;
  ULONG dwInn;
  ULONG dwApri;
  ULONG dwSs7Screening;
};

// IOCTL_SET_E1_PROPERTIES.
struct TE1Properties {
  ULONG dwBoardHandle;
  ULONG dwAttic;
  ULONG dwE1Line;
  ULONG dwAlerting;                // manual-alerting flag
  ULONG dwQ931Monitoring;
  ULONG dwQ921Monitoring;
  ULONG dwProgressInd;
  ULONG dwVoiceWithoutConnection;  // own-real-line flag of the trunk's time slots
  ULONG dwLineLength;              // 0..2
  ULONG dwTimeSlotMask;
  ULONG dwTraceMask;
  ULONG dwReserved[53];
};

// IOCTL_E1_RESTART.
struct TE1RestartParams {
  ULONG dwMode;  // E1_RESTART_TRUNK or E1_RESTART_TIME_SLOT
  ULONG dwBoardHandle;
  ULONG dwAttic;
  ULONG dwE1Line;
  ULONG dwLine;  // the time-slot line (E1_RESTART_TIME_SLOT)
  ULONG dwReserved[60];
};
inline constexpr ULONG E1_RESTART_TRUNK = 0;
inline constexpr ULONG E1_RESTART_TIME_SLOT = 1;

// IOCTL_DIAL on an E1 time slot: exactly E1_DIAL_PARAMS_SHORT_SIZE bytes or the whole
// record (read as if zero-filled).
struct TE1DialParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  CHAR szCalledNumber[128];   // NUL-terminated
  CHAR szCallingNumber[36];   // NUL-terminated
  ULONG dwCategory;           // calling party's category (SS7)
  BYTE bReserved[80];
};
inline constexpr ULONG E1_DIAL_PARAMS_SHORT_SIZE = 172;

// IOCTL_SET_E1_CHANNEL_PARAMS.
struct TE1ChannelParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwMask;  // bit 0 the manual-alerting flag, bit 1 the progress indicator
  ULONG dwAlerting;
  ULONG dwProgressInd;
  ULONG dwReserved[59];
};

// IOCTL_E1_TONE_GENERATOR: in-band DTMF dialling on a connected time slot.
struct TE1ToneGeneratorParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwZero;        // must be 0
  ULONG dwUnused[2];   // not read (the test application sends 80, 80)
  CHAR szDigits[16];   // at most 15 of "123A456B789C*0#D" and their NUL
};

// IOCTL_GET_E1_STATUS input; IOCTL_SET_E1_RAW_MODE takes the same shape {handle, on}.
struct TE1StatusParams {
  ULONG dwBoardHandle;
  ULONG dwAttic;
};

// IOCTL_GET_E1_STATUS output, one per attic; the driver clears dwFlags with each read.
struct TE1Status {
  ULONG dwFlags;                                   // E1_STATUS_*
  ULONG dwSyncState[E1_MAX_TRUNKS_PER_ATTIC];      // 0 synchronised, 3 not
  ULONG dwDChannelState[E1_MAX_TRUNKS_PER_ATTIC];  // 1 up, 0 down
  ULONG dwRawWaitingBytes;                         // attic 0 in raw mode: received bytes waiting
};
inline constexpr ULONG E1_SYNC_OK = 0;
inline constexpr ULONG E1_SYNC_LOST = 3;
inline constexpr ULONG E1_D_CHANNEL_DOWN = 0;
inline constexpr ULONG E1_D_CHANNEL_UP = 1;
// dwFlags. A restart acknowledgement sets its trunk's done or failed bit; each trunk has
// bits of its own, so one trunk's answer never reads as the other's.
inline constexpr ULONG E1_STATUS_RAW_DATA = 0x01;
inline constexpr ULONG E1_STATUS_SYNC_CHANGED = 0x02;
inline constexpr ULONG E1_STATUS_DCHANNEL_CHANGED = 0x04;
inline constexpr ULONG E1_STATUS_RESTART_DONE_TRUNK0 = 0x10;
inline constexpr ULONG E1_STATUS_RESTART_FAILED_TRUNK0 = 0x20;
inline constexpr ULONG E1_STATUS_RESTART_DONE_TRUNK1 = 0x40;
inline constexpr ULONG E1_STATUS_RESTART_FAILED_TRUNK1 = 0x80;

// IOCTL_GET_E1_MONITOR_CONNECTION output (the code is not handled by this driver).
struct TE1MonitorConnection {
  ULONG dwConnection;
  ULONG dwTimeSlot;
};

// IOCTL_WRITE_E1_RAW from a 32-bit caller.
struct TWriteE1RawParams32 {
  ULONG dwBoardHandle;
  ULONG dwReserved;
  ULONG lpBuffer;  // the caller's raw messages
  ULONG dwLength;
};

// IOCTL_WRITE_E1_RAW from a 64-bit caller.
struct TWriteE1RawParams64 {
  ULONG dwBoardHandle;
  ULONG dwReserved;
  ULONG64 lpBuffer;
  ULONG dwLength;
};

// Head of a CCP message (the payload of a class-10 packet), followed by information items
// {byte item length including these two bytes, byte item type, data}. A raw E1 message is
// the same payload with wNumber set, padded to a multiple of 4.
struct TE1CcpHeader {
  UCHAR bLength;       // payload bytes, these 8 included
  UCHAR bSubProtocol;  // E1_SUBPROTOCOL_*; in a raw message its PROTO_E1_*
  USHORT wNumber;      // 0 in CCP messages; the raw channel's time slot or trunk number
  USHORT wCrn;
  UCHAR bReserved;
  UCHAR bType;         // E1_CCP_* message type
};

#pragma pack(pop)

using TWriteE1RawParams = std::conditional_t<sizeof(void*) == 8, TWriteE1RawParams64, TWriteE1RawParams32>;

inline constexpr UCHAR E1_SUBPROTOCOL_CCP = 1;
inline constexpr UCHAR E1_SUBPROTOCOL_LINE = 2;
inline constexpr UCHAR E1_SUBPROTOCOL_TRACE = 5;

inline constexpr UCHAR PROTO_E1_CCP = 1;
inline constexpr UCHAR PROTO_E1_LINE = 2;
inline constexpr USHORT E1_RAW_NUMBER_NONE = 0xFFFF;
// A transmit-direction u32 with this top byte is a driver command: its low 16 bits name a
// line whose ICOS resource is attached (bits 23-16 non-zero) or detached (zero).
inline constexpr ULONG E1_RAW_ICOS_COMMAND = 0xCE;

// CCP message types (Q.931 codes).
inline constexpr UCHAR E1_CCP_ALERTING = 0x01;
inline constexpr UCHAR E1_CCP_SETUP = 0x05;
inline constexpr UCHAR E1_CCP_CONNECT = 0x07;
inline constexpr UCHAR E1_CCP_SETUP_ACK = 0x0D;
inline constexpr UCHAR E1_CCP_RESTART = 0x46;
inline constexpr UCHAR E1_CCP_RELEASE = 0x4D;
inline constexpr UCHAR E1_CCP_RESTART_ACK = 0x4E;
inline constexpr UCHAR E1_CCP_RELEASE_COMPLETE = 0x5A;
inline constexpr UCHAR E1_CCP_INFORMATION = 0x7B;

// Information item types.
inline constexpr UCHAR _E1_INFO_DEST_NUM = 1;
inline constexpr UCHAR _E1_INFO_ORIG_NUM = 2;
inline constexpr UCHAR _E1_INFO_DISCONNECT_CAUSE = 3;
inline constexpr UCHAR E1_INFO_ALERTING_REQUEST = 18;
inline constexpr UCHAR E1_INFO_RESTART_INDICATION = 24;
inline constexpr UCHAR _E1_INFO_TIME_SLOT = 25;
inline constexpr UCHAR E1_INFO_PROGRESS_INDICATOR = 32;
inline constexpr UCHAR E1_INFO_CALLING_CATEGORY = 33;

static_assert(sizeof(TE1HardwareInfo) == 20 && offsetof(TE1HardwareInfo, dwE1LineCount) == 12);
static_assert(sizeof(TE1LineParams) == 16 && sizeof(TE1VoiceSynchroParams) == 16);
static_assert(sizeof(TEdss1Params) == 64 && offsetof(TEdss1Params, dwT302) == 32);
static_assert(offsetof(TEdss1Params, dwProgressInd) == 40);
static_assert(sizeof(TSs7Params) == 68 && offsetof(TSs7Params, dwOpc) == 12 && offsetof(TSs7Params, dwSs7Screening) == 64);
static_assert(sizeof(TE1Properties) == 256 && offsetof(TE1Properties, dwVoiceWithoutConnection) == 28);
static_assert(offsetof(TE1Properties, dwTraceMask) == 40);
static_assert(sizeof(TE1RestartParams) == 260 && offsetof(TE1RestartParams, dwLine) == 16);
static_assert(sizeof(TE1DialParams) == 256 && offsetof(TE1DialParams, szCalledNumber) == 8);
static_assert(offsetof(TE1DialParams, szCallingNumber) == 136 && offsetof(TE1DialParams, dwCategory) == 172);
static_assert(E1_DIAL_PARAMS_SHORT_SIZE == offsetof(TE1DialParams, dwCategory));
static_assert(sizeof(TE1ChannelParams) == 256 && offsetof(TE1ChannelParams, dwProgressInd) == 16);
static_assert(sizeof(TE1ToneGeneratorParams) == 36 && offsetof(TE1ToneGeneratorParams, szDigits) == 20);
static_assert(sizeof(TE1StatusParams) == 8);
static_assert(sizeof(TE1Status) == 24 && offsetof(TE1Status, dwDChannelState) == 12);
static_assert(sizeof(TE1MonitorConnection) == 8);
static_assert(sizeof(TWriteE1RawParams32) == 16 && offsetof(TWriteE1RawParams32, lpBuffer) == 8);
static_assert(offsetof(TWriteE1RawParams32, dwLength) == 12);
static_assert(sizeof(TWriteE1RawParams64) == 20 && offsetof(TWriteE1RawParams64, lpBuffer) == 8);
static_assert(offsetof(TWriteE1RawParams64, dwLength) == 16);
static_assert(sizeof(TE1CcpHeader) == 8 && offsetof(TE1CcpHeader, wCrn) == 4 && offsetof(TE1CcpHeader, bType) == 7);
