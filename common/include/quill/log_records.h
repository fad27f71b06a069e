// TLogMessageHeader: the record of the driver's monitor log and of its tracer device,
// also read from a board driver's log device by the monitoring library. The header is
// followed by its payload; dwLenInBytes covers both.
#pragma once

#include <cstddef>

#include <ntdef.h>

#define LOG_MESSAGE_MEDIA 0xEBCD00AFu

#pragma pack(push, 4)

struct TLogMessageHeader {
  ULONG dwLenInBytes;  // 44 + payload bytes
  ULONG dwMedia;       // LOG_MESSAGE_MEDIA
  ULONG dwMajor;       // LOG_MAJOR_*
  ULONG dwReserved12;
  ULONG64 qwTime;      // system time (100 ns units since 1601) when the record was built
  ULONG dwBoard;       // board handle (0 for text)
  ULONG dwExtra;
  ULONG dwLine;        // line (0 where none)
  ULONG dwReserved36;
  ULONG dwMinor;       // kind within the major type
};

#pragma pack(pop)

static_assert(sizeof(TLogMessageHeader) == 44);
static_assert(offsetof(TLogMessageHeader, dwMajor) == 8 && offsetof(TLogMessageHeader, qwTime) == 16);
static_assert(offsetof(TLogMessageHeader, dwBoard) == 24 && offsetof(TLogMessageHeader, dwExtra) == 28);
static_assert(offsetof(TLogMessageHeader, dwLine) == 32 && offsetof(TLogMessageHeader, dwMinor) == 40);

inline constexpr ULONG LOG_HEADER_SIZE = sizeof(TLogMessageHeader);
// A text payload: the NUL-terminated text raised to a multiple of 4, at most this many bytes
// (a text that fills them has no NUL).
inline constexpr ULONG LOG_TEXT_MAX = 1024;

// Major types.
inline constexpr ULONG LOG_MAJOR_DSP_TRACE = 0;  // tracer device: a DSP trace packet
inline constexpr ULONG LOG_MAJOR_COMMAND = 2;    // a command to a board
inline constexpr ULONG LOG_MAJOR_MESSAGE = 3;    // a message from a board
inline constexpr ULONG LOG_MAJOR_TEXT = 4;       // driver text

// Minor types of commands (major 2).
inline constexpr ULONG LOG_MINOR_E1_COMMAND = 3;
inline constexpr ULONG LOG_MINOR_INTERFACE_COMMAND = 4;  // also ISDN stream control records
inline constexpr ULONG LOG_MINOR_VOICE_COMMAND = 5;
inline constexpr ULONG LOG_MINOR_UNKNOWN_COMMAND = 6;    // opcode outside the queue's table
inline constexpr ULONG LOG_MINOR_SWITCH_COMMAND = 7;
inline constexpr ULONG LOG_MINOR_ISDNM_COMMAND = 8;

// Minor types of messages (major 3).
inline constexpr ULONG LOG_MINOR_CONFIG_RECEIPT = 1;  // configuration receipts, ISDN stream board records
inline constexpr ULONG LOG_MINOR_E1_MESSAGE = 3;
inline constexpr ULONG LOG_MINOR_LINE_RECEIPT = 4;
inline constexpr ULONG LOG_MINOR_VOICE_RECEIPT = 5;
inline constexpr ULONG LOG_MINOR_UNHANDLED = 6;       // board assertion, packet of a class without handler
inline constexpr ULONG LOG_MINOR_E1_TRACE = 9;
