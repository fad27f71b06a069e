/*
 * Finds the first open slot that uses the port and copies a few of its fields; with no lock held,
 * they may come from slightly different moments.
 */
#include "board_query.h"

extern "C" BOOLEAN QuillMxQueryBoard(ULONG dwPortBase, TQuillMxBoardQuery* lpQuery) {
  const TMainExt* lpMainExt = __atomic_load_n(&g_lpMainExt, __ATOMIC_ACQUIRE);
  if (lpMainExt == nullptr || lpQuery == nullptr) {
    return FALSE;
  }
  RtlZeroMemory(lpQuery, sizeof(*lpQuery));
  // Filled before the search, so it is valid even when no slot matches.
  lpQuery->dwTicks = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) == QUILLMX_INVALID_HANDLE ||
        (Board.dwPortBase[0] != dwPortBase && Board.dwPortBase[1] != dwPortBase)) {
      continue;
    }
    lpQuery->dwOpen = 1;
    lpQuery->dwHandle = i;
    lpQuery->dwState = Board.dwState;
    lpQuery->dwInterruptOwner = __atomic_load_n(&Board.bInterruptOwner, __ATOMIC_RELAXED);
    lpQuery->dwLineCount = Board.dwMaxLines;
    break;
  }
  // TRUE says only that the query was filled; dwOpen stays 0 when no open board has the port.
  return TRUE;
}
