/*
 * Turns the resource map, an ordered list of elements, into the board's line, attic, E1, voice and
 * DSP tables. dwParseBoardResources resets the counts and passes the elements in turn to
 * ParseElement, which picks a handler by type; a table's count in TBoard doubles as its next free
 * index. Order matters: trunks and time slots attach to the latest E1 attic and trunk, which
 * TParseState remembers. An element that does not fit is logged and dropped, the parse goes on,
 * and the caller gets no status.
 */
#include "board_resources.h"

#include "monitor_log.h"

namespace {

constexpr ULONG kNone = 0xFFFFFFFF;

// The parse's position in the E1 tables: the attic and trunk the next elements belong to.
struct TParseState {
  PUCHAR lpbKinds;
  ULONG dwE1Attic;  // index of the current E1 attic; kNone: none yet, or E1 parsing stopped
  ULONG dwE1Trunk;  // index of the current trunk in that attic; kNone: none yet
  BOOLEAN blE1Stopped;
};

struct TAtticKindName {
  USHORT wType;
  PCSTR lpszFormat;
  ULONG dwTmsKind;  // kNone: not a DSP module
};

// Each format must take an ID and then a position, since AddAttic passes those two to LogPrintf. A
// type listed here is handled as an attic before ParseElement reaches its switch.
constexpr TAtticKindName kAttics[] = {
    {ATTIC_TYPE_FXS, "DEBUG> FXS attic found. ID=%0X, Pos=%d", kNone},
    {ATTIC_TYPE_FXO, "DEBUG> FXO attic found. ID=%0X, Pos=%d", kNone},
    {ATTIC_TYPE_FXOM, "DEBUG> FXOM attic found. ID=%0X, Pos=%d", kNone},
    {ATTIC_TYPE_ISDNM, "DEBUG> ISDNM attic found. ID=%0X, Pos=%d", kNone},
    {ATTIC_TYPE_E1, "DEBUG> E1 attic found. ID=%0X, Pos=%d", kNone},
    {ATTIC_TYPE_VOICE_T6713, "DEBUG> Attic TMS6713 found. ID=%0X, Pos=%d", TMS_KIND_TMS6713},
    {ATTIC_TYPE_VOICE_T6412, "DEBUG> Attic TMS6412 found. ID=%0X, Pos=%d", TMS_KIND_TMS6412},
    {ATTIC_TYPE_VOICE_TMS6412SURF, "DEBUG> Attic TMS6412_SURF found. ID=%0X, Pos=%d", TMS_KIND_TMS6412_SURF},
    {ATTIC_TYPE_VOICE_AUDIOCODES, "DEBUG> Attic AudioCodes found. ID=%0X, Pos=%d", TMS_KIND_AUDIOCODES},
};

const TAtticKindName* lpFindAttic(USHORT wType) {
  for (const TAtticKindName& Attic : kAttics) {
    if (Attic.wType == wType) {
      return &Attic;
    }
  }
  return nullptr;
}

// Adds a line of the kind; FALSE (logged) when the board has its 256 lines.
BOOLEAN blAddLine(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element, BYTE bKind,
                  ULONG dwHardwareMask) {
  // The count before the add is the new line's index. With 255 lines the next one gets index 255
  // and the count becomes 256; the one after that is refused before any table or counter changes.
  const ULONG dwLine = lpBoard->dwMaxLines;
  if (dwLine >= QUILLMX_MAX_LINES) {
    LogPrintf("ERROR> Too many lines in the resource map. ResID=%0X", Element.dwResourceID);
    return FALSE;
  }
  lpState->lpbKinds[dwLine] = bKind;
  lpBoard->dwInterfaceResourceID[dwLine] = Element.dwResourceID;
  lpBoard->dwHardwareMask[dwLine] = dwHardwareMask;
  lpBoard->dwMaxLines = dwLine + 1;
  switch (bKind) {
    case LINE_KIND_FXS:
      ++lpBoard->dwFxsLines;
      break;
    case LINE_KIND_FXO:
    // Both kinds share one counter; only the kind byte tells them apart afterwards.
    case LINE_KIND_FXOM:
      ++lpBoard->dwFxoLines;
      break;
    case LINE_KIND_ISDNM:
      ++lpBoard->dwIsdnmLines;
      break;
    case LINE_KIND_E1TS:
      ++lpBoard->dwE1ChannelCount;
      break;
    // H.100 lines have no counter here, because AddH100Interface counts the interfaces itself,
    // with or without a line.
    default:
      break;
  }
  return TRUE;
}

void AddAttic(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element, const TAtticKindName& Kind) {
  LogPrintf(Kind.lpszFormat, Element.wID, Element.wPosition);
  if (lpBoard->dwAtticCount >= QUILLMX_MAX_ATTICS) {
    LogPrintf("ERROR> Too many attics in the resource map. ResID=%0X", Element.dwResourceID);
    return;
  }
  if (Kind.wType == ATTIC_TYPE_E1) {
    if (lpState->blE1Stopped || lpBoard->dwE1AtticCount >= E1_MAX_ATTICS) {
      LogPrintf("ERROR> Third E1 attic in the resource map. E1 parsing stopped. ResID=%0X", Element.dwResourceID);
      // Once set, this also drops the trunks and time slots that follow, which would otherwise be
      // attached to the previous E1 attic.
      lpState->blE1Stopped = TRUE;
      return;
    }
    TE1Attic& E1 = lpBoard->E1Attics[lpBoard->dwE1AtticCount];
    RtlZeroMemory(&E1, sizeof(E1));
    E1.dwID = Element.wID;
    E1.dwPosition = Element.wPosition;
    lpState->dwE1Attic = lpBoard->dwE1AtticCount++;
    // The new attic has no trunk yet. Without this reset, a time slot arriving before the attic's
    // first trunk would use the trunk index left from the attic before.
    lpState->dwE1Trunk = kNone;
  }
  if (Kind.dwTmsKind != kNone) {
    // The main DSP is appended after the parse, so dwTmsKind needs one entry more than this limit
    // allows. A DSP attic over the limit is left out of Attics as well.
    if (lpBoard->Tsp.dwTmsCount >= QUILLMX_MAX_ATTIC_DSPS) {
      LogPrintf("ERROR> Too many attic DSPs in the resource map. ResID=%0X", Element.dwResourceID);
      return;
    }
    lpBoard->dwTmsKind[lpBoard->Tsp.dwTmsCount++] = Kind.dwTmsKind;
  }
  lpBoard->Attics[lpBoard->dwAtticCount++] = TAtticEntry{Element.wID, Element.wPosition, Kind.wType};
}

void AddE1Trunk(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element) {
  if (lpState->blE1Stopped || lpState->dwE1Attic == kNone) {
    LogPrintf("ERROR> E1 line without its E1 attic. ResID=%0X", Element.dwResourceID);
    return;
  }
  TE1Attic& E1 = lpBoard->E1Attics[lpState->dwE1Attic];
  if (E1.dwTrunkCount >= E1_MAX_TRUNKS_PER_ATTIC) {
    LogPrintf("ERROR> Too many E1 lines on the attic. AtticNumber=%d, ResID=%0X", lpState->dwE1Attic,
              Element.dwResourceID);
    return;
  }
  TE1Line& Trunk = E1.Lines[E1.dwTrunkCount];
  Trunk.dwResourceWord = Element.dwResourceID;
  Trunk.dwControlAddress = Element.dwResourceID;
  Trunk.dwFirstLine = lpBoard->dwMaxLines;
  Trunk.dwEndLine = lpBoard->dwMaxLines;
  lpState->dwE1Trunk = E1.dwTrunkCount++;
  LogPrintf("DEBUG> E1 line found. AtticNumber=%d, LineNumber=%d, ResID=%0X", lpState->dwE1Attic, lpState->dwE1Trunk,
            Element.dwResourceID);
}

void AddE1TimeSlot(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element) {
  if (lpState->blE1Stopped || lpState->dwE1Attic == kNone || lpState->dwE1Trunk == kNone) {
    LogPrintf("ERROR> E1 time slot without its E1 line. ResID=%0X", Element.dwResourceID);
    return;
  }
  // Read before blAddLine raises the count, so this is the index the new time slot gets.
  const ULONG dwLine = lpBoard->dwMaxLines;
  // The line must exist before the trunk's range or E1TsInfo changes. Each E1TsInfo entry thus has
  // its own line, and dwE1TsCount cannot pass the line limit.
  if (!blAddLine(lpBoard, lpState, Element, LINE_KIND_E1TS, 0)) {
    return;
  }
  TE1Line& Trunk = lpBoard->E1Attics[lpState->dwE1Attic].Lines[lpState->dwE1Trunk];
  // The range covers everything from the trunk's first line to this one, so a trunk's time slots
  // must follow each other in the map with no other line between them.
  Trunk.dwEndLine = dwLine + 1;
  lpBoard->E1TsInfo[lpBoard->dwE1TsCount++] = TE1TsInfo{dwLine, Element.dwResourceID, lpState->dwE1Attic,
                                                          lpState->dwE1Trunk};
}

void AddIsdnmLineId(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element) {
  // Two indexes are guarded: the place in the ID list and the next free line, which is written
  // below as well.
  if (lpBoard->dwIsdnmLineAmount >= QUILLMX_MAX_LINES || lpBoard->dwMaxLines >= QUILLMX_MAX_LINES) {
    LogPrintf("ERROR> Too many ISDNM lines in the resource map. ResID=%0X", Element.dwResourceID);
    return;
  }
  lpBoard->dwIsdnmLineID[lpBoard->dwIsdnmLineAmount++] = Element.dwResourceID;
  // dwMaxLines is not raised, so the kind and resource ID stored at this index are provisional:
  // the next element that adds a line takes the same index and writes both again.
  lpState->lpbKinds[lpBoard->dwMaxLines] = LINE_KIND_ISDNM;
  lpBoard->dwInterfaceResourceID[lpBoard->dwMaxLines] = Element.dwResourceID;
  LogPrintf("DEBUG> ISDNM line found. Count=%d, ResID=%0X", lpBoard->dwIsdnmLineAmount, Element.dwResourceID);
}

void AddH100Interface(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element) {
  if (lpBoard->dwH100LineCount >= QUILLMX_MAX_H100_INTERFACES) {
    LogPrintf("ERROR> Too many H.100 interfaces in the resource map. ResID=%0X", Element.dwResourceID);
    return;
  }
  ++lpBoard->dwH100LineCount;
  // The parse does not reset dwH100Lines, so it must be set beforehand. At zero the interface is
  // still counted, which is enough for _UnpackBrdConfigQvt to set bH100Present, but it gets no
  // line.
  if (lpBoard->dwH100Lines != 0) {
    blAddLine(lpBoard, lpState, Element, LINE_KIND_H100, 0);
  }
}

void AddVoiceResource(TBoard* lpBoard, const TBoardResource& Element) {
  if (lpBoard->dwVoiceResourceCount >= QUILLMX_VOICE_RESOURCES) {
    LogPrintf("ERROR> Too many voice resources in the resource map. ResID=%0X", Element.dwResourceID);
    return;
  }
  // A voice resource takes no line number; only its ID is kept, in map order.
  lpBoard->dwVoiceResourceID[lpBoard->dwVoiceResourceCount++] = Element.dwResourceID;
}

void ParseElement(TBoard* lpBoard, TParseState* lpState, const TBoardResource& Element) {
  const USHORT wType = Element.wType;
  // The hardware element is recognised by its class bits alone, so it is tested ahead of the exact
  // type matches. If several come, the last one's version stays.
  if ((wType & BOARD_RESOURCE_HARDWARE_MASK) == BOARD_RESOURCE_HARDWARE_CLASS) {
    lpBoard->dwHardwareVersion = Element.wID;
    LogPrintf("DEBUG> HardwareVersion=%0X", Element.wID);
    return;
  }
  if (const TAtticKindName* lpAttic = lpFindAttic(wType)) {
    AddAttic(lpBoard, lpState, Element, *lpAttic);
    return;
  }
  switch (wType) {
    case BOARD_RESOURCE_E1_TRUNK:
      AddE1Trunk(lpBoard, lpState, Element);
      break;
    case BOARD_RESOURCE_ISDNM_LINE_ID:
      AddIsdnmLineId(lpBoard, lpState, Element);
      break;
    case BOARD_RESOURCE_FXS_LINE:
      LogPrintf("DEBUG> FXS resource hardware function mask=%0X, ResID=%0X", Element.wHardwareMask,
                Element.dwResourceID);
      blAddLine(lpBoard, lpState, Element, LINE_KIND_FXS, Element.wHardwareMask);
      break;
    case BOARD_RESOURCE_FXO_LINE:
      blAddLine(lpBoard, lpState, Element, LINE_KIND_FXO, Element.wHardwareMask);
      break;
    case BOARD_RESOURCE_FXOM_LINE:
      blAddLine(lpBoard, lpState, Element, LINE_KIND_FXOM, Element.wHardwareMask);
      break;
    case BOARD_RESOURCE_E1_TIME_SLOT:
      AddE1TimeSlot(lpBoard, lpState, Element);
      break;
    case BOARD_RESOURCE_ISDNM_LINE:
      blAddLine(lpBoard, lpState, Element, LINE_KIND_ISDNM, Element.wHardwareMask);
      break;
    case BOARD_RESOURCE_H100_INTERFACE:
      AddH100Interface(lpBoard, lpState, Element);
      break;
    case BOARD_RESOURCE_VOICE:
      AddVoiceResource(lpBoard, Element);
      break;
    case BOARD_RESOURCE_SWITCH:
      // A later switch element replaces this ID; zero, set at the start of the parse, means the
      // map named none.
      lpBoard->dwSwitchID = Element.dwResourceID;
      LogPrintf("DEBUG> SWITCH resource found, ID=%0X", Element.dwResourceID);
      break;
    // Unknown types are skipped without a log entry, so a map with further element types still
    // parses.
    default:
      break;
  }
}

}  // namespace

void dwParseBoardResources(TBoard* lpBoard, ULONG dwCount, PUCHAR lpbLineKinds) {
  // Resetting the counts lets a map be parsed again without adding to the old tables. Most table
  // contents are not cleared, so entries at or beyond a count are stale and must not be read.
  lpBoard->dwMaxLines = 0;
  lpBoard->dwFxsLines = 0;
  lpBoard->dwFxoLines = 0;
  lpBoard->dwIsdnmLines = 0;
  lpBoard->dwIsdnmLineAmount = 0;
  lpBoard->dwVoiceResourceCount = 0;
  lpBoard->dwH100LineCount = 0;
  lpBoard->dwAtticCount = 0;
  lpBoard->dwE1AtticCount = 0;
  lpBoard->dwE1ChannelCount = 0;
  lpBoard->dwE1TsCount = 0;
  lpBoard->dwSwitchID = 0;
  lpBoard->Tsp.dwTmsCount = 0;
  RtlZeroMemory(lpbLineKinds, QUILLMX_MAX_LINES);
  TParseState State{lpbLineKinds, kNone, kNone, FALSE};
  for (ULONG i = 0; i < dwCount && i < QUILLMX_BOARD_RESOURCES; ++i) {
    ParseElement(lpBoard, &State, lpBoard->Resources[i]);
  }
  // The main DSP comes last, behind the attic DSPs: with two of those it gets index 2 and
  // dwTmsCount becomes 3. The receipt reader relies on this total, waiting for that many DSP
  // receipts and subtracting one to log the attic DSPs.
  lpBoard->dwTmsKind[lpBoard->Tsp.dwTmsCount++] =
      lpBoard->dwChannelOption == 1 ? TMS_KIND_MAIN_C6713 : TMS_KIND_MAIN_C6412;
}
