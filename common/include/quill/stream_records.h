// TIsdnStreamRecord: the records of an ISDN stream device, a sequence of little-endian u16
// words whose first word is the tag. Records are never split and follow each other without
// gaps.
#pragma once

#include <cstddef>

#include <ntdef.h>

inline constexpr USHORT ISDN_STREAM_TEXT = 0xBC00;      // {tag, n, n words of NUL-terminated text}
inline constexpr USHORT ISDN_STREAM_DATA = 0xDC00;      // {tag, board, line, n, n words: subtype, data}
inline constexpr USHORT ISDN_STREAM_BOARD = 0xEC00;     // {tag, board, line count or 0xFFFF, 0}
inline constexpr USHORT ISDN_STREAM_CONTROL = 0xCC00;   // {tag, board, line, n, n control words}
inline constexpr USHORT ISDN_STREAM_LINE_CMD = 0xCC01;  // {tag, board, line, n, n command words}

// w2 of an ISDN_STREAM_BOARD record for a board that closed.
inline constexpr USHORT ISDN_STREAM_BOARD_CLOSED = 0xFFFF;

#pragma pack(push, 2)

struct TIsdnStreamTextHeader {
  USHORT wTag;
  USHORT wWordCount;
};

// Head of the data, control and line-command records.
struct TIsdnStreamLineHeader {
  USHORT wTag;
  USHORT wBoardHandle;
  USHORT wLine;
  USHORT wWordCount;
};

struct TIsdnStreamBoardRecord {
  USHORT wTag;
  USHORT wBoardHandle;
  USHORT wLineCount;  // ISDN_STREAM_BOARD_CLOSED when the board closed
  USHORT wReserved;
};

union TIsdnStreamRecord {
  USHORT wTag;
  TIsdnStreamTextHeader Text;
  TIsdnStreamLineHeader Line;
  TIsdnStreamBoardRecord Board;
};

#pragma pack(pop)

static_assert(sizeof(TIsdnStreamTextHeader) == 4 && sizeof(TIsdnStreamLineHeader) == 8);
static_assert(sizeof(TIsdnStreamBoardRecord) == 8 && sizeof(TIsdnStreamRecord) == 8);
static_assert(offsetof(TIsdnStreamLineHeader, wWordCount) == 6);

// Bytes a record takes, from its first four words (w1 and w3 as they stand), or 0 for a
// tag outside the table.
constexpr ULONG dwGetIsdnStreamRecordLength(USHORT wTag, USHORT w1, USHORT w3) {
  switch (wTag) {
    case ISDN_STREAM_TEXT:
      return 4u + 2u * w1;
    case ISDN_STREAM_DATA:
    case ISDN_STREAM_CONTROL:
    case ISDN_STREAM_LINE_CMD:
      return 8u + 2u * w3;
    case ISDN_STREAM_BOARD:
      return 8u;
    default:
      return 0u;
  }
}
