// Records of the ISDNM device and of IOCTL_ISDNM_COMMAND.
#pragma once

#include <cstddef>

#include <ntdef.h>

#include "log_records.h"

#pragma pack(push, 4)

// Head of every ISDNM device record, in both directions. READ records carry the board's
// whole class-'H' packet (THPIHdr and payload) behind it, WRITE records the command bytes;
// records follow each other without gaps, their lengths multiples of 4.
struct TIsdnmMessageHeader {
  ULONG dwLenInBytes;   // READ: 16 + the packet's Size; WRITE: the whole record, at least 20
  ULONG dwMedia;        // LOG_MESSAGE_MEDIA
  ULONG dwBoardHandle;  // READ: the sending board; WRITE: the board to send to
  ULONG dwLineNumber;   // READ: byte 14 of the packet; WRITE: ISDNM line index of the board
};

// IOCTL_ISDNM_COMMAND: one command to an ISDNM line, command byte 1 the sub-code and byte 2
// the line.
struct TIsdnmCommand {
  ULONG dwBoardHandle;
  ULONG dwSize;  // command bytes, at most ISDNM_COMMAND_MAX
  union {
    BYTE bCommand[256];
    ULONG dwCommand[64];
  };
};

#pragma pack(pop)

inline constexpr ULONG ISDNM_HEADER_SIZE = sizeof(TIsdnmMessageHeader);
inline constexpr ULONG ISDNM_WRITE_RECORD_MIN = ISDNM_HEADER_SIZE + 4;
inline constexpr ULONG ISDNM_COMMAND_MAX = 256;

// Sub-code that sets the line's play-emulation block size (u32 value 2..4096 in command
// bytes 4-7).
inline constexpr BYTE EMUL_SIZE_10MS = 24;
inline constexpr ULONG ISDNM_EMUL_SIZE_MIN = 2;
inline constexpr ULONG ISDNM_EMUL_SIZE_MAX = 4096;

static_assert(sizeof(TIsdnmMessageHeader) == 16 && offsetof(TIsdnmMessageHeader, dwLineNumber) == 12);
static_assert(sizeof(TIsdnmCommand) == 264 && offsetof(TIsdnmCommand, bCommand) == 8);
