// The configuration receipts a board's firmware sends when it starts, before its first
// tick, and the marks of its trace and assertion packets. Every receipt is one packet
// (THPIHdr) of class 'C', sub-class 0, whose first payload word, at byte 12, says what it is.
//
// The firmware sends, in this order:
//   1. the resource map: one count announcement {RECEIPT_MAP_COUNT | n}, then n elements
//      {RECEIPT_MAP_ELEMENT | i, TBoardResource} for i = 0 .. n-1 (36-byte packets);
//   2. one DSP configuration receipt per DSP of the map (attic DSPs in map order, the main
//      DSP last): {dwDspConfigWord(kind, count, index), image version, weight entries...},
//      each entry one u32 with the weight code in bits 15-0 and its value in bits 31-16.
// The map comes first because it tells how many DSPs there are, and because setting up
// the resource accounting at the end of the map clears every weight taken before it.
// The DSP count also travels in each DSP receipt's first word.
#pragma once

#include <cstddef>

#include <ntdef.h>

#pragma pack(push, 2)

// One element of the resource map.
struct TBoardResource {
  ULONG dwResourceID;     // the resource's address in packets (bits 27-0)
  USHORT wType;           // BOARD_RESOURCE_*
  USHORT wReserved;
  USHORT wID;             // hardware: its version; attic: its identity; line: its place in the attic
  USHORT wPosition;       // the attic the resource sits on
  USHORT wHardwareMask;   // lines: what the line's hardware does itself (bit 1 echo, 2 DTMF, 3 tones)
  USHORT wUnread[3];
};

#pragma pack(pop)

static_assert(sizeof(TBoardResource) == 20);
static_assert(offsetof(TBoardResource, wType) == 4 && offsetof(TBoardResource, wID) == 8);
static_assert(offsetof(TBoardResource, wPosition) == 10 && offsetof(TBoardResource, wHardwareMask) == 12);

// Element types (wType). Any 0x1xxx type is the hardware element.
inline constexpr USHORT BOARD_RESOURCE_HARDWARE = 0x1001;
inline constexpr USHORT BOARD_RESOURCE_HARDWARE_MASK = 0xF000;
inline constexpr USHORT BOARD_RESOURCE_HARDWARE_CLASS = 0x1000;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_FXS = 0x3101;  // attic types are the TAtticType values
inline constexpr USHORT BOARD_RESOURCE_ATTIC_FXO = 0x3102;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_FXOM = 0x3103;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_E1 = 0x3104;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_ISDNM = 0x3107;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_T6713 = 0x3108;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_T6412 = 0x3109;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_T6412SURF = 0x310C;
inline constexpr USHORT BOARD_RESOURCE_ATTIC_AUDIOCODES = 0x310D;
inline constexpr USHORT BOARD_RESOURCE_E1_TRUNK = 0x4204;
inline constexpr USHORT BOARD_RESOURCE_ISDNM_LINE_ID = 0x4207;
inline constexpr USHORT BOARD_RESOURCE_FXS_LINE = 0x5301;
inline constexpr USHORT BOARD_RESOURCE_FXO_LINE = 0x5302;
inline constexpr USHORT BOARD_RESOURCE_FXOM_LINE = 0x5303;
inline constexpr USHORT BOARD_RESOURCE_E1_TIME_SLOT = 0x5304;
inline constexpr USHORT BOARD_RESOURCE_ISDNM_LINE = 0x5317;
inline constexpr USHORT BOARD_RESOURCE_H100_INTERFACE = 0x531E;
inline constexpr USHORT BOARD_RESOURCE_VOICE = 0x5706;
inline constexpr USHORT BOARD_RESOURCE_SWITCH = 0x5818;

// First payload word of a receipt.
inline constexpr ULONG RECEIPT_DSP_CONFIG_MASK = 0x000F0000;  // bits 19-16
inline constexpr ULONG RECEIPT_DSP_CONFIG = 0x000E0000;
inline constexpr ULONG RECEIPT_MAP_MASK = 0x00FF0000;  // bits 23-16
inline constexpr ULONG RECEIPT_MAP_ELEMENT = 0x000D0000;
inline constexpr ULONG RECEIPT_MAP_COUNT = 0x010D0000;  // a map word at or above 0x1000000 announces the count
inline constexpr ULONG RECEIPT_MAP_COUNT_LIMIT = 0x01000000;
inline constexpr ULONG RECEIPT_MAP_INDEX_MASK = 0x0000FFFF;
inline constexpr ULONG RECEIPT_ELEMENT_OFFSET = 16;  // the TBoardResource of an element receipt
inline constexpr ULONG RECEIPT_ELEMENT_SIZE = RECEIPT_ELEMENT_OFFSET + sizeof(TBoardResource);
inline constexpr ULONG RECEIPT_MAP_COUNT_SIZE = 16;
inline constexpr ULONG RECEIPT_DSP_ENTRIES_OFFSET = 20;  // behind the first word and the image version

// A DSP configuration receipt's first word: the DSP's TMS kind (bits 15-12), the board's
// DSP count (bits 11-8) and this DSP's index (bits 7-0; the main DSP is count - 1).
constexpr ULONG dwDspConfigWord(ULONG dwTmsKind, ULONG dwDspCount, ULONG dwDspIndex) {
  return RECEIPT_DSP_CONFIG | (dwTmsKind & 0xF) << 12 | (dwDspCount & 0xF) << 8 | (dwDspIndex & 0xFF);
}
constexpr ULONG dwDspConfigKind(ULONG dwWord) { return (dwWord >> 12) & 0xF; }
constexpr ULONG dwDspConfigCount(ULONG dwWord) { return (dwWord >> 8) & 0xF; }
constexpr ULONG dwDspConfigIndex(ULONG dwWord) { return dwWord & 0xFF; }

// Image version a.b.c.d packed 4, 4, 8 and 16 bits.
constexpr ULONG dwPackImageVersion(ULONG a, ULONG b, ULONG c, ULONG d) {
  return (a & 0xF) << 28 | (b & 0xF) << 24 | (c & 0xFF) << 16 | (d & 0xFFFF);
}

// A DSP trace packet: 0x10 in bits 23-16 of its address word (so its second address word,
// with 0xB in bits 27-24, has 0xB1 in bits 27-20); the DSP's index in bits 7-0. No other
// resource of a board has 0x10 or 0xB1 in bits 23-16. The payload is the trace text.
inline constexpr ULONG HPI_TRACE_MASK = 0x00FF0000;
inline constexpr ULONG HPI_TRACE_MARK = 0x00100000;
constexpr bool blIsTracePacket(ULONG dwAddressWord) { return (dwAddressWord & HPI_TRACE_MASK) == HPI_TRACE_MARK; }

// A firmware assertion: class 'C' with sub-class 0x60, so the packet's first word has
// 0x6043 in bits 31-16. The payload is the assertion text.
inline constexpr UCHAR HPI_SUBCLASS_ASSERTION = 0x60;
inline constexpr ULONG HPI_ASSERTION_MARK = 0x6043;
constexpr bool blIsAssertionWord(ULONG dwFirstWord) { return dwFirstWord >> 16 == HPI_ASSERTION_MARK; }

// The limits every packet from a board keeps: at most 1024 bytes, at most 2047 in one block.
inline constexpr ULONG HPI_MAX_BOARD_PACKET = 1024;
inline constexpr ULONG HPI_MAX_BOARD_PACKETS = 2047;
