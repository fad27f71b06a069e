#include "h100_bus.h"

#include "command_queue.h"
#include "e1_config.h"
#include "monitor_log.h"
#include "switch_locks.h"

namespace {

constexpr ULONG kTerminatorOn = 0x89010000;
constexpr ULONG kTerminatorOff = 0x89000000;
constexpr ULONG kClockReset = 0x8F0B0000;
constexpr ULONG kClockSlave = 0x8F0A0000;
constexpr ULONG kClockOwn = 0x8F8B0000;
constexpr ULONG kClockFromE1 = 0x8F000000;
constexpr ULONG kLinkOpcode = 0x8A;
constexpr UCHAR kClockSourceFromTrunk = 2;

// The acquire load keeps later reads of the board's other fields from moving ahead of the test
// that it is open.
BOOLEAN blIsOpen(const TBoard& Board) {
  return __atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE;
}

// A board whose clock mode the driver chooses.
BOOLEAN blTakesPartInElection(const TBoard& Board) {
  // A board with a nonzero dwH100Mode is passed over by the election and by the reset alike.
  return blIsOpen(Board) && Board.bH100Present && Board.dwH100Mode == 0;
}

// The master word of a board with E1 trunks: every trunk that gives the clock adds its
// source byte.
ULONG dwE1ClockWord(const TBoard* lpBoard) {
  ULONG dwSources = 0;
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    const TE1Attic& Attic = lpBoard->E1Attics[a];
    for (ULONG t = 0; t < Attic.dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      if (Attic.Lines[t].abConfig[E1_CONFIG_CLOCK_SOURCE] == kClockSourceFromTrunk) {
        // Bit 7 marks a source, bits 4 to 6 hold the trunk's index and the low four bits the
        // attic's ID: trunk 1 of attic 2 gives 0x92, and the word becomes 0x8F920000.
        dwSources |= 0x80 | (t & 7) << 4 | (Attic.dwID & 15);
      }
    }
  }
  // The sources share one byte, or'ed together. If no trunk gives the clock, the word stays
  // 0x8F000000.
  return kClockFromE1 | (dwSources & 0xFF) << 16;
}

NTSTATUS dwQueueSwitchWord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwWord) {
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, 0, &dwWord, 1);
}

void ResendE1ClockSources(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    TE1Attic& Attic = lpBoard->E1Attics[a];
    for (ULONG t = 0; t < Attic.dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      if (Attic.Lines[t].abConfig[E1_CONFIG_CLOCK_SOURCE] == kClockSourceFromTrunk) {
        dwSendE1ClockSource(lpMainExt, dwSlot, &Attic.Lines[t], kClockSourceFromTrunk);
      }
    }
  }
}

// The board that owns the interrupt wins, else the lowest slot taking part. With slots 1 and 3
// taking part, 3 is elected if it owns the interrupt, otherwise 1. QUILLMX_MAX_BOARDS means there
// is no candidate.
ULONG dwFindElectedMaster(const TMainExt* lpMainExt) {
  for (ULONG s = 0; s < QUILLMX_MAX_BOARDS; ++s) {
    const TBoard& Board = lpMainExt->Boards[s];
    if (Board.bInterruptOwner && blTakesPartInElection(Board)) {
      return s;
    }
  }
  for (ULONG s = 0; s < QUILLMX_MAX_BOARDS; ++s) {
    if (blTakesPartInElection(lpMainExt->Boards[s])) {
      return s;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

}  // namespace

NTSTATUS dwSetH100BoardMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwMode) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  ULONG dwWord;
  switch (dwMode) {
    case H100_MODE_RESET:
      dwWord = kClockReset;
      break;
    case H100_MODE_SLAVE:
      dwWord = kClockSlave;
      break;
    case H100_MODE_MASTER:
      // Without E1 channels there is no trunk to take a clock from, so the master runs on its own
      // clock, with the same word as H100_MODE_OWN_CLOCK.
      dwWord = lpBoard->dwE1ChannelCount != 0 ? dwE1ClockWord(lpBoard) : kClockOwn;
      break;
    case H100_MODE_OWN_CLOCK:
      dwWord = kClockOwn;
      break;
    default:
      return STATUS_INVALID_PARAMETER;
  }
  // For a board without H.100, slave and master succeed with nothing queued and the master flag as
  // it was. Reset and own clock are still sent.
  if (dwMode != H100_MODE_RESET && dwMode != H100_MODE_OWN_CLOCK && !lpBoard->bH100Present) {
    return STATUS_SUCCESS;
  }
  const NTSTATUS dwStatus = dwQueueSwitchWord(lpMainExt, dwSlot, dwWord);
  // The flag follows only a queued command, so after a failure it still shows the earlier mode.
  if (NT_SUCCESS(dwStatus)) {
    lpBoard->bH100Master = dwMode == H100_MODE_MASTER || dwMode == H100_MODE_OWN_CLOCK ? 1 : 0;
  }
  return dwStatus;
}

NTSTATUS dwSelectH100MasterBoard(TMainExt* lpMainExt) {
  const ULONG dwMaster = dwFindElectedMaster(lpMainExt);
  // With no board taking part there is nothing to elect, which counts as success.
  if (dwMaster >= QUILLMX_MAX_BOARDS) {
    return STATUS_SUCCESS;
  }
  for (ULONG s = 0; s < QUILLMX_MAX_BOARDS; ++s) {
    if (!blTakesPartInElection(lpMainExt->Boards[s])) {
      continue;
    }
    const NTSTATUS dwStatus = dwSetH100BoardMode(lpMainExt, s, s == dwMaster ? H100_MODE_MASTER : H100_MODE_SLAVE);
    if (!NT_SUCCESS(dwStatus)) {
      // Boards told so far would otherwise keep their roles from a half-finished election. The
      // caller gets the failure that broke it off, not the outcome of the reset.
      dwResetH100ClockModes(lpMainExt);
      return dwStatus;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwResetH100ClockModes(TMainExt* lpMainExt) {
  for (ULONG s = 0; s < QUILLMX_MAX_BOARDS; ++s) {
    TBoard& Board = lpMainExt->Boards[s];
    if (!blTakesPartInElection(Board)) {
      continue;
    }
    const NTSTATUS dwStatus = dwSetH100BoardMode(lpMainExt, s, H100_MODE_RESET);
    // The first failure ends the reset, and boards in higher slots keep the mode they had.
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    Board.bH100Master = 0;
    ResendE1ClockSources(lpMainExt, s);
  }
  return STATUS_SUCCESS;
}

// The setting is not kept in the board's state, and bH100Present is not consulted.
NTSTATUS dwSetH100Terminator(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn) {
  return dwQueueSwitchWord(lpMainExt, dwSlot, blOn ? kTerminatorOn : kTerminatorOff);
}

ULONG dwAllocH100InterfaceLine(TBoard* lpBoard, ULONG dwLine) {
  // Both directions of a line can share one interface line, so a second link reuses it and the map
  // stays as it is.
  if (const TLine* lpLine = lpGetBoardLine(lpBoard, dwLine)) {
    if (lpLine->dwH100DstLinkLine != QUILLMX_NO_LINE) {
      return lpLine->dwH100DstLinkLine;
    }
    if (lpLine->dwH100SrcLinkLine != QUILLMX_NO_LINE) {
      return lpLine->dwH100SrcLinkLine;
    }
  }
  for (ULONG i = 0; i < lpBoard->dwH100LineCount && i < QUILLMX_MAX_H100_INTERFACES; ++i) {
    if (lpBoard->abH100InterfaceLineMap[i] == 0) {
      lpBoard->abH100InterfaceLineMap[i] = 1;
      return lpBoard->dwMaxLines + i;
    }
  }
  return QUILLMX_NO_LINE;
}

void FreeH100InterfaceLine(TBoard* lpBoard, ULONG dwLine, ULONG dwInterfaceLine) {
  if (const TLine* lpLine = lpGetBoardLine(lpBoard, dwLine)) {
    // Unlink before freeing: while a link in either direction is recorded, the call returns
    // silently and the entry stays in use.
    if (lpLine->dwH100DstLinkLine != QUILLMX_NO_LINE || lpLine->dwH100SrcLinkLine != QUILLMX_NO_LINE) {
      return;
    }
  }
  // The first test keeps the subtractions after it from wrapping for a number below the interface
  // range.
  if (dwInterfaceLine < lpBoard->dwMaxLines || dwInterfaceLine - lpBoard->dwMaxLines >= lpBoard->dwH100LineCount ||
      dwInterfaceLine - lpBoard->dwMaxLines >= QUILLMX_MAX_H100_INTERFACES) {
    LogPrintf("ERROR> 'FreeH100InterfaceLine'. ( dwH100InterfaceLine> ( dwMaxLines+ dwH100LineCount)). "
              "dwH100InterfaceLine=%d, dwMaxLines=%d",
              dwInterfaceLine, lpBoard->dwMaxLines);
    return;
  }
  BYTE& bEntry = lpBoard->abH100InterfaceLineMap[dwInterfaceLine - lpBoard->dwMaxLines];
  // Giving back an entry that is already free is logged and changes nothing.
  if (bEntry == 0) {
    LogPrintf("ERROR> 'FreeH100InterfaceLine'. ( lpbH100InterfaceLineMap[dwH100InterfaceLine]== 0)");
    return;
  }
  bEntry = 0;
}

NTSTATUS dwLinkH100Line(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwInterfaceLine, ULONG dwStream,
                        ULONG dwTimeSlot, ULONG dwKind) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const ULONG dwIndex = (dwInterfaceLine - lpBoard->dwMaxLines) & 0xFFFF;
  // Linking to send on stream 3, time slot 5, through pool index 2 gives 0x8A010000 and
  // 0x03050002. The masks keep each value in its field, so time slot 130 would be sent as 2.
  const ULONG adwWords[2] = {kLinkOpcode << 24 | (dwKind & 0xFF) << 16,
                             ((dwStream & 0xFF) << 8 | (dwTimeSlot & 127)) << 16 | dwIndex};
  const NTSTATUS dwStatus = dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwInterfaceLine, adwWords, 2);
  // Leaving here keeps the line's link fields as they were, in step with what the board has been
  // told.
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TLine* lpLine = lpGetBoardLine(lpBoard, dwLine);
  switch (dwKind) {
    // A receive link also becomes the line's source in dwSrcLinkLine, and its unlink clears both
    // fields; the send kinds touch only dwH100DstLinkLine.
    case H100_LINK_RECEIVE:
      if (lpLine != nullptr) {
        lpLine->dwH100SrcLinkLine = dwInterfaceLine;
        lpLine->dwSrcLinkLine = dwInterfaceLine;
      }
      return STATUS_SUCCESS;
    case H100_LINK_SEND:
      if (lpLine != nullptr) {
        lpLine->dwH100DstLinkLine = dwInterfaceLine;
      }
      return STATUS_SUCCESS;
    case H100_UNLINK_RECEIVE:
      if (lpLine != nullptr) {
        lpLine->dwH100SrcLinkLine = QUILLMX_NO_LINE;
        lpLine->dwSrcLinkLine = QUILLMX_NO_LINE;
      }
      return STATUS_SUCCESS;
    case H100_UNLINK_SEND:
      if (lpLine != nullptr) {
        lpLine->dwH100DstLinkLine = QUILLMX_NO_LINE;
      }
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_PARAMETER;
  }
}
