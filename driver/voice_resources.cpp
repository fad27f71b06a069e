// The board's voice pool and the commands that set a line's voice resource up for one
// direction.
#include <quill/command_word.h>
#include <quill/voice_formats.h>

#include "board_checks.h"
#include "command_queue.h"
#include "icos_resource.h"
#include "line_links.h"
#include "line_params.h"
#include "line_status_bits.h"
#include "tsp_resources.h"
#include "voice_engine.h"

namespace {

// Voice resources are claimed and returned through bVoiceOwner, where zero marks a free entry, and
// a line remembers its claim in dwVoiceResource. Taking one claims an index, opens the TSP voice
// for the codec pair, then queues the allocate command; freeing closes the voice, clears both
// records and queues the free command. Both hold the board's spin lock throughout, so owner marks
// and line indexes change together. The record and play functions link the voice resource first,
// then queue mode commands, and note a newly started mode on the line only once those are
// accepted.
constexpr BYTE kOwnerTaken = 0xFF;
constexpr ULONG kAllocateCommand = 0xCF810004;
constexpr ULONG kFreeCommand = 0xCF010001;

NTSTATUS dwQueueVoiceCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwOpcode, ULONG dwParam) {
  const ULONG dwWord = LINE_COMMAND(dwOpcode, dwParam, dwLine);
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, &dwWord, 1);
}

ULONG dwPoolSize(const TBoard* lpBoard) {
  // Capping at QUILLMX_VOICE_RESOURCES keeps a handed-out index below the bound that the take and
  // free functions use to tell a held resource from none.
  return lpBoard->dwVoiceResourceCount < QUILLMX_VOICE_RESOURCES ? lpBoard->dwVoiceResourceCount
                                                                  : QUILLMX_VOICE_RESOURCES;
}

NTSTATUS dwSendAllocateVoiceResourceCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwResource,
                                            const TTspResourse* lpDescriptor) {
  if (lpDescriptor == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  // Words three and four pack two fields each: mez_num 2 with slot 5 gives 0x00020005, and
  // _wr_compr 3 with _pl_compr 4 gives 0x00000304.
  const ULONG adwWords[5] = {kAllocateCommand, dwResource,
                             static_cast<ULONG>(lpDescriptor->mez_num) << 16 | lpDescriptor->slot,
                             static_cast<ULONG>(lpDescriptor->_wr_compr) << 8 | lpDescriptor->_pl_compr, 0};
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwWords, 5);
}

}  // namespace

// Claims the lowest free index by marking it at once, so the caller must hold the board's lock and
// clear the mark if a later step fails. When the pool is empty or full, *lpdwIndex is left
// untouched.
NTSTATUS dwGetFreeVoiceResource(TBoard* lpBoard, PULONG lpdwIndex) {
  for (ULONG i = 0; i < dwPoolSize(lpBoard); ++i) {
    if (lpBoard->bVoiceOwner[i] == 0) {
      lpBoard->bVoiceOwner[i] = kOwnerTaken;
      *lpdwIndex = i;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_DEVICE_NOT_READY;
}

NTSTATUS dwTakeLineVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwCoder, ULONG dwDecoder) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  ULONG dwIndex = lpLine->dwVoiceResource;
  NTSTATUS dwStatus = STATUS_SUCCESS;
  // A line that already holds a resource keeps its index and owner mark; just the TSP voice is
  // closed, to be reopened for the new codecs.
  if (dwIndex < QUILLMX_VOICE_RESOURCES) {
    TspCloseVoice(lpMainExt, dwSlot, dwIndex);  // recharged below with the new codecs
  } else {
    dwStatus = dwGetFreeVoiceResource(lpBoard, &dwIndex);
  }
  if (NT_SUCCESS(dwStatus)) {
    const TTspResourse* lpDescriptor = lpTspOpenVoice(lpMainExt, dwSlot, dwIndex, dwCoder, dwDecoder);
    if (lpDescriptor == nullptr) {
      dwStatus = STATUS_DEVICE_NOT_READY;
    } else {
      dwStatus = dwSendAllocateVoiceResourceCommand(lpMainExt, dwSlot, dwLine, dwIndex, lpDescriptor);
      if (!NT_SUCCESS(dwStatus)) {
        TspCloseVoice(lpMainExt, dwSlot, dwIndex);
      }
    }
    if (NT_SUCCESS(dwStatus)) {
      lpLine->dwVoiceResource = dwIndex;
      lpLine->VoiceAddressID = lpBoard->dwVoiceResourceID[dwIndex];
    } else {
      // This also gives up a resource the line held before the call, since its earlier TSP voice
      // is already closed.
      lpBoard->bVoiceOwner[dwIndex] = 0;
      lpLine->dwVoiceResource = QUILLMX_NO_LINE;
    }
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
  return dwStatus;
}

void FreeLineVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  TBoardSpinLock Lock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &Lock);
  const ULONG dwIndex = lpLine->dwVoiceResource;
  // A monitoring line that is still playing keeps its resource, and the call then changes nothing.
  // Stopping play zeroes dwPlayMode, which lets a later call free it.
  const BOOLEAN blMonitorPlays =
      (lpLine->bKind == LINE_KIND_ISDNM || lpLine->bKind == LINE_KIND_E1MON) && lpLine->dwPlayMode != 0;
  if (dwIndex < QUILLMX_VOICE_RESOURCES && !blMonitorPlays) {
    TspCloseVoice(lpMainExt, dwSlot, dwIndex);
    lpBoard->bVoiceOwner[dwIndex] = 0;
    lpLine->dwVoiceResource = QUILLMX_NO_LINE;
    const ULONG adwWords[2] = {kFreeCommand, dwIndex};
    dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, adwWords, 2);
  }
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &Lock);
}

NTSTATUS dwBasicSendRecordCommands(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  NTSTATUS dwStatus = dwLinkIntToVoiceResource(lpMainExt, dwSlot, dwLine, dwMode != 0);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwQueueVoiceCommand(lpMainExt, dwSlot, dwLine, 0xB1, dwMode);
  }
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  lpLine->dwRecMode = dwMode;
  lpLine->dwCurRecMode = dwMode;
  // The modes are already stored here, so a failure to resend the parameters is returned with the
  // new record mode still in place.
  return blIsVoiceCodec(dwMode) ? dwResendRecordParams(lpMainExt, dwSlot, dwLine) : STATUS_SUCCESS;
}

NTSTATUS dwBasicSendPlayCommands(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  NTSTATUS dwStatus = dwLinkVoiceResourceToLine(lpMainExt, dwSlot, dwLine, dwMode != 0);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Stopping clears the play state before queueing the command, so the line counts as stopped
  // whatever the queue returns.
  if (dwMode == 0) {
    lpLine->dwPlaySequence = 0;
    lpLine->dwPlayMode = 0;
    lpLine->dwPlayTick = 0;
    return dwQueueVoiceCommand(lpMainExt, dwSlot, dwLine, 0xC6, 0);
  }
  dwStatus = dwQueueVoiceCommand(lpMainExt, dwSlot, dwLine, 0xC6, dwMode);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwQueueVoiceCommand(lpMainExt, dwSlot, dwLine, 0xC7, lpLine->Params.dwPlayVolume);
  }
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (blIsGsmCodec(lpLine->dwPlayMode)) {
    lpLine->dwPlayGsmHalf = 0;
  }
  lpLine->dwPlayMode = dwMode;
  lpLine->dwPlaySequence = 0;
  const ULONG dwNow = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
  // An interrupt count of 0 is stored as 1, keeping a started line distinct from the 0 written on
  // stop.
  lpLine->dwPlayTick = dwNow != 0 ? dwNow : 1;
  lpLine->Status.dwEvents |= LINE_STATUS_PLAY_QUEUE;
  lpLine->Status.dwPlayQueueBytes = dwGetMemBlockUsed(&lpLine->mbPlayLineBuf);
  return STATUS_SUCCESS;
}
