// Records that cross between the driver and its callers through the main device's control
// codes and that several request families, or the driver and the test application, share.
// Wire formats: little-endian, packed to 4 bytes, u32 fields unless said.
//
// Records that carry a caller's pointer exist in two explicit layouts: the 32-bit form
// (pointer as u32) that a 32-bit process sends and the 64-bit form (pointer as u64, every
// later field 4 bytes further on). The driver picks the form with IoIs32bitProcess; a
// program uses the form of its own pointer width (the unsuffixed alias).
#pragma once

#include <cstddef>
#include <type_traits>

#include <ntdef.h>

#include "enums.h"

inline constexpr ULONG QUILLMX_MAX_BOARDS = 16;
inline constexpr ULONG QUILLMX_MAX_LINES = 256;
inline constexpr ULONG QUILLMX_INVALID_HANDLE = 0xFFFF;

#pragma pack(push, 4)

// {board handle, line, then one to five values}; the request fixes how many values it
// reads, and the caller sends LINE_PARAMS_SIZE(values) bytes. IOCTL_GET_LINE_STATUS uses
// the form {handle, first line, count}.
struct TLineParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwValue[5];
};
#define LINE_PARAMS_SIZE(Values) (8u + 4u * (Values))

// IOCTL_GET_VERSION. A 12-byte output gets {10, 2, 1}, one of 16 bytes or more {10, 2, 5, 10}.
struct TDriverVersion {
  ULONG dwMajor;
  ULONG dwMinor;
  ULONG dwBuild;
  ULONG dwRevision;
};
inline constexpr ULONG DRIVER_VERSION_SHORT_SIZE = offsetof(TDriverVersion, dwRevision);

// IOCTL_OPEN_BOARD, from a 32-bit caller (144 bytes, or the first three fields alone).
struct TOpenBoardParams32 {
  ULONG dwBasePort;        // first or second I/O port base of the installed board
  ULONG lpImage;           // the board image (TLoadImage) in the caller's memory
  ULONG dwImageSize;
  ULONG dwH100Enable;      // 0: the board takes no part in the H.100 bus
  ULONG dwSdramTest;       // non-zero: the loader runs its SDRAM test
  ULONG dwNoResetOnClose;  // non-zero: closing the board leaves its DSP running
  ULONG dwIgnoreWeights;   // non-zero: resource accounting ignores the image's weights
  ULONG dwH100Terminator;  // non-zero: bus terminator on
  ULONG dwDspType;         // non-zero: a board of type 162 carries a C6412
  ULONG dwH100Mode;        // 0: the driver elects the clock master; else the mode to keep
  ULONG dwH100Lines;       // non-zero: the board's H.100 resources become lines of kind 7
  ULONG dwReserved[25];
};

// IOCTL_OPEN_BOARD, from a 64-bit caller (148 bytes, or the first three fields alone).
struct TOpenBoardParams64 {
  ULONG dwBasePort;
  ULONG64 lpImage;
  ULONG dwImageSize;
  ULONG dwH100Enable;
  ULONG dwSdramTest;
  ULONG dwNoResetOnClose;
  ULONG dwIgnoreWeights;
  ULONG dwH100Terminator;
  ULONG dwDspType;
  ULONG dwH100Mode;
  ULONG dwH100Lines;
  ULONG dwReserved[25];
};

// IOCTL_OPEN_BOARD_EX: this header, then the image itself (dwLoadSize = input length - 140).
struct LoadHeaderEx {
  ULONG dwBasePort;
  ULONG dwLoadSize;
  ULONG dwH100Enable;
  ULONG dwSdramTest;
  ULONG dwNoResetOnClose;
  ULONG dwIgnoreWeights;
  ULONG dwH100Terminator;
  ULONG dwDspType;
  ULONG dwH100Mode;
  ULONG dwH100Lines;
  ULONG dwReserved[25];
};

// Answer of IOCTL_OPEN_BOARD and IOCTL_OPEN_BOARD_EX.
struct TOpenBoardResult {
  ULONG dwBoardHandle;         // slot index 0..15
  ULONG dwDeviceNumber;        // the board's factory number
  ULONG dwImageVersion;        // a.b.c.d in bits 31-28, 27-24, 23-16, 15-0
  ULONG dwE1FirmwareRevision;  // zero from this driver; the test application shows the two
  ULONG dwE1FirmwareVersion;   // as the E1 firmware version
  ULONG dwResourceMode;        // TResourceMode
  ULONG dwLineCount;
  ULONG dwVoiceResourceCount;
  BYTE bLineKind[QUILLMX_MAX_LINES];  // TLineKind; entries at and beyond the line count are no lines
};

// IOCTL_GET_BOARD_PROPERTIES; zero where the board has nothing to say.
struct TBoardProperties {
  ULONG dwBusType;             // BOARD_BUS_TYPE_PCI
  ULONG dwBoardType;           // TBoardType
  ULONG dwPort2;               // second I/O port base
  ULONG dwPort1;               // first I/O port base
  ULONG dwBus;
  ULONG dwH100Present;         // 1 when the board has H.100
  ULONG dwH100Master;          // with H.100: 1 when this board is the elected clock master
  ULONG dwInterruptOwner;      // 1 when this board owns the connected interrupt
  ULONG dwIrq;
  ULONG dwDeviceNumber;        // factory number
  ULONG dwImageVersion;
  ULONG dwE1ChannelCount;
  ULONG dwReserved48;
  ULONG dwReserved52;
  ULONG dwE1Signalling;        // TE1Signalling, when the board has E1 channels
  ULONG dwResourceMode;        // TResourceMode
  ULONG dwLineCount;
  ULONG dwVoiceResourceCount;
  BYTE bLineKind[QUILLMX_MAX_LINES];
  ULONG dwConfServerCount;     // conference servers (board conferences 0 .. count - 1)
  ULONG dwSummServerCount;     // summ servers: channels in all conferences together
  ULONG dwIsdnmLineCount;
  ULONG dwHardwareVersion;     // from the resource receipts
  ULONG dwReserved[28];
};

// IOCTL_GET_PCI_BOARD_INFO: one per started PnP board, in PnP order. A program opens a
// board by dwPort2, or by dwPort1 when dwPort2 is 0.
struct TPciBoardInfo {
  ULONG dwBoardType;
  ULONG dwPort2;
  ULONG dwPort1;
  ULONG dwIrq;
  ULONG dwBus;
};

// IOCTL_GET_TMS_LOAD: the board's DSP count (main DSP and attic DSPs, at most
// TMS_MAX_COUNT), then per DSP its constant system weight + current load.
inline constexpr ULONG TMS_MAX_COUNT = 9;
inline constexpr ULONG TMS_LOAD_BUDGET = 10000;
struct TTmsLoadInfo {
  ULONG dwTmsCount;
  ULONG dwTmsLoad[13];
};

// The status block of one line (IOCTL_GET_LINE_STATUS). Text fields come from the board
// and need not hold a NUL: read them bounded by their size.
struct TLineStatus {
  ULONG dwEvents;          // TLineStatusBits set since the last read; cleared when copied
  ULONG dwState;           // TLineStatusBits now
  ULONG dwEventParam;      // event parameter (level)
  ULONG dwRecordedBytes;   // bytes waiting in the line's record ring
  ULONG dwPlayQueueBytes;  // bytes queued in the line's play ring
  ULONG dwTimeSlot;
  ULONG dwEvent22Value;    // value of line event 22; in a fax mode the fax word
  CHAR szCallerNumber[32];
  CHAR szCallerName[16];     // with FSK caller ID the message's date and time MMDDhhmm
  CHAR szCallingNumber[32];  // E1 calling number; with FSK caller ID (MDMF) the caller's name
  CHAR szDialDigits[128];    // dialled or pulse digits
  CHAR szDtmfDigits[128];
  int8_t cPulseDigit;        // value of line event 16: the last pulse digit
  BYTE bFill365;
  BYTE bEvent36Value;        // value of line event 36
  BYTE bFill367;
  int8_t cDtmfDigit;         // value of line event 17: the last DTMF key
  BYTE bReleaseCause;        // E1: the cause of the network's last RELEASE
  USHORT wCallingCategory;   // calling party category (SS7)
};

// IOCTL_GET_DEBUG_DATA.
struct TDebugData {
  ULONG dwIrqCount;   // interrupts claimed since the first open
  ULONG dwDebug;      // last diagnostic code (TDebugCode)
  ULONG dwIDMA;       // longest HPI exchange in microseconds since the last report
  ULONG dwPack;       // diagnostic word that goes with dwDebug
  ULONG dwLoadTrace;  // TLoadTraceCode
  USHORT lpwPack[40]; // diagnostic dump
};

#pragma pack(pop)

using TOpenBoardParams = std::conditional_t<sizeof(void*) == 8, TOpenBoardParams64, TOpenBoardParams32>;

// Short open forms: the first three fields alone, all other fields then 0.
inline constexpr ULONG OPEN_BOARD_PARAMS_SHORT_SIZE32 = offsetof(TOpenBoardParams32, dwH100Enable);
inline constexpr ULONG OPEN_BOARD_PARAMS_SHORT_SIZE64 = offsetof(TOpenBoardParams64, dwH100Enable);

static_assert(sizeof(TLineParams) == 28 && LINE_PARAMS_SIZE(1) == 12);
static_assert(sizeof(TDriverVersion) == 16 && DRIVER_VERSION_SHORT_SIZE == 12);

static_assert(sizeof(TOpenBoardParams32) == 144);
static_assert(offsetof(TOpenBoardParams32, lpImage) == 4 && offsetof(TOpenBoardParams32, dwImageSize) == 8);
static_assert(offsetof(TOpenBoardParams32, dwH100Enable) == 12 && offsetof(TOpenBoardParams32, dwDspType) == 32);
static_assert(offsetof(TOpenBoardParams32, dwH100Lines) == 40 && offsetof(TOpenBoardParams32, dwReserved) == 44);
static_assert(OPEN_BOARD_PARAMS_SHORT_SIZE32 == 12);

static_assert(sizeof(TOpenBoardParams64) == 148);
static_assert(offsetof(TOpenBoardParams64, lpImage) == 4 && offsetof(TOpenBoardParams64, dwImageSize) == 12);
static_assert(offsetof(TOpenBoardParams64, dwH100Enable) == 16 && offsetof(TOpenBoardParams64, dwDspType) == 36);
static_assert(offsetof(TOpenBoardParams64, dwH100Lines) == 44 && offsetof(TOpenBoardParams64, dwReserved) == 48);
static_assert(OPEN_BOARD_PARAMS_SHORT_SIZE64 == 16);

static_assert(sizeof(LoadHeaderEx) == 140 && offsetof(LoadHeaderEx, dwH100Enable) == 8);
static_assert(offsetof(LoadHeaderEx, dwH100Lines) == 36);

static_assert(sizeof(TOpenBoardResult) == 288);
static_assert(offsetof(TOpenBoardResult, dwE1FirmwareRevision) == 12 && offsetof(TOpenBoardResult, dwResourceMode) == 20);
static_assert(offsetof(TOpenBoardResult, dwVoiceResourceCount) == 28 && offsetof(TOpenBoardResult, bLineKind) == 32);

static_assert(sizeof(TBoardProperties) == 456);
static_assert(offsetof(TBoardProperties, dwPort2) == 8 && offsetof(TBoardProperties, dwH100Master) == 24);
static_assert(offsetof(TBoardProperties, dwIrq) == 32 && offsetof(TBoardProperties, dwE1ChannelCount) == 44);
static_assert(offsetof(TBoardProperties, dwE1Signalling) == 56 && offsetof(TBoardProperties, dwResourceMode) == 60);
static_assert(offsetof(TBoardProperties, dwVoiceResourceCount) == 68 && offsetof(TBoardProperties, bLineKind) == 72);
static_assert(offsetof(TBoardProperties, dwConfServerCount) == 328 && offsetof(TBoardProperties, dwSummServerCount) == 332);
static_assert(offsetof(TBoardProperties, dwIsdnmLineCount) == 336 && offsetof(TBoardProperties, dwHardwareVersion) == 340);

static_assert(sizeof(TPciBoardInfo) == 20 && offsetof(TPciBoardInfo, dwBus) == 16);
static_assert(sizeof(TTmsLoadInfo) == 56);
static_assert(TMS_MAX_COUNT <= sizeof(TTmsLoadInfo::dwTmsLoad) / sizeof(ULONG));

static_assert(sizeof(TLineStatus) == 372);
static_assert(offsetof(TLineStatus, dwEvent22Value) == 24 && offsetof(TLineStatus, szCallerNumber) == 28);
static_assert(offsetof(TLineStatus, szCallerName) == 60 && offsetof(TLineStatus, szCallingNumber) == 76);
static_assert(offsetof(TLineStatus, szDialDigits) == 108 && offsetof(TLineStatus, szDtmfDigits) == 236);
static_assert(offsetof(TLineStatus, cPulseDigit) == 364 && offsetof(TLineStatus, bEvent36Value) == 366);
static_assert(offsetof(TLineStatus, cDtmfDigit) == 368 && offsetof(TLineStatus, wCallingCategory) == 370);

static_assert(sizeof(TDebugData) == 100 && offsetof(TDebugData, dwLoadTrace) == 16 && offsetof(TDebugData, lpwPack) == 20);
