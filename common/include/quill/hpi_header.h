// THPIHdr: the header that frames every packet exchanged with a board's DSP, in both
// directions. Consecutive packets start at multiples of 4 bytes: a reader advances by Size
// raised to a multiple of 4.
#pragma once

#include <cstddef>

#include <ntdef.h>

#pragma pack(push, 4)

struct THPIHdr {
  USHORT Size;     // packet bytes including this header (host-to-DSP: fill bytes included)
  UCHAR bClass;    // HPI_CLASS_*
  UCHAR bSubClass; // HPI_SUBCLASS_*
  ULONG dwAddress;   // target resource address in bits 27-0, board handle in bits 31-28
  ULONG dwAddress2;  // the same word with bits 27-24 forced to 0xB
};

#pragma pack(pop)

static_assert(sizeof(THPIHdr) == 12);
static_assert(offsetof(THPIHdr, bClass) == 2 && offsetof(THPIHdr, dwAddress) == 4 && offsetof(THPIHdr, dwAddress2) == 8);

// Packet classes.
inline constexpr UCHAR HPI_CLASS_LINE = 0;             // line commands and receipts
inline constexpr UCHAR HPI_CLASS_E1 = 10;              // E1 call control
inline constexpr UCHAR HPI_CLASS_BOARD_STATE = 0x43;   // 'C'
inline constexpr UCHAR HPI_CLASS_OSCILLOSCOPE = 0x47;  // 'G'
inline constexpr UCHAR HPI_CLASS_ISDNM = 0x48;         // 'H'
inline constexpr UCHAR HPI_CLASS_ISDN_STREAM = 0x49;   // 'I'

// Sub-classes.
inline constexpr UCHAR HPI_SUBCLASS_NONE = 0;
inline constexpr UCHAR HPI_SUBCLASS_OSCILLOSCOPE_DIRECT = 2;  // class 'G' with a direct address
inline constexpr UCHAR HPI_SUBCLASS_BOARD_HALTED = 6;         // class 'C'

inline constexpr ULONG HPI_HEADER_SIZE = sizeof(THPIHdr);

// Address words of a packet for the board with this handle.
constexpr ULONG dwHpiAddress(ULONG dwResourceAddress, ULONG dwBoardHandle) {
  return (dwResourceAddress & 0x0FFFFFFFu) | (dwBoardHandle << 28);
}
constexpr ULONG dwHpiAddress2(ULONG dwAddressWord) {
  return (dwAddressWord & 0xF0FFFFFFu) | 0x0B000000u;
}

// Bytes from one packet's start to the next.
constexpr ULONG dwHpiPacketStride(USHORT wSize) {
  return (static_cast<ULONG>(wSize) + 3u) & ~3u;
}
