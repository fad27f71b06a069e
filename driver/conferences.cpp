#include "conferences.h"

#include "board_checks.h"
#include "command_queue.h"
#include "h100_bus.h"
#include "icos_resource.h"
#include "monitor_log.h"
#include "switch_locks.h"
#include "tsp_resources.h"
#include "voice_engine.h"

namespace {

constexpr ULONG kAddCommand = 0x85000002;
constexpr ULONG kRemoveCommand = 0x86000001;
constexpr ULONG kCloseCommand = 0x87000000;
// H.100 interface lines join board conferences too and are numbered after the ordinary ones, so
// the bound covers both.
constexpr ULONG kMapLines = QUILLMX_MAX_LINES + QUILLMX_MAX_H100_INTERFACES;

ULONG dwMemberWord(ULONG dwSlot, ULONG dwLine) { return dwSlot << 16 | (dwLine & 0xFFFF); }

// Callers pass board entries that may be empty, so the range test has to reject QUILLMX_NO_LINE
// before Boards is indexed. Acquire order keeps later reads of the board from being older than its
// handle.
BOOLEAN blIsOpenSlot(const TMainExt* lpMainExt, ULONG dwSlot) {
  return dwSlot < QUILLMX_MAX_BOARDS &&
         __atomic_load_n(&lpMainExt->Boards[dwSlot].dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE;
}

void ClearRecord(TGlobalConference* lpRecord) {
  lpRecord->dwUsed = 0;
  lpRecord->dwMemberCount = 0;
  lpRecord->dwBoardCount = 0;
  for (ULONG& dwBoard : lpRecord->dwBoards) dwBoard = QUILLMX_NO_LINE;
  for (ULONG& dwMember : lpRecord->dwMembers) dwMember = QUILLMX_NO_LINE;
  for (TGlobalConfPair& Pair : lpRecord->Pairs) Pair = {QUILLMX_NO_LINE, QUILLMX_NO_LINE, QUILLMX_NO_LINE, QUILLMX_NO_LINE};
}

// Goes by the member words, not by dwBoards, because the two differ for a moment: a board's last
// member is gone before its board entry is.
BOOLEAN blBoardHasMember(const TGlobalConference* lpRecord, ULONG dwSlot) {
  for (ULONG dwMember : lpRecord->dwMembers) {
    if (dwMember != QUILLMX_NO_LINE && dwMember >> 16 == dwSlot) {
      return TRUE;
    }
  }
  return FALSE;
}

// Also finds a free place when asked for QUILLMX_NO_LINE. The result points into the array, so the
// caller can write the entry directly.
ULONG* lpFindEntry(ULONG* lpdwEntries, ULONG dwCount, ULONG dwValue) {
  for (ULONG i = 0; i < dwCount; ++i) {
    if (lpdwEntries[i] == dwValue) {
      return &lpdwEntries[i];
    }
  }
  return nullptr;
}

// An index out of range simply means no member, and dwRemoveLineFromConference relies on this as
// its only range check.
BOOLEAN blIsMember(const TBoard* lpBoard, ULONG dwLine, ULONG dwConference) {
  return dwConference < TSP_CONFERENCES && dwLine < kMapLines && lpBoard->abConfMap[dwConference][dwLine] != CONF_MAP_FREE;
}

// The count is signed. Cast directly, -1 would become a huge limit; as 0 it makes
// dwAddToGlobalConference refuse every conference.
ULONG dwMaxConfAmount(const TBoard* lpBoard) {
  const LONG lServers = lpBoard->Tsp.lConfServerCount[dwGetMainTmsIndex(&lpBoard->Tsp)];
  return lServers > 0 ? static_cast<ULONG>(lServers) : 0;
}

NTSTATUS dwQueueSwitchWords(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwWords, ULONG dwCount) {
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, lpdwWords, dwCount);
}

// Results are ignored because this is cleanup, and it also runs when just some of the links were
// made.
void UnlinkPairSide(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwSendIndex, ULONG dwPeerSlot,
                    ULONG dwPeerIndex) {
  dwLinkH100Line(lpMainExt, dwSlot, QUILLMX_NO_LINE, dwLine, dwSlot, dwSendIndex, H100_UNLINK_SEND);
  dwLinkH100Line(lpMainExt, dwSlot, QUILLMX_NO_LINE, dwLine, dwPeerSlot, dwPeerIndex, H100_UNLINK_RECEIVE);
}

NTSTATUS dwLinkPairSide(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwSendIndex, ULONG dwPeerSlot,
                        ULONG dwPeerIndex) {
  // When the receive link fails the send link stays; dwCombinePair's failure path takes both down.
  const NTSTATUS dwStatus =
      dwLinkH100Line(lpMainExt, dwSlot, QUILLMX_NO_LINE, dwLine, dwSlot, dwSendIndex, H100_LINK_SEND);
  return NT_SUCCESS(dwStatus)
             ? dwLinkH100Line(lpMainExt, dwSlot, QUILLMX_NO_LINE, dwLine, dwPeerSlot, dwPeerIndex, H100_LINK_RECEIVE)
             : dwStatus;
}

// Joins the board conferences of boards A and B: each board's interface line sends its
// board's mix on (its handle, its bus index) and receives the other's.
NTSTATUS dwCombinePair(TMainExt* lpMainExt, TGlobalConference* lpRecord, ULONG dwConference, ULONG dwSlotA,
                       ULONG dwSlotB) {
  TBoard* lpA = &lpMainExt->Boards[dwSlotA];
  TBoard* lpB = &lpMainExt->Boards[dwSlotB];
  const ULONG dwLineA = dwAllocH100InterfaceLine(lpA, QUILLMX_NO_LINE);
  if (dwLineA == QUILLMX_NO_LINE) {
    return STATUS_NO_MORE_ENTRIES;
  }
  const ULONG dwLineB = dwAllocH100InterfaceLine(lpB, QUILLMX_NO_LINE);
  if (dwLineB == QUILLMX_NO_LINE) {
    FreeH100InterfaceLine(lpA, QUILLMX_NO_LINE, dwLineA);
    return STATUS_NO_MORE_ENTRIES;
  }
  const ULONG dwIndexA = dwLineA - lpA->dwMaxLines, dwIndexB = dwLineB - lpB->dwMaxLines;
  NTSTATUS dwStatus = dwLinkPairSide(lpMainExt, dwSlotA, dwLineA, dwIndexA, dwSlotB, dwIndexB);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwLinkPairSide(lpMainExt, dwSlotB, dwLineB, dwIndexB, dwSlotA, dwIndexA);
  }
  BOOLEAN blInA = FALSE, blInB = FALSE;
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwAddLineToConference(lpMainExt, dwSlotA, dwLineA, dwConference);
    blInA = NT_SUCCESS(dwStatus);
  }
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwAddLineToConference(lpMainExt, dwSlotB, dwLineB, dwConference);
    blInB = NT_SUCCESS(dwStatus);
  }
  TGlobalConfPair* lpFree = nullptr;
  for (TGlobalConfPair& Pair : lpRecord->Pairs) {
    if (Pair.dwBoardB == QUILLMX_NO_LINE) {
      lpFree = &Pair;
      break;
    }
  }
  if (NT_SUCCESS(dwStatus) && lpFree != nullptr) {
    *lpFree = {dwSlotB, dwLineB, dwSlotA, dwLineA};
    return STATUS_SUCCESS;
  }
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = STATUS_NO_MORE_ENTRIES;
  }
  if (blInA) dwRemoveLineFromConference(lpMainExt, dwSlotA, dwLineA, dwConference);
  if (blInB) dwRemoveLineFromConference(lpMainExt, dwSlotB, dwLineB, dwConference);
  UnlinkPairSide(lpMainExt, dwSlotA, dwLineA, dwIndexA, dwSlotB, dwIndexB);
  UnlinkPairSide(lpMainExt, dwSlotB, dwLineB, dwIndexB, dwSlotA, dwIndexA);
  FreeH100InterfaceLine(lpA, QUILLMX_NO_LINE, dwLineA);
  FreeH100InterfaceLine(lpB, QUILLMX_NO_LINE, dwLineB);
  return dwStatus;
}

BOOLEAN blHasPair(const TGlobalConference* lpRecord, ULONG dwSlotA, ULONG dwSlotB) {
  for (const TGlobalConfPair& Pair : lpRecord->Pairs) {
    // Both orders count as the same pair, since entries of dwBoards are freed and reused and two
    // boards may later stand the other way round.
    if ((Pair.dwBoardA == dwSlotA && Pair.dwBoardB == dwSlotB) || (Pair.dwBoardA == dwSlotB && Pair.dwBoardB == dwSlotA)) {
      return TRUE;
    }
  }
  return FALSE;
}

NTSTATUS dwCombineConfByH100(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwConference) {
  TGlobalConference* lpRecord = &lpMainExt->GlobalConferences[dwConference];
  // Nothing to join is a success: without H.100 on this board its members still talk among
  // themselves.
  if (!lpMainExt->Boards[dwSlot].bH100Present || lpRecord->dwMemberCount < 2 || lpRecord->dwBoardCount < 2) {
    return STATUS_SUCCESS;
  }
  for (ULONG i = 0; i < GLOBAL_CONF_BOARDS; ++i) {
    // Starting at i + 1 visits each pair of boards once. Boards 0, 1 and 2 need the pairs 0-1, 0-2
    // and 1-2, so each board spends two interface lines.
    for (ULONG j = i + 1; j < GLOBAL_CONF_BOARDS; ++j) {
      const ULONG dwA = lpRecord->dwBoards[i], dwB = lpRecord->dwBoards[j];
      // Pairs that already exist are skipped, so the method can run after every added member and
      // builds just what is missing.
      if (!blIsOpenSlot(lpMainExt, dwA) || !blIsOpenSlot(lpMainExt, dwB) || !lpMainExt->Boards[dwA].bH100Present ||
          !lpMainExt->Boards[dwB].bH100Present || blHasPair(lpRecord, dwA, dwB)) {
        continue;
      }
      const NTSTATUS dwStatus = dwCombinePair(lpMainExt, lpRecord, dwConference, dwA, dwB);
      // Pairs made earlier in the loop remain; the caller then removes the new member, which
      // undoes them if its board has no other.
      if (!NT_SUCCESS(dwStatus)) {
        return dwStatus;
      }
    }
  }
  return STATUS_SUCCESS;
}

// One board's side of a pair: its interface line leaves the board conference, its links
// go and it returns to the pool.
void UncombineSide(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwPeerSlot, ULONG dwPeerLine,
                   ULONG dwConference) {
  // A closed board gets no commands; its side of the pair is left as it is.
  if (!blIsOpenSlot(lpMainExt, dwSlot)) {
    return;
  }
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // The line count of a closed peer is not read; the unlink call gets index 0 in that case.
  const ULONG dwPeerIndex = blIsOpenSlot(lpMainExt, dwPeerSlot) ? dwPeerLine - lpMainExt->Boards[dwPeerSlot].dwMaxLines : 0;
  dwRemoveLineFromConference(lpMainExt, dwSlot, dwLine, dwConference);
  UnlinkPairSide(lpMainExt, dwSlot, dwLine, dwLine - lpBoard->dwMaxLines, dwPeerSlot, dwPeerIndex);
  FreeH100InterfaceLine(lpBoard, QUILLMX_NO_LINE, dwLine);
}

// Both sides need the line numbers of both boards, so the pair must stay intact until the second
// call returns. Clearing it is left to the caller.
void UncombinePair(TMainExt* lpMainExt, const TGlobalConfPair& Pair, ULONG dwConference) {
  UncombineSide(lpMainExt, Pair.dwBoardA, Pair.dwLineA, Pair.dwBoardB, Pair.dwLineB, dwConference);
  UncombineSide(lpMainExt, Pair.dwBoardB, Pair.dwLineB, Pair.dwBoardA, Pair.dwLineA, dwConference);
}

void UncombineBoard(TMainExt* lpMainExt, TGlobalConference* lpRecord, ULONG dwSlot, ULONG dwConference) {
  for (TGlobalConfPair& Pair : lpRecord->Pairs) {
    if (Pair.dwBoardA != dwSlot && Pair.dwBoardB != dwSlot) {
      continue;
    }
    UncombinePair(lpMainExt, Pair, dwConference);
    Pair = {QUILLMX_NO_LINE, QUILLMX_NO_LINE, QUILLMX_NO_LINE, QUILLMX_NO_LINE};
  }
}

// The board closes: its pairs go, and the partners' interface lines leave their
// conferences and return to their pools (the closing board itself is told nothing).
void DropPairsOfClosingBoard(TMainExt* lpMainExt, TGlobalConference* lpRecord, ULONG dwSlot, ULONG dwConference) {
  for (TGlobalConfPair& Pair : lpRecord->Pairs) {
    if (Pair.dwBoardA != dwSlot && Pair.dwBoardB != dwSlot) {
      continue;
    }
    const BOOLEAN blOtherIsB = Pair.dwBoardA == dwSlot;
    const ULONG dwOther = blOtherIsB ? Pair.dwBoardB : Pair.dwBoardA;
    if (dwOther != dwSlot && blIsOpenSlot(lpMainExt, dwOther)) {
      UncombineSide(lpMainExt, dwOther, blOtherIsB ? Pair.dwLineB : Pair.dwLineA, dwSlot,
                    blOtherIsB ? Pair.dwLineA : Pair.dwLineB, dwConference);
    }
    Pair = {QUILLMX_NO_LINE, QUILLMX_NO_LINE, QUILLMX_NO_LINE, QUILLMX_NO_LINE};
  }
}

// The board leaves the record when it has no member left; TRUE when it left.
BOOLEAN blRemoveBoardFromConfRecord(TGlobalConference* lpRecord, ULONG dwSlot) {
  if (blBoardHasMember(lpRecord, dwSlot)) {
    return FALSE;
  }
  // A board that is not listed changes nothing, which keeps dwBoardCount in step with dwBoards
  // when this is called again.
  ULONG* lpdwEntry = lpFindEntry(lpRecord->dwBoards, GLOBAL_CONF_BOARDS, dwSlot);
  if (lpdwEntry == nullptr) {
    return FALSE;
  }
  *lpdwEntry = QUILLMX_NO_LINE;
  --lpRecord->dwBoardCount;
  // The last board's exit clears the whole record, dwUsed included. dwRemoveFromGlobalConference
  // takes that as its signal to send the close command.
  if (lpRecord->dwBoardCount == 0) {
    ClearRecord(lpRecord);
  }
  return TRUE;
}

}  // namespace

void InitGlobalConferences(TMainExt* lpMainExt) {
  for (TGlobalConference& Record : lpMainExt->GlobalConferences) ClearRecord(&Record);
}

void InitBoardConferences(TBoard* lpBoard) {
  // Members of conference 0 are stored as byte 0, so zeroed memory would not do as an empty map.
  RtlFillMemory(lpBoard->abConfMap, sizeof(lpBoard->abConfMap), CONF_MAP_FREE);
}

NTSTATUS dwAddLineToConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (dwConference >= TSP_CONFERENCES || dwLine >= kMapLines) {
    return STATUS_INVALID_PARAMETER;
  }
  if (blIsMember(lpBoard, dwLine, dwConference)) {
    return STATUS_DEVICE_BUSY;
  }
  TLine* lpLine = lpGetBoardLine(lpBoard, dwLine);
  // A line is either in a conference or linked to another line, not both. Interface lines without
  // a record have just the map check above.
  if (lpLine != nullptr && (lpLine->dwConference != QUILLMX_NO_LINE || lpLine->dwSrcLinkLine != QUILLMX_NO_LINE ||
                            lpLine->dwDstLinkLine != QUILLMX_NO_LINE)) {
    return STATUS_DEVICE_BUSY;
  }
  // Conference resources are reserved before the command is queued, and given back below if the
  // queue refuses it.
  NTSTATUS dwStatus = dwTspAddToConf(lpMainExt, dwSlot, dwConference, dwLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Covers the command, the map and the line's own field, so that others who take the guard see
  // them change together.
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  if (lpLine != nullptr) {
    ReleaseLineVoice(lpMainExt, dwSlot, dwLine);
  }
  const ULONG adwWords[3] = {kAddCommand, dwConference, dwLine};
  dwStatus = dwQueueSwitchWords(lpMainExt, dwSlot, dwLine, adwWords, 3);
  if (!NT_SUCCESS(dwStatus)) {
    TspExcludeFromConf(lpMainExt, dwSlot, dwConference, dwLine);
    return dwStatus;
  }
  // Set after the command was accepted, so a refused one leaves the line outside the conference in
  // the map as well.
  lpBoard->abConfMap[dwConference][dwLine] = static_cast<BYTE>(dwConference);
  if (lpLine != nullptr) {
    lpLine->dwConference = dwConference;
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwRemoveLineFromConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (!blIsMember(lpBoard, dwLine, dwConference)) {
    return STATUS_INVALID_PARAMETER;
  }
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  const ULONG adwWords[2] = {kRemoveCommand, dwLine};
  const NTSTATUS dwStatus = dwQueueSwitchWords(lpMainExt, dwSlot, dwLine, adwWords, 2);
  // Nothing has been released yet, so after a refused command the line is still a full member and
  // the removal can be repeated.
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TspExcludeFromConf(lpMainExt, dwSlot, dwConference, dwLine);
  lpBoard->abConfMap[dwConference][dwLine] = CONF_MAP_FREE;
  if (TLine* lpLine = lpGetBoardLine(lpBoard, dwLine)) {
    lpLine->dwConference = QUILLMX_NO_LINE;
    if (blHasIcosResource(lpLine)) {
      // Switched off and on again so that the resource is set up anew for a line that has left its
      // conference. The results do not affect the answer, as the removal itself is complete.
      dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, FALSE);
      dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, TRUE);
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwAddToGlobalConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // Two limits apply: the first bounds the arrays, the second is what this board's conference
  // servers can carry.
  if (dwConference >= TSP_CONFERENCES || dwConference >= dwMaxConfAmount(lpBoard)) {
    LogPrintf("ERROR>'dwAddToGlobalConference'. dwConfID>= lpBoard->dwMaxConfAmount");
    return STATUS_INVALID_PARAMETER;
  }
  NTSTATUS dwStatus = dwCheckLineConnectable(lpBoard, dwLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  StopLinePlay(lpMainExt, dwSlot, dwLine);
  TGlobalConference* lpRecord = &lpMainExt->GlobalConferences[dwConference];
  if (!lpRecord->dwUsed) {
    ClearRecord(lpRecord);
    lpRecord->dwUsed = 1;
  }
  ULONG* lpdwFreeMember = lpFindEntry(lpRecord->dwMembers, GLOBAL_CONF_MEMBERS, QUILLMX_NO_LINE);
  ULONG* lpdwBoard = lpFindEntry(lpRecord->dwBoards, GLOBAL_CONF_BOARDS, dwSlot);
  if (lpdwBoard == nullptr) {
    lpdwBoard = lpFindEntry(lpRecord->dwBoards, GLOBAL_CONF_BOARDS, QUILLMX_NO_LINE);
  }
  // Free places for the member and the board are found before any conference command is queued, so
  // a full record needs nothing undone.
  if (lpdwFreeMember == nullptr || lpdwBoard == nullptr) {
    return STATUS_NO_MORE_ENTRIES;
  }
  // Has to be worked out before the member word is stored below; afterwards the board would always
  // seem to be known.
  const BOOLEAN blNewBoard = !blBoardHasMember(lpRecord, dwSlot);
  if (blNewBoard) {
    dwStatus = dwTspOpenConference(lpMainExt, dwSlot, dwConference);
  }
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwAddLineToConference(lpMainExt, dwSlot, dwLine, dwConference);
    // Closes the conference only if this call opened it, because otherwise other members of the
    // board are still using it.
    if (!NT_SUCCESS(dwStatus) && blNewBoard) {
      dwTspCloseConference(lpMainExt, dwSlot, dwConference);
    }
  }
  if (!NT_SUCCESS(dwStatus)) {
    // With no members the record was opened by this call, so it goes back to unused.
    if (lpRecord->dwMemberCount == 0) {
      ClearRecord(lpRecord);
    }
    return dwStatus;
  }
  // The entry is either this board's own or a free one, and only a free one raises the count.
  if (*lpdwBoard != dwSlot) {
    *lpdwBoard = dwSlot;
    ++lpRecord->dwBoardCount;
  }
  *lpdwFreeMember = dwMemberWord(dwSlot, dwLine);
  ++lpRecord->dwMemberCount;
  // A member its board cannot be joined to the others with is no member: it leaves again.
  dwStatus = dwCombineConfByH100(lpMainExt, dwSlot, dwConference);
  if (!NT_SUCCESS(dwStatus)) {
    // Undoes the join by the normal removal path, which also drops pairs and closes the conference
    // if need be. The caller gets the status of the failed joining, not of this removal.
    dwRemoveFromGlobalConference(lpMainExt, dwSlot, dwLine, dwConference);
  }
  return dwStatus;
}

NTSTATUS dwRemoveFromGlobalConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwConference) {
  if (dwConference >= TSP_CONFERENCES || !lpMainExt->GlobalConferences[dwConference].dwUsed) {
    return STATUS_INVALID_PARAMETER;
  }
  TGlobalConference* lpRecord = &lpMainExt->GlobalConferences[dwConference];
  ULONG* lpdwMember = lpFindEntry(lpRecord->dwMembers, GLOBAL_CONF_MEMBERS, dwMemberWord(dwSlot, dwLine));
  if (lpdwMember == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  // The board's side goes first. If its queue refuses the command, the global record still lists
  // the member.
  const NTSTATUS dwStatus = dwRemoveLineFromConference(lpMainExt, dwSlot, dwLine, dwConference);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  *lpdwMember = QUILLMX_NO_LINE;
  --lpRecord->dwMemberCount;
  if (blBoardHasMember(lpRecord, dwSlot)) {
    return STATUS_SUCCESS;
  }
  // Has to run before the board leaves the record: if it is the last board, the record is cleared
  // with its Pairs, and the interface lines named there could no longer be returned.
  if (lpMainExt->Boards[dwSlot].bH100Present) {
    UncombineBoard(lpMainExt, lpRecord, dwSlot, dwConference);
  }
  if (blRemoveBoardFromConfRecord(lpRecord, dwSlot)) {
    dwTspCloseConference(lpMainExt, dwSlot, dwConference);
  }
  if (!lpRecord->dwUsed) {
    const ULONG adwWords[2] = {kCloseCommand, dwConference};
    return dwQueueSwitchWords(lpMainExt, dwSlot, 0, adwWords, 2);
  }
  return STATUS_SUCCESS;
}

void RemoveBoardFromGlobalConferences(TMainExt* lpMainExt, ULONG dwSlot) {
  TAllBoardsSpinGuard Locks(lpMainExt);
  for (ULONG c = 0; c < TSP_CONFERENCES; ++c) {
    TGlobalConference& Record = lpMainExt->GlobalConferences[c];
    if (!Record.dwUsed) {
      continue;
    }
    DropPairsOfClosingBoard(lpMainExt, &Record, dwSlot, c);
    for (ULONG& dwMember : Record.dwMembers) {
      if (dwMember != QUILLMX_NO_LINE && dwMember >> 16 == dwSlot) {
        dwMember = QUILLMX_NO_LINE;
        --Record.dwMemberCount;
      }
    }
    blRemoveBoardFromConfRecord(&Record, dwSlot);
  }
}

void CloseLineConference(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = lpGetBoardLine(&lpMainExt->Boards[dwSlot], dwLine);
  if (lpLine == nullptr) {
    return;
  }
  TAllBoardsSpinGuard Locks(lpMainExt);
  if (blInConference(lpLine)) {
    dwRemoveFromGlobalConference(lpMainExt, dwSlot, dwLine, lpLine->dwConference);
  }
}
