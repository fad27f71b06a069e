#include "e1_requests.h"

#include <quill/e1_records.h>
#include <quill/enums.h>

#include "board_checks.h"
#include "board_locks.h"
#include "e1_config.h"
#include "h100_bus.h"
#include "line_request_base.h"

namespace {

constexpr ULONG kH100ModeOwnClock = 3;
constexpr ULONG kEveryBoard = (1u << QUILLMX_MAX_BOARDS) - 1;
constexpr ULONG kMaxT302 = 59;
constexpr ULONG kNumberTypes = 7;
constexpr ULONG kReservedNumberType = 5;

void FillHardwareInfo(const TBoard& Board, TE1HardwareInfo* lpInfo) {
  lpInfo->dwAtticCount = Board.dwE1AtticCount;
  for (ULONG a = 0; a < Board.dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    const ULONG dwTrunks = Board.E1Attics[a].dwTrunkCount;
    // A trunk count other than 1, even 0, gives the two-trunk kind; the exact count is in
    // dwE1LineCount.
    lpInfo->dwAtticKind[a] = dwTrunks == 1 ? E1_ATTIC_KIND_ONE_TRUNK : E1_ATTIC_KIND_TWO_TRUNKS;
    lpInfo->dwE1LineCount[a] = dwTrunks;
  }
}

// The request's record: what the caller sent, the rest zero.
template <class TRecord>
TRecord ReadRecord(const TIoctlRequest* lpRequest) {
  TRecord Record{};
  // The smaller length bounds the copy: a longer input is cut at the record's end and a shorter
  // one leaves zeros. Those zeros then go through the normal checks, so an EDSS1 record that stops
  // before dwT302 is refused, because its least value is 1.
  RtlCopyMemory(&Record, lpRequest->lpBuffer,
                lpRequest->dwInputLength < sizeof(Record) ? lpRequest->dwInputLength : sizeof(Record));
  return Record;
}

// A trunk request between the lock and its end.
struct TTrunkRequest {
  TMainExt* lpMainExt;
  // The caller's handle itself, which also serves as the index into Boards. It is filled in before
  // the lock, but actions use it after dwBeginE1Request has accepted it.
  ULONG dwSlot;
  TBoard* lpBoard;
  TE1Line* lpTrunk;
};

// An action runs with the board lock held and must not release it. It casts lpRecord without a
// check, so the request that names an action must pass the record type that action expects.
typedef NTSTATUS (*TTrunkAction)(TTrunkRequest* lpRequest, const void* lpRecord);

// The board (of the signalling, when not 0) and its trunk, then the action.
NTSTATUS dwRunTrunkRequest(TMainExt* lpMainExt, ULONG dwHandle, ULONG dwAttic, ULONG dwTrunk, ULONG dwSignalling,
                           TTrunkAction lpfnAction, const void* lpRecord) {
  TTrunkRequest Request{lpMainExt, dwHandle, nullptr, nullptr};
  NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, dwHandle, &Request.lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Signalling is tested before the trunk, so a request for the wrong signalling gets
  // STATUS_ILLEGAL_FUNCTION even when its attic or trunk is also out of range.
  if (dwSignalling != 0 && Request.lpBoard->dwE1Signalling != dwSignalling) {
    dwStatus = STATUS_ILLEGAL_FUNCTION;
  } else if ((Request.lpTrunk = lpGetE1Trunk(Request.lpBoard, dwAttic, dwTrunk)) == nullptr) {
    dwStatus = STATUS_INVALID_PARAMETER;
  } else {
    dwStatus = lpfnAction(&Request, lpRecord);
  }
  // The refusals above fall through to here as well; a return from inside the branches would leave
  // the board locked.
  IoctlUnlockBoardByPtr(lpMainExt, Request.lpBoard);
  return dwStatus;
}

// The requests of TE1LineParams: a value of at most dwMax.
NTSTATUS dwRunLineParamsRequest(TMainExt* lpMainExt, const TIoctlRequest* lpRequest, ULONG dwMax,
                                ULONG dwSignalling, TTrunkAction lpfnAction) {
  const TE1LineParams Params = ReadRecord<TE1LineParams>(lpRequest);
  // The value is refused without locking the board, yet a missing interrupt still takes precedence
  // over a bad value. A bad value in turn hides a bad handle.
  if (Params.dwValue > dwMax) {
    const NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
    return NT_SUCCESS(dwStatus) ? STATUS_INVALID_PARAMETER : dwStatus;
  }
  return dwRunTrunkRequest(lpMainExt, Params.dwBoardHandle, Params.dwAttic, Params.dwE1Line, dwSignalling,
                           lpfnAction, &Params);
}

// Fits the actions started through dwRunLineParamsRequest, whose record is a TE1LineParams with
// its value already bounded.
ULONG dwValueOf(const void* lpRecord) { return static_cast<const TE1LineParams*>(lpRecord)->dwValue; }

// 0 stands for the second of the two settings.
UCHAR bOneOrTwo(ULONG dwValue) { return static_cast<UCHAR>(dwValue != 0 ? dwValue : 2); }

// A stored byte of the trunk takes its new value for the message that carries it; a message
// that could not be queued puts the old value back.
template <class TSend>
NTSTATUS dwStoreAndSend(UCHAR* lpbStored, UCHAR bValue, TSend Send) {
  const UCHAR bOld = *lpbStored;
  *lpbStored = bValue;
  const NTSTATUS dwStatus = Send();
  if (!NT_SUCCESS(dwStatus)) {
    *lpbStored = bOld;
  }
  return dwStatus;
}

NTSTATUS dwSetSynchroType(TTrunkRequest* lpRequest, const void* lpRecord) {
  return dwStoreAndSend(&lpRequest->lpTrunk->abConfig[E1_CONFIG_SYNCHRO_TYPE],
                        static_cast<UCHAR>(dwValueOf(lpRecord) + 1), [&] {
                          return dwSendE1TrunkConfig(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk,
                                                     E1_CONFIG_MASK_SYNCHRO_TYPE);
                        });
}

NTSTATUS dwSetLinearCode(TTrunkRequest* lpRequest, const void* lpRecord) {
  return dwStoreAndSend(&lpRequest->lpTrunk->abConfig[E1_CONFIG_LINEAR_CODE], bOneOrTwo(dwValueOf(lpRecord)), [&] {
    return dwSendE1TrunkConfig(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk,
                               E1_CONFIG_MASK_LINEAR_CODE);
  });
}

NTSTATUS dwSetEdss1Mode(TTrunkRequest* lpRequest, const void* lpRecord) {
  return dwStoreAndSend(&lpRequest->lpTrunk->abEdss1[E1_EDSS1_D_CHANNEL_MODE], bOneOrTwo(dwValueOf(lpRecord)), [&] {
    return dwSendE1Edss1Params(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk);
  });
}

NTSTATUS dwSetLineOption(TTrunkRequest* lpRequest, const void* lpRecord) {
  // The option is kept in the trunk; this action sends nothing to the board.
  lpRequest->lpTrunk->dwOptionWord = dwValueOf(lpRecord);
  return STATUS_SUCCESS;
}

// Turns the request's mode into the flags dwSetProperties builds, where 1 is Q.931 and 2 is Q.921.
// The two bits are swapped: mode 1 gives flag 2, mode 2 gives flag 1, while 0 and 3 stay as they
// are.
constexpr ULONG kMonitorFlags[] = {0, 2, 1, 3};

NTSTATUS dwSetMonitorMode(TTrunkRequest* lpRequest, const void* lpRecord) {
  return dwSendE1Monitoring(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk,
                            kMonitorFlags[dwValueOf(lpRecord)]);
}

// Every line of the trunk.
template <class TFn>
void ForTrunkLines(TBoard* lpBoard, const TE1Line* lpTrunk, TFn&& Fn) {
  const ULONG dwEnd = lpTrunk->dwEndLine < lpBoard->dwMaxLines ? lpTrunk->dwEndLine : lpBoard->dwMaxLines;
  for (ULONG i = lpTrunk->dwFirstLine; i < dwEnd && i < QUILLMX_MAX_LINES; ++i) {
    Fn(lpBoard->Lines[i]);
  }
}

// Accepts 0 to 4 and 6.
BOOLEAN blNumberTypeValid(ULONG dwType) { return dwType < kNumberTypes && dwType != kReservedNumberType; }

BOOLEAN blEdss1ParamsValid(const TEdss1Params& Params) {
  // These are the fields that are later narrowed to a byte, so the limits also keep the casts from
  // losing bits. Alerting and the progress indicator are stored as full words and are not limited.
  return Params.dwDChannelMode <= 1 && blNumberTypeValid(Params.dwCallingType) &&
         blNumberTypeValid(Params.dwCalledType) && Params.dwScreening < 4 && Params.dwPresentation <= 2 &&
         Params.dwT302 >= 1 && Params.dwT302 <= kMaxT302;
}

NTSTATUS dwSetEdss1Params(TTrunkRequest* lpRequest, const void* lpRecord) {
  const TEdss1Params& Params = *static_cast<const TEdss1Params*>(lpRecord);
  if (!blEdss1ParamsValid(Params)) {
    return STATUS_INVALID_PARAMETER;
  }
  TE1Line* lpTrunk = lpRequest->lpTrunk;
  UCHAR abNew[E1_EDSS1_BYTES];
  RtlCopyMemory(abNew, lpTrunk->abEdss1, sizeof(abNew));
  abNew[E1_EDSS1_D_CHANNEL_MODE] = bOneOrTwo(Params.dwDChannelMode);
  abNew[E1_EDSS1_CALLING_TYPE] = static_cast<UCHAR>(Params.dwCallingType);
  abNew[E1_EDSS1_SCREENING] = static_cast<UCHAR>(Params.dwScreening);
  abNew[E1_EDSS1_PRESENTATION] = static_cast<UCHAR>(Params.dwPresentation);
  abNew[E1_EDSS1_CALLED_TYPE] = static_cast<UCHAR>(Params.dwCalledType);
  abNew[E1_EDSS1_T302] = static_cast<UCHAR>(Params.dwT302);
  if (RtlCompareMemory(abNew, lpTrunk->abEdss1, sizeof(abNew)) != sizeof(abNew)) {
    UCHAR abOld[E1_EDSS1_BYTES];
    RtlCopyMemory(abOld, lpTrunk->abEdss1, sizeof(abOld));
    RtlCopyMemory(lpTrunk->abEdss1, abNew, sizeof(abNew));
    const NTSTATUS dwStatus = dwSendE1Edss1Params(lpRequest->lpMainExt, lpRequest->dwSlot, lpTrunk);
    if (!NT_SUCCESS(dwStatus)) {
      RtlCopyMemory(lpTrunk->abEdss1, abOld, sizeof(abOld));
      return dwStatus;
    }
  }
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpRequest->lpMainExt, lpRequest->dwSlot, &Lock);
  ForTrunkLines(lpRequest->lpBoard, lpTrunk, [&](TLine& Line) {
    Line.dwE1ManualAlerting = Params.dwAlerting;
    Line.dwE1ProgressInd = Params.dwProgressInd;
  });
  ReleaseBoardSpinLock(lpRequest->lpMainExt, lpRequest->dwSlot, &Lock);
  return STATUS_SUCCESS;
}

// Upper bounds (inclusive) of the SS7 fields, in their order.
constexpr ULONG kSs7Max[E1_SS7_FIELDS] = {16383, 16383, 3, 15, 127, 1, 254, 255, 65535, 65535, 3, 1, 3, 3};

NTSTATUS dwSetSs7Params(TTrunkRequest* lpRequest, const void* lpRecord) {
  const TSs7Params& Params = *static_cast<const TSs7Params*>(lpRecord);
  ULONG adwNew[E1_SS7_FIELDS];
  RtlCopyMemory(adwNew, &Params.dwOpc, sizeof(adwNew));
  ULONG dwChanged = 0;
  for (ULONG i = 0; i < E1_SS7_FIELDS; ++i) {
    if (adwNew[i] > kSs7Max[i]) {
      return STATUS_INVALID_PARAMETER;
    }
    if (adwNew[i] != lpRequest->lpTrunk->adwSs7[i]) {
      dwChanged |= 1u << i;
    }
  }
  if (dwChanged == 0) {
    return STATUS_SUCCESS;
  }
  ULONG adwOld[E1_SS7_FIELDS];
  RtlCopyMemory(adwOld, lpRequest->lpTrunk->adwSs7, sizeof(adwOld));
  RtlCopyMemory(lpRequest->lpTrunk->adwSs7, adwNew, sizeof(adwNew));
  const NTSTATUS dwStatus = dwSendE1Ss7Params(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk, dwChanged);
  if (!NT_SUCCESS(dwStatus)) {
    RtlCopyMemory(lpRequest->lpTrunk->adwSs7, adwOld, sizeof(adwOld));
  }
  return dwStatus;
}

// The messages first: the lines take the new words only when all four were queued (those
// queued before a failure stay queued).
NTSTATUS dwSetProperties(TTrunkRequest* lpRequest, const void* lpRecord) {
  const TE1Properties& Props = *static_cast<const TE1Properties*>(lpRecord);
  const ULONG dwFlags = (Props.dwQ931Monitoring != 0 ? 1u : 0u) | (Props.dwQ921Monitoring != 0 ? 2u : 0u);
  NTSTATUS dwStatus = dwSendE1Monitoring(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk, dwFlags);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwSendE1Properties(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk, Props.dwLineLength,
                                  Props.dwTimeSlotMask, Props.dwTraceMask);
  }
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpRequest->lpMainExt, lpRequest->dwSlot, &Lock);
  ForTrunkLines(lpRequest->lpBoard, lpRequest->lpTrunk, [&](TLine& Line) {
    Line.dwE1ManualAlerting = Props.dwAlerting;
    Line.dwE1ProgressInd = Props.dwProgressInd;
    Line.dwOwnRealLine = Props.dwVoiceWithoutConnection;
  });
  ReleaseBoardSpinLock(lpRequest->lpMainExt, lpRequest->dwSlot, &Lock);
  return STATUS_SUCCESS;
}

// The H.100 clock follows the E1 clock of a board whose H.100 mode the driver chooses:
// this board becomes the clock master (mode 2 with the trunk's clock, 3 with its own) and
// the other such boards its slaves. The election writes the other boards' command rings,
// which take one writer, a board's request under its fast mutex: it holds every board's
// mutex, taken in handle order (its own is let go and taken again in its place).
NTSTATUS dwElectH100Clock(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwValue) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (!lpBoard->bH100Present || lpBoard->dwH100Mode != 0) {
    return STATUS_SUCCESS;
  }
  const ULONG dwMode = dwValue == 1 ? H100_MODE_MASTER : kH100ModeOwnClock;
  if (lpBoard->bH100Master) {
    const NTSTATUS dwStatus = dwSetH100BoardMode(lpMainExt, dwSlot, dwMode);
    lpBoard->bH100Master = 1;
    return dwStatus;
  }
  TBoardMutexSet Mutexes(lpMainExt, kEveryBoard, dwSlot);
  if (Mutexes.blReleasedHeld() && __atomic_load_n(&lpBoard->dwHandle, __ATOMIC_ACQUIRE) != dwSlot) {
    return STATUS_INVALID_HANDLE;
  }
  dwResetH100ClockModes(lpMainExt);
  for (ULONG s = 0; s < QUILLMX_MAX_BOARDS; ++s) {
    const TBoard& Other = lpMainExt->Boards[s];
    if (s == dwSlot || Other.dwHandle == QUILLMX_INVALID_HANDLE || !Other.bH100Present || Other.dwH100Mode != 0) {
      continue;
    }
    const NTSTATUS dwStatus = dwSetH100BoardMode(lpMainExt, s, H100_MODE_SLAVE);
    if (!NT_SUCCESS(dwStatus)) {
      dwResetH100ClockModes(lpMainExt);
      return dwStatus;
    }
  }
  const NTSTATUS dwStatus = dwSetH100BoardMode(lpMainExt, dwSlot, dwMode);
  if (!NT_SUCCESS(dwStatus)) {
    dwResetH100ClockModes(lpMainExt);
    return dwStatus;
  }
  lpBoard->bH100Master = 1;
  return STATUS_SUCCESS;
}

// The clock-source bytes of every trunk, in attic and trunk order.
struct TClockSources {
  UCHAR ab[E1_MAX_ATTICS][E1_MAX_TRUNKS_PER_ATTIC];
};

template <class TFn>
void ForEachTrunk(TBoard* lpBoard, TFn fn) {
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    for (ULONG t = 0; t < lpBoard->E1Attics[a].dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      // The byte is passed by reference so the callback can both read and replace it. The indices
      // let a second pass find what the first one saved.
      fn(lpBoard->E1Attics[a].Lines[t].abConfig[E1_CONFIG_CLOCK_SOURCE], a, t);
    }
  }
}

// The new clock sources are in place when the election runs, so that the master word names
// the trunk that now gives the clock; a failed election puts the old ones back.
NTSTATUS dwSetVoiceSynchro(TTrunkRequest* lpRequest, const void* lpRecord) {
  const ULONG dwValue = static_cast<const TE1VoiceSynchroParams*>(lpRecord)->dwValue;
  TBoard* lpBoard = lpRequest->lpBoard;
  TClockSources Saved{};
  ForEachTrunk(lpBoard, [&](UCHAR& bSource, ULONG a, ULONG t) {
    Saved.ab[a][t] = bSource;
    bSource = 1;
  });
  lpRequest->lpTrunk->abConfig[E1_CONFIG_CLOCK_SOURCE] = static_cast<UCHAR>(dwValue + 1);
  NTSTATUS dwStatus = dwElectH100Clock(lpRequest->lpMainExt, lpRequest->dwSlot, dwValue);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwSendE1ClockSource(lpRequest->lpMainExt, lpRequest->dwSlot, lpRequest->lpTrunk, dwValue + 1);
  }
  if (!NT_SUCCESS(dwStatus)) {
    ForEachTrunk(lpBoard, [&](UCHAR& bSource, ULONG a, ULONG t) { bSource = Saved.ab[a][t]; });
  }
  return dwStatus;
}

}  // namespace

NTSTATUS dwBeginE1Request(TMainExt* lpMainExt, ULONG dwHandle, TBoard** lppBoard) {
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  dwStatus = dwIoctlLockBoard(lpMainExt, dwHandle, lppBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // This can be read once the board is locked, so the refusal has to unlock first: on any failure
  // the caller holds no lock and must not unlock.
  if ((*lppBoard)->dwE1ChannelCount == 0) {
    IoctlUnlockBoardByPtr(lpMainExt, *lppBoard);
    return STATUS_ILLEGAL_FUNCTION;
  }
  return STATUS_SUCCESS;
}

// The one E1 request that works before the interrupt is connected: programs read it while
// they open the board.
NTSTATUS dwIoctlGetE1HardwareInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwInputWord(lpRequest, 0), &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TE1HardwareInfo Info{};
  // Remembered in a local because the answer is written after the board is unlocked.
  const BOOLEAN blHasE1 = lpBoard->dwE1ChannelCount != 0;
  if (blHasE1) {
    FillHardwareInfo(*lpBoard, &Info);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  if (blHasE1) {
    RtlCopyMemory(lpRequest->lpBuffer, &Info, sizeof(Info));
    lpRequest->dwInformation = sizeof(Info);
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlSetE1SynchroType(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineParamsRequest(lpMainExt, lpRequest, 1, 0, dwSetSynchroType);
}

NTSTATUS dwIoctlSetE1LinearCode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineParamsRequest(lpMainExt, lpRequest, 1, 0, dwSetLinearCode);
}

NTSTATUS dwIoctlSetEdss1Mode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineParamsRequest(lpMainExt, lpRequest, 1, E1_SIGNALLING_EDSS1, dwSetEdss1Mode);
}

NTSTATUS dwIoctlSetE1LineOption(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineParamsRequest(lpMainExt, lpRequest, 1, 0, dwSetLineOption);
}

NTSTATUS dwIoctlSetE1MonitorMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  return dwRunLineParamsRequest(lpMainExt, lpRequest, 3, 0, dwSetMonitorMode);
}

NTSTATUS dwIoctlSetEdss1Params(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TEdss1Params Params = ReadRecord<TEdss1Params>(lpRequest);
  // The field ranges are checked in the action, under the lock, so a bad handle, the wrong
  // signalling or a bad trunk is reported before a bad value. dwIoctlSetSs7Params works the same
  // way.
  return dwRunTrunkRequest(lpMainExt, Params.dwBoardHandle, Params.dwAttic, Params.dwE1Line, E1_SIGNALLING_EDSS1,
                           dwSetEdss1Params, &Params);
}

NTSTATUS dwIoctlSetSs7Params(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TSs7Params Params = ReadRecord<TSs7Params>(lpRequest);
  return dwRunTrunkRequest(lpMainExt, Params.dwBoardHandle, Params.dwAttic, Params.dwE1Line, E1_SIGNALLING_SS7,
                           dwSetSs7Params, &Params);
}

NTSTATUS dwIoctlSetE1VoiceSynchro(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TE1VoiceSynchroParams Params = ReadRecord<TE1VoiceSynchroParams>(lpRequest);
  // Values 0 and 1 are the ones dwSetVoiceSynchro can turn into sources 1 and 2. As with the line
  // parameters, a missing interrupt is reported first.
  if (Params.dwValue > 1) {
    const NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
    return NT_SUCCESS(dwStatus) ? STATUS_INVALID_PARAMETER : dwStatus;
  }
  return dwRunTrunkRequest(lpMainExt, Params.dwBoardHandle, Params.dwAttic, Params.dwE1Line, 0, dwSetVoiceSynchro,
                           &Params);
}

NTSTATUS dwIoctlSetE1Properties(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TE1Properties Props = ReadRecord<TE1Properties>(lpRequest);
  return dwRunTrunkRequest(lpMainExt, Props.dwBoardHandle, Props.dwAttic, Props.dwE1Line, 0, dwSetProperties,
                           &Props);
}

NTSTATUS dwIoctlGetE1Status(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TE1StatusParams Params = ReadRecord<TE1StatusParams>(lpRequest);
  TBoard* lpBoard;
  NTSTATUS dwStatus = dwBeginE1Request(lpMainExt, Params.dwBoardHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TE1Status Status{};
  // The array bound is tested before E1Attics is indexed. An attic with no trunks is refused like
  // one that does not exist.
  if (Params.dwAttic >= E1_MAX_ATTICS || Params.dwAttic >= lpBoard->dwE1AtticCount ||
      lpBoard->E1Attics[Params.dwAttic].dwTrunkCount == 0) {
    dwStatus = STATUS_INVALID_PARAMETER;
  } else {
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, Params.dwBoardHandle, &Lock);
    Status = lpBoard->E1Status[Params.dwAttic];
    // Copying and clearing under one hold of the spin lock keeps a flag raised in between from
    // being lost. Only the flags are cleared; the other status fields stay for the next read.
    lpBoard->E1Status[Params.dwAttic].dwFlags = 0;
    ReleaseBoardSpinLock(lpMainExt, Params.dwBoardHandle, &Lock);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  if (NT_SUCCESS(dwStatus)) {
    // The request's buffer also held the input, which was copied to Params at the start, so it can
    // be overwritten now.
    RtlCopyMemory(lpRequest->lpBuffer, &Status, sizeof(Status));
    lpRequest->dwInformation = sizeof(Status);
  }
  return dwStatus;
}
