// What the driver tells the machine host's console about one installed board, through the
// driver module's export QuillMxQueryBoard(port base, record).
#pragma once

#include <cstddef>

#include <ntdef.h>

#pragma pack(push, 4)

struct TQuillMxBoardQuery {
  ULONG dwOpen;            // 1 while a slot is open on the board
  ULONG dwHandle;          // its board handle (slot)
  ULONG dwState;           // 2 running, 1 direct I/O only, 3 both
  ULONG dwInterruptOwner;  // 1 when the board owns the connected interrupt
  ULONG dwLineCount;
  ULONG dwTicks;           // the driver's tick count (all boards)
};

#pragma pack(pop)

static_assert(sizeof(TQuillMxBoardQuery) == 24 && offsetof(TQuillMxBoardQuery, dwTicks) == 20);

// The export's name and type: TRUE when the driver is loaded and answered.
inline constexpr char QUILLMX_BOARD_QUERY_NAME[] = "QuillMxQueryBoard";
typedef BOOLEAN (*PQUILLMX_BOARD_QUERY)(ULONG dwPortBase, TQuillMxBoardQuery* lpQuery);
