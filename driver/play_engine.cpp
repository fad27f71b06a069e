#include "play_engine.h"

#include <quill/command_word.h>
#include <quill/log_records.h>
#include <quill/voice_formats.h>

#include "board_checks.h"
#include "board_locks.h"
#include "command_queue.h"
#include "fax_engine.h"
#include "line_params.h"
#include "line_status_bits.h"
#include "monitor_log.h"
#include "process_context.h"
#include "voice_devices.h"
#include "voice_engine.h"

namespace {

constexpr ULONG kPlayDataOpcode = 0xC2;
constexpr ULONG kPlayHeaderWords = 3;
constexpr ULONG kLineEventPlayQueue = 20;
constexpr ULONG kEmulationStart = 0x0A;
constexpr ULONG kEmulationStop = 0x0B;
constexpr ULONG kEmulationControl = 0x40;
constexpr ULONG kEmulationData = 0x07;

// A line without a voice resource carries an index at or past QUILLMX_VOICE_RESOURCES.
BOOLEAN blHasVoiceResource(const TLine* lpLine) { return lpLine->dwVoiceResource < QUILLMX_VOICE_RESOURCES; }

// Stores the fill level at the moment of the call, so it has to run after the ring was written,
// read or emptied.
void NotePlayQueue(TLine* lpLine) {
  lpLine->Status.dwEvents |= LINE_STATUS_PLAY_QUEUE;
  lpLine->Status.dwPlayQueueBytes = dwGetMemBlockUsed(&lpLine->mbPlayLineBuf);
}

void PostPlayEvent(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine) {
  if (!blIsVoiceDeviceOpen(lpLine)) {
    PostLineEvent(lpMainExt, dwSlot, 0, lpLine->dwNumber, kLineEventPlayQueue);
  }
}

// Stops playing and empties the ring; bit 26 says play ended.
void StopAndEmpty(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  // On an idle line this returns at once, and the ring is emptied all the same.
  dwSendPlayCommands(lpMainExt, dwSlot, dwLine, 0);
  EmptyMemBlock(&lpLine->mbPlayLineBuf);
  NotePlayQueue(lpLine);
  SetLineBits(&lpLine->Status, LINE_STATUS_PLAY_ENDED);
}

// The next block's data bytes into lpbOut; FALSE when the ring holds too little.
BOOLEAN blTakePlayBlock(TLine* lpLine, ULONG dwCodec, PUCHAR lpbOut, ULONG dwBytes) {
  TMemBlock* lpRing = &lpLine->mbPlayLineBuf;
  if (!blIsGsmCodec(dwCodec)) {
    if (ReadMemBlock(lpRing, lpbOut, dwBytes, TRUE) == 0) {
      return FALSE;
    }
    lpLine->dwPlayedBytes += dwBytes;
    return TRUE;
  }
  // One packed block unpacks into two frames, and each call delivers one. Half 0 reads and unpacks
  // a block, half 1 hands out the kept second frame without touching the ring, so four calls read
  // two blocks. dwPlayedBytes grows by the whole packed block on half 0.
  if (lpLine->dwPlayGsmHalf == 0) {
    UCHAR abBlock[GSM_STREAM_BLOCK_BYTES];
    if (ReadMemBlock(lpRing, abBlock, sizeof(abBlock), TRUE) == 0) {
      return FALSE;
    }
    lpLine->dwPlayedBytes += sizeof(abBlock);
    UnpackGsmFrames(abBlock, lpLine->abPlayGsmFrames);
  }
  RtlCopyMemory(lpbOut, lpLine->abPlayGsmFrames[lpLine->dwPlayGsmHalf], dwBytes);
  lpLine->dwPlayGsmHalf ^= 1;
  return TRUE;
}

NTSTATUS dwQueueEmulationPacket(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, const ULONG* lpdwWords,
                                ULONG dwBytes) {
  return __QueueCommand(lpMainExt, dwSlot, lpLine, 0, lpdwWords, dwBytes, QUEUE_CLASS_ISDNM, QUEUE_ADDRESS_INTERFACE,
                        lpLine->dwNumber, LOG_MINOR_ISDNM_COMMAND);
}

}  // namespace

NTSTATUS dwSendIsdnmEmulationCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (dwMode == lpLine->dwPlayMode) {
    return STATUS_SUCCESS;
  }
  if (lpLine->dwIsdnmEmuBlockSize < 2) {
    LogPrintf("ERROR> 'dwIsdnmEmuBlockSize= 0' for dwLine=%d", dwLine);
    return STATUS_INVALID_PARAMETER;
  }
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  if (dwMode != 0) {
    LogPrintf("DEBUG> Start ISDNM emulation. dwLine=%d, dwIsdnmEmuBlockSizeInBytes=%d", dwLine,
              lpLine->dwIsdnmEmuBlockSize);
    lpLine->dwPlayMode = dwMode;
    const ULONG dwNow = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
    lpLine->dwPlayTick = dwNow != 0 ? dwNow : 1;
  } else {
    LogPrintf("DEBUG> Stop ISDNM emulation. dwLine=%d", dwLine);
    lpLine->dwPlayMode = 0;
    lpLine->dwPlayTick = 0;
  }
  const ULONG dwWord = kEmulationControl << 24 | (dwLine & 0xFF) << 16 |
                       (dwMode != 0 ? kEmulationStart : kEmulationStop) << 8;
  return dwQueueEmulationPacket(lpMainExt, dwSlot, lpLine, &dwWord, sizeof(dwWord));
}

NTSTATUS dwSendPlayCommands(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if (lpLine->bKind == LINE_KIND_ISDNM) {
    return dwSendIsdnmEmulationCommand(lpMainExt, dwSlot, dwLine, dwMode);
  }
  if (dwMode == RECORD_MODE_FAX_TRANSMIT || lpLine->dwRecMode == RECORD_MODE_FAX_TRANSMIT) {
    return dwSetRecordMode(lpMainExt, dwSlot, dwLine, dwMode);
  }
  if (dwMode == lpLine->dwPlayMode) {
    return STATUS_SUCCESS;
  }
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  ULONG dwStoppedRecord = 0;
  if (lpLine->dwCurRecMode != 0 && lpLine->dwCurRecMode != RECORD_MODE_OSCILLOSCOPE) {
    dwStoppedRecord = lpLine->dwRecMode;
    dwBasicSendRecordCommands(lpMainExt, dwSlot, dwLine, 0);
  }
  BOOLEAN blStoppedPlay = FALSE;
  if (dwMode == 0 || lpLine->dwPlayMode != 0) {
    dwBasicSendPlayCommands(lpMainExt, dwSlot, dwLine, 0);
    blStoppedPlay = TRUE;
  }
  if (dwStoppedRecord != 0 || blStoppedPlay) {
    FreeLineVoiceResource(lpMainExt, dwSlot, dwLine);
  }
  NTSTATUS dwResult = STATUS_SUCCESS;
  if (dwMode != 0) {
    if (!blHasVoiceResource(lpLine) && lpLine->bKind == LINE_KIND_E1TS &&
        (lpLine->dwE1CallState == 0 || lpLine->dwE1CallState == 5 || lpLine->dwE1CallState == 6)) {
      LogPrintf("DEBUG>'dwSendPlayCommands'.E1 line not connected for dwHandle=%d, dwLine=%d", dwSlot, dwLine);
      return STATUS_ILLEGAL_FUNCTION;
    }
    const BOOLEAN blPoolFull = !blHasVoiceResource(lpLine) && [&] {
      ULONG dwIndex;
      if (!NT_SUCCESS(dwGetFreeVoiceResource(lpBoard, &dwIndex))) {
        return TRUE;
      }
      lpBoard->bVoiceOwner[dwIndex] = 0;
      return FALSE;
    }();
    if (blPoolFull) {
      LogPrintf("DEBUG>'dwSendPlayCommands'.No free voice resource found for dwHandle=%d, dwLine=%d", dwSlot, dwLine);
      dwResult = STATUS_DEVICE_NOT_READY;
    } else if (!NT_SUCCESS(dwTakeLineVoiceResource(lpMainExt, dwSlot, dwLine, dwStoppedRecord, dwMode))) {
      LogPrintf("DEBUG>'dwSendPlayCommands'.Error call 'lpOpenTspVoiceResource' for dwHandle=%d, dwLine=%d", dwSlot,
                dwLine);
      dwResult = STATUS_DEVICE_NOT_READY;
    } else {
      dwResult = dwBasicSendPlayCommands(lpMainExt, dwSlot, dwLine, dwMode);
      if (!NT_SUCCESS(dwResult)) {
        LogPrintf("DEBUG>'dwSendPlayCommands'.Error call 'dwBasicSendPlayCommands' for dwHandle=%d, dwLine=%d",
                  dwSlot, dwLine);
        FreeLineVoiceResource(lpMainExt, dwSlot, dwLine);
      }
    }
  }
  if (dwStoppedRecord != 0) {
    if (!blHasVoiceResource(lpLine) &&
        !NT_SUCCESS(dwTakeLineVoiceResource(lpMainExt, dwSlot, dwLine, dwStoppedRecord, 0))) {
      LogPrintf("DEBUG>'dwSendPlayCommands'.Restore record. Error call 'lpOpenTspVoiceResource' for dwHandle=%d, "
                "dwLine=%d",
                dwSlot, dwLine);
      lpLine->dwRecMode = 0;
      lpLine->dwCurRecMode = 0;
      return STATUS_DEVICE_NOT_READY;
    }
    if (!NT_SUCCESS(dwBasicSendRecordCommands(lpMainExt, dwSlot, dwLine, dwStoppedRecord))) {
      LogPrintf("DEBUG>'dwSendPlayCommands'.Restore record. Error call 'dwBasicSendRecordCommands' for dwHandle=%d, "
                "dwLine=%d",
                dwSlot, dwLine);
    }
  }
  return dwResult;
}

NTSTATUS dwPlayLineData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode, const UCHAR* lpbData,
                        ULONG dwLength, PULONG lpdwTaken) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  *lpdwTaken = 0;
  if (lpbData == nullptr || dwLength == 0 || dwMode == 0) {
    StopAndEmpty(lpMainExt, dwSlot, dwLine);
    return STATUS_SUCCESS;
  }
  TMemBlock* lpRing = &lpLine->mbPlayLineBuf;
  // The ring keeps one byte free to tell full from empty: a write takes all of its data or none.
  if (dwGetMemBlockFree(lpRing) <= dwLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  const BOOLEAN blIdle = lpLine->dwPlayMode == 0;
  if (blIdle) {
    EmptyMemBlock(lpRing);
  } else if (lpLine->dwPlayMode != dwMode) {
    EmptyMemBlock(lpRing);
    dwSendPlayCommands(lpMainExt, dwSlot, dwLine, 0);
  }
  *lpdwTaken = _dwWriteMemBlock(lpRing, lpbData, dwLength, 1);
  NotePlayQueue(lpLine);
  if (lpLine->dwPlayMode == 0 && !NT_SUCCESS(dwSendPlayCommands(lpMainExt, dwSlot, dwLine, dwMode))) {
    LogPrintf("DEBUG>'dwSendPlayCommands'.dwLineStartPlay return error for dwHandle=%d, dwLine=%d", dwSlot, dwLine);
  }
  if (dwMode == RECORD_MODE_FAX_TRANSMIT) {
    const NTSTATUS dwStatus = dwTakeFaxTxData(lpMainExt, dwSlot, dwLine);
    if (!NT_SUCCESS(dwStatus)) {
      *lpdwTaken = 0;
    }
    return dwStatus;
  }
  return STATUS_SUCCESS;
}

void dwPumpPlayBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue) {
  const ULONG dwCodec = lpLine->dwPlayMode;
  const ULONG dwBytes = dwCodecPlayBytes(dwCodec);
  if (dwBytes == 0) {
    return;
  }
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // All lines of the board share this buffer, so the caller's lock must cover both filling and
  // queuing it.
  PULONG lpdwCommand = lpBoard->adwPlayCommand;
  // Rounded up to whole words: 33 bytes take 9 words, and the zeroing in the loop keeps the 3
  // padding bytes at 0.
  const ULONG dwDataWords = (dwBytes + 3) / 4;
  BOOLEAN blDry = FALSE;
  for (ULONG i = 0; i < dwDue; ++i) {
    RtlZeroMemory(lpdwCommand + kPlayHeaderWords, dwDataWords * sizeof(ULONG));
    if (!blTakePlayBlock(lpLine, dwCodec, reinterpret_cast<PUCHAR>(lpdwCommand + kPlayHeaderWords), dwBytes)) {
      // In stream mode a dry ring just ends this run and the line keeps playing; otherwise it is
      // stopped below, and a later play begins with a fresh GSM block.
      if (lpLine->dwVoiceStreamMode == 0) {
        blDry = TRUE;
        lpLine->dwPlayGsmHalf = 0;
      }
      break;
    }
    // Runs from 0 to 65534 and then wraps to 0, so it fits the low 16 bits of the second word.
    lpLine->dwPlaySequence = (lpLine->dwPlaySequence + 1) % 65535;
    // The length leaves out this first word: 160 data bytes are 40 words, giving a length of 42
    // and 43 words queued.
    lpdwCommand[0] = LINE_COMMAND(kPlayDataOpcode, 0, dwDataWords + 2);
    lpdwCommand[1] = dwCodec << 16 | lpLine->dwPlaySequence;
    lpdwCommand[2] = dwBytes;
    if (lpLine->dwLineWord != 0 &&
        !NT_SUCCESS(dwPutCmdToBoardQueue(lpMainExt, dwSlot, lpLine->dwNumber, lpdwCommand,
                                         kPlayHeaderWords + dwDataWords))) {
      break;
    }
    ReportLineBitsClear(&lpLine->Status, LINE_STATUS_PLAY_ENDED);
    WakeVoiceDeviceWriter(lpMainExt, lpLine, TRUE);
  }
  NotePlayQueue(lpLine);
  WakeVoiceDeviceWriter(lpMainExt, lpLine, TRUE);
  PostPlayEvent(lpMainExt, dwSlot, lpLine);
  if (blDry) {
    dwSendPlayCommands(lpMainExt, dwSlot, lpLine->dwNumber, 0);
    WakeVoiceDeviceWriter(lpMainExt, lpLine, FALSE);
    NotePlayQueue(lpLine);
    PostPlayEvent(lpMainExt, dwSlot, lpLine);
  }
}

void dwPumpIsdnmEmulationBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue) {
  const ULONG dwBlock = lpLine->dwIsdnmEmuBlockSize;
  ULONG adwPacket[1 + ISDNM_EMULATION_BLOCK_MAX / sizeof(ULONG)];
  for (ULONG dwSent = 0; dwSent < dwDue; ++dwSent) {
    if (dwBlock == 0 || dwGetMemBlockUsed(&lpLine->mbPlayLineBuf) < dwBlock) {
      WakeVoiceDeviceWriter(lpMainExt, lpLine, FALSE);
      if (lpLine->dwVoiceStreamMode == 0) {
        dwSendIsdnmEmulationCommand(lpMainExt, dwSlot, lpLine->dwNumber, 0);
      }
      return;
    }
    RtlZeroMemory(adwPacket, sizeof(adwPacket));
    adwPacket[0] = kEmulationData << 24 | (lpLine->dwNumber & 0xFF) << 16 | 0x01 << 8;
    ReadMemBlock(&lpLine->mbPlayLineBuf, &adwPacket[1], dwBlock, TRUE);
    lpLine->dwPlayedBytes += dwBlock;
    dwQueueEmulationPacket(lpMainExt, dwSlot, lpLine, adwPacket, sizeof(ULONG) + ((dwBlock + 3) & ~3u));
    WakeVoiceDeviceWriter(lpMainExt, lpLine, TRUE);
    lpLine->dwPlaySequence = (lpLine->dwPlaySequence + 1) % 65535;
  }
}
