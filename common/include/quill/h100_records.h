// Request records of the H.100 bus.
#pragma once

#include <cstddef>

#include <ntdef.h>

inline constexpr ULONG H100_STREAM_COUNT = 32;
inline constexpr ULONG H100_TIME_SLOT_COUNT = 128;

#pragma pack(push, 4)

// IOCTL_H100_SET_BOARD_MODE.
struct TH100BoardModeParams {
  ULONG dwBoardHandle;
  ULONG dwMaster;      // non-zero: this board drives the bus clock
  ULONG dwTerminator;  // non-zero: bus terminator on
  ULONG dwReserved[61];
};

// IOCTL_H100_SET_COMMUTATION: a line to or from a bus time slot through an interface line.
struct TH100CommutationParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwConnect;    // non-zero: connect; zero: disconnect
  ULONG dwDirection;  // non-zero: receive from the bus; zero: send to it
  ULONG dwStream;
  ULONG dwTimeSlot;
  ULONG dwOption;     // link record option
  ULONG dwReserved[58];
};

// IOCTL_H100_SET_LINE_PROPERTIES: an H.100 line (kind 7) to or from a bus time slot.
struct TH100LineProperties {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwConnect;
  ULONG dwDirection;  // non-zero: receive
  ULONG dwStream;     // 0..31 when connecting
  ULONG dwTimeSlot;   // 0..127 when connecting
  ULONG dwReserved[59];
};

// IOCTL_H100_SET_INT_PARAMS: the interface parameters of an H.100 line; bit n of the mask
// selects value n.
struct TH100IntParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwMask;  // H100_INT_*, not 0
  ULONG dwEchoCanceller;
  ULONG dwDtmfDetector;
  ULONG dwToneDetector;
  ULONG dwLevelMode;
  ULONG dwReserved[57];
};
inline constexpr ULONG H100_INT_ECHO_CANCELLER = 1;
inline constexpr ULONG H100_INT_DTMF_DETECTOR = 2;
inline constexpr ULONG H100_INT_TONE_DETECTOR = 4;
inline constexpr ULONG H100_INT_LEVEL_MODE = 8;

#pragma pack(pop)

static_assert(sizeof(TH100BoardModeParams) == 256);
static_assert(sizeof(TH100CommutationParams) == 260 && offsetof(TH100CommutationParams, dwOption) == 24);
static_assert(sizeof(TH100LineProperties) == 260 && offsetof(TH100LineProperties, dwTimeSlot) == 20);
static_assert(sizeof(TH100IntParams) == 256 && offsetof(TH100IntParams, dwEchoCanceller) == 12);
static_assert(offsetof(TH100IntParams, dwLevelMode) == 24);
