#include "voice_engine.h"

#include <quill/command_word.h>
#include <quill/log_records.h>
#include <quill/voice_formats.h>

#include "board_checks.h"
#include "board_locks.h"
#include "command_queue.h"
#include "conferences.h"
#include "fax_engine.h"
#include "icos_resource.h"
#include "line_links.h"
#include "line_params.h"
#include "line_receipt_handlers.h"
#include "line_status_bits.h"
#include "line_supervision.h"
#include "monitor_log.h"
#include "voice_devices.h"

namespace {

constexpr ULONG kShortReceiptDebugCode = 12;
// Two words precede the voice data in a receipt; the top byte of the first is the codec.
constexpr ULONG kReceiptDataOffset = 2 * sizeof(ULONG);
constexpr ULONG kGsmFrameWords = 17;

BOOLEAN blIsFaxMode(ULONG dwMode) { return dwMode == RECORD_MODE_FAX_RECEIVE || dwMode == RECORD_MODE_FAX_TRANSMIT; }

// An owner byte of 0 marks a free resource. A board with no voice resources counts as full.
BOOLEAN blPoolIsFull(const TBoard* lpBoard) {
  for (ULONG i = 0; i < lpBoard->dwVoiceResourceCount && i < QUILLMX_VOICE_RESOURCES; ++i) {
    if (lpBoard->bVoiceOwner[i] == 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// An index at or past the pool size means that the line holds no resource.
BOOLEAN blHasVoiceResource(const TLine* lpLine) { return lpLine->dwVoiceResource < QUILLMX_VOICE_RESOURCES; }

NTSTATUS dwQueueOne(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwOpcode, ULONG dwParam) {
  const ULONG dwWord = LINE_COMMAND(dwOpcode, dwParam, dwLine);
  return dwPutCmdToBoardQueue(lpMainExt, dwSlot, dwLine, &dwWord, 1);
}

// Recording in a fax mode ends: the voice output leaves the line and the line's own
// detectors come back.
void EndFaxRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  dwLinkVoiceResourceToLine(lpMainExt, dwSlot, dwLine, FALSE);
  if ((lpLine->Status.dwState & LINE_STATUS_ACTIVE) != 0) {
    dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, TRUE);
  }
  dwQueueOne(lpMainExt, dwSlot, dwLine, 0xAA, lpLine->Params.dwLevelMode);
  if (blCancelFaxSession(lpLine)) {
    LogPrintf("DEBUG>'dwSetRecordMode'.Fax session cancelled by user on Line=%d", dwLine);
  }
  if (lpLine->dwCurRecMode == RECORD_MODE_FAX_RECEIVE) {
    WakeVoiceDeviceReader(lpMainExt, lpLine, FALSE);
  } else {
    EndFaxTransmitPlay(lpMainExt, lpLine);
  }
}

void BeginFaxRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  lpLine->Status.dwEvent22Value = 0;  // the fax word
  ClearFaxState(lpLine);
  dwSetLineIcosResource(lpMainExt, dwSlot, dwLine, FALSE);
  dwQueueOne(lpMainExt, dwSlot, dwLine, 0xAA, 0);
  dwLinkVoiceResourceToLine(lpMainExt, dwSlot, dwLine, TRUE);
}

// Lines of other kinds give FALSE whatever their call state holds; state 5 counts as not connected
// only on request.
BOOLEAN blE1NotConnected(const TLine* lpLine, BOOLEAN blAlsoState5) {
  return lpLine->bKind == LINE_KIND_E1TS &&
         (lpLine->dwE1CallState == 0 || lpLine->dwE1CallState == 6 || (blAlsoState5 && lpLine->dwE1CallState == 5));
}

// Reports the ring's present fill, which falls as data are read, unlike the running total in
// lpLine->dwRecordedBytes.
void NoteRecordedBytes(TLine* lpLine) {
  lpLine->Status.dwEvents |= LINE_STATUS_RECORDED_DATA;
  lpLine->Status.dwRecordedBytes = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
}

void StoreRecorded(TLine* lpLine, const void* lpData, ULONG dwBytes) {
  if (lpLine->dwLineWord == 0) {
    return;
  }
  if (_dwWriteMemBlock(&lpLine->mbRecLineBuf, lpData, dwBytes, 1) != 0) {
    lpLine->dwRecordedBytes += dwBytes;
    return;
  }
  lpLine->dwRecordLostBytes += dwBytes;
  LogPrintf("ERROR>'WriteVoiceBlock'. Record buffer full. dwLine=%d, lost %d bytes, Lost=%d", lpLine->dwNumber, dwBytes,
            lpLine->dwRecordLostBytes);
}

// The codec test guards the table index. Time advances per receipt, even if the ring then drops
// the block.
void AdvanceVoxSampleCount(TLine* lpLine) {
  if (blIsVoiceCodec(lpLine->dwRecMode)) {
    lpLine->dwSampleCount += g_aCodecBlockFormats[lpLine->dwRecMode].dwSamples;
  }
}

}  // namespace

// Two bytes of the board's block are not voice data. The zero test keeps an unknown codec from
// wrapping below zero to a huge length.
ULONG dwCodecRecordBytes(ULONG dwCodec) {
  const ULONG dwBlock = dwGetCodecBoardBlockSize(dwCodec);
  return dwBlock != 0 ? dwBlock - 2 : 0;
}

// GSM differs by direction: 34 bytes come from the board, but 33 go to it.
ULONG dwCodecPlayBytes(ULONG dwCodec) {
  return blIsGsmCodec(dwCodec) ? sizeof(TLine::abPlayGsmFrames[0]) : dwCodecRecordBytes(dwCodec);
}

void PackGsmFrames(const USHORT awFrames[2][17], PUCHAR lpbBlock) {
  RtlZeroMemory(lpbBlock, GSM_STREAM_BLOCK_BYTES);
  // Each frame gives 65 nibbles, low nibble first, and the last three of its 68 are dropped.
  // Nibble k = 65 is frame 1's first and lands in the high half of byte 32, which both frames
  // share; the OR therefore needs the block cleared first.
  for (ULONG k = 0; k < 2 * GSM_STREAM_BLOCK_BYTES; ++k) {
    const ULONG j = k % GSM_STREAM_BLOCK_BYTES;
    const ULONG dwNibble = (awFrames[k / GSM_STREAM_BLOCK_BYTES][j / 4] >> (4 * (j % 4))) & 0xF;
    lpbBlock[k / 2] |= static_cast<UCHAR>(dwNibble << (k % 2 != 0 ? 4 : 0));
  }
}

void UnpackGsmFrames(const UCHAR* lpbBlock, UCHAR abFrames[2][33]) {
  RtlZeroMemory(abFrames, 2 * 33);
  // Reverses PackGsmFrames: the high half of block byte 32 becomes the low half of frame 1's byte
  // 0. The 65 nibbles leave the high half of each frame's last byte at zero.
  for (ULONG k = 0; k < 2 * GSM_STREAM_BLOCK_BYTES; ++k) {
    const ULONG dwNibble = (lpbBlock[k / 2] >> (k % 2 != 0 ? 4 : 0)) & 0xF;
    const ULONG j = k % GSM_STREAM_BLOCK_BYTES;
    abFrames[k / GSM_STREAM_BLOCK_BYTES][j / 2] |= static_cast<UCHAR>(dwNibble << (j % 2 != 0 ? 4 : 0));
  }
}

// Resetting the indexes is enough for recording, as the next receipt overwrites frame 0 and a lone
// first half is never stored.
void ClearLineGsmStaging(TLine* lpLine) {
  lpLine->dwRecGsmHalf = 0;
  lpLine->dwPlayGsmHalf = 0;
}

NTSTATUS dwSetRecordMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if (blInConference(lpLine)) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  const ULONG dwCurrent = lpLine->dwCurRecMode;
  if ((dwCurrent != 0 && lpLine->dwRecMode == dwMode) || (dwCurrent == 0 && dwMode == 0)) {
    return STATUS_SUCCESS;
  }
  ULONG dwStoppedPlay = 0;
  if (lpLine->dwPlayMode != 0 && lpLine->dwPlayMode != RECORD_MODE_FAX_TRANSMIT) {
    dwStoppedPlay = lpLine->dwPlayMode;
    if (!NT_SUCCESS(dwBasicSendPlayCommands(lpMainExt, dwSlot, dwLine, 0))) {
      LogPrintf("ERROR>'dwSetRecordMode'. Error call 'dwBasicSendPlayCommands' for dwHandle=%d, dwLine=%d", dwSlot,
                dwLine);
    }
  }
  const BOOLEAN blStop = (dwMode == 0 || dwCurrent != 0) && lpLine->dwRecMode != 0;
  if (blStop) {
    if (blIsFaxMode(dwCurrent)) {
      EndFaxRecord(lpMainExt, dwSlot, dwLine);
    }
    dwBasicSendRecordCommands(lpMainExt, dwSlot, dwLine, 0);
    if (dwMode != 0) {
      EmptyMemBlock(&lpLine->mbRecLineBuf);
    }
  }
  if (blStop || dwStoppedPlay != 0) {
    FreeLineVoiceResource(lpMainExt, dwSlot, dwLine);
  }
  NTSTATUS dwResult = STATUS_SUCCESS;
  BOOLEAN blOpened = FALSE;
  if (dwMode != 0) {
    if (blE1NotConnected(lpLine, FALSE)) {
      LogPrintf("ERROR>'dwSetRecordMode'. E1 line in not connected for dwHandle=%d, dwLine=%d", dwSlot, dwLine);
      return STATUS_ILLEGAL_FUNCTION;
    }
    if (!blHasVoiceResource(lpLine) && blPoolIsFull(lpBoard)) {
      LogPrintf("ERROR> dwSetRecordMode. No voice resource found.");
      return STATUS_DEVICE_NOT_READY;
    }
    const ULONG dwDecoder = blIsFaxMode(dwMode) ? 0 : dwStoppedPlay;
    if (!NT_SUCCESS(dwTakeLineVoiceResource(lpMainExt, dwSlot, dwLine, dwMode, dwDecoder))) {
      dwResult = STATUS_DEVICE_NOT_READY;
    } else {
      blOpened = TRUE;
      dwResult = dwBasicSendRecordCommands(lpMainExt, dwSlot, dwLine, dwMode);
      if (!NT_SUCCESS(dwResult)) {
        FreeLineVoiceResource(lpMainExt, dwSlot, dwLine);
        blOpened = FALSE;
      }
    }
  }
  if (dwStoppedPlay != 0 &&
      (blOpened || NT_SUCCESS(dwTakeLineVoiceResource(lpMainExt, dwSlot, dwLine, 0, dwStoppedPlay)))) {
    dwBasicSendPlayCommands(lpMainExt, dwSlot, dwLine, dwStoppedPlay);
  }
  if (blOpened && blIsFaxMode(dwMode)) {
    BeginFaxRecord(lpMainExt, dwSlot, dwLine);
  }
  return dwResult;
}

NTSTATUS dwSetOscRecordMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  const ULONG dwOn = dwMode == RECORD_MODE_OSCILLOSCOPE ? 1 : 0;
  const ULONG dwWord = 1 | dwOn << 8;
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  __QueueCommand(lpMainExt, dwSlot, lpLine, lpLine->dwAddressID, &dwWord, sizeof(dwWord), QUEUE_CLASS_OSCILLOSCOPE,
                 QUEUE_ADDRESS_DIRECT, dwLine, LOG_MINOR_INTERFACE_COMMAND);
  lpLine->dwCurRecMode = dwMode;
  return STATUS_SUCCESS;
}

NTSTATUS dwStartLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode) {
  // Neither mode uses a voice resource, so success is returned and a running recording is left
  // alone.
  if (dwMode == RECORD_MODE_NONE || dwMode == RECORD_MODE_OSCILLOSCOPE) {
    return STATUS_SUCCESS;
  }
  return dwSetRecordMode(lpMainExt, dwSlot, dwLine, dwMode);
}

void StopLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  const ULONG dwCurrent = lpLine->dwCurRecMode;
  if (!blHasVoiceResource(lpLine) || dwCurrent == RECORD_MODE_NONE || dwCurrent == RECORD_MODE_OSCILLOSCOPE) {
    return;
  }
  const ULONG dwRequested = lpLine->dwRecMode;
  if (blIsFaxMode(dwCurrent)) {
    dwLinkVoiceResourceToLine(lpMainExt, dwSlot, dwLine, FALSE);
    if (blCancelFaxSession(lpLine)) {
      LogPrintf("DEBUG> Fax session cancelled by end of seance");
    }
  }
  dwBasicSendRecordCommands(lpMainExt, dwSlot, dwLine, 0);
  // A transmission cannot resume: its requested mode would start a fax modem with nothing to
  // send at the next call and send that call's play requests to it.
  if (dwCurrent == RECORD_MODE_FAX_TRANSMIT) {
    EndFaxTransmitPlay(lpMainExt, lpLine);
    return;
  }
  lpLine->dwRecMode = dwRequested;
  WakeVoiceDeviceReader(lpMainExt, lpLine, FALSE);
}

void StopLinePlay(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TBoardSpinGuard Lock(lpMainExt, dwSlot);
  if (lpLine->bKind == LINE_KIND_ISDNM || lpLine->bKind == LINE_KIND_E1MON || !blHasVoiceResource(lpLine) ||
      lpLine->dwPlayMode == 0) {
    return;
  }
  dwBasicSendPlayCommands(lpMainExt, dwSlot, dwLine, 0);
  EmptyMemBlock(&lpLine->mbPlayLineBuf);
  lpLine->Status.dwEvents |= LINE_STATUS_PLAY_QUEUE;
  lpLine->Status.dwPlayQueueBytes = 0;
  SetLineBits(&lpLine->Status, LINE_STATUS_PLAY_ENDED);
  CancelVoiceWrite(lpMainExt, lpLine);
}

// Both directions stop before the resource goes. The lock is dropped between the steps, so the
// caller's own serialization must keep a new start out.
void ReleaseLineVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  StopLineRecord(lpMainExt, dwSlot, dwLine);
  StopLinePlay(lpMainExt, dwSlot, dwLine);
  FreeLineVoiceResource(lpMainExt, dwSlot, dwLine);
}

void WriteVoiceBlock(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwReceipt, ULONG dwWords) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  const ULONG dwCodec = lpdwReceipt[0] >> 24;
  const ULONG dwData = dwCodecRecordBytes(dwCodec);
  if (dwData == 0) {
    LogPrintf("ERROR> Incorrect voice receipt. Unknown codec. dwMesMode=%d, dwLine=%d", dwCodec, dwLine);
    return;
  }
  const ULONG dwBytes = dwWords * sizeof(ULONG);
  if (dwBytes < dwData + kReceiptDataOffset) {
    LogPrintf("ERROR>'WriteVoiceBlock'. Incorrect voice receipt. Length=%d", dwBytes);
    WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_VOICE_RECEIPT, dwSlot, 0, dwLine, lpdwReceipt, dwWords);
    __atomic_store_n(&lpMainExt->dwDebug, kShortReceiptDebugCode, __ATOMIC_RELAXED);
    __atomic_store_n(&lpMainExt->dwPack, lpdwReceipt[0], __ATOMIC_RELAXED);
    FailBoardPass(lpMainExt, dwSlot, BOARD_FAILURE_ERROR_STATE);
    MarkBoardLinesFailed(lpBoard);
    return;
  }
  if (dwCodec != lpLine->dwRecMode) {
    LogPrintf("ERROR> Voice receipt skipped. dwMesMode=%d, dwRecMode=%d, dwLine=%d", dwCodec, lpLine->dwRecMode,
              dwLine);
    return;
  }
  if ((lpLine->Status.dwState & LINE_STATUS_VOX) != 0) {
    lpLine->VoxMode = VOX_MODE_VOICE_RESUMED;
    ReportLineBitsClear(&lpLine->Status, LINE_STATUS_VOX);
    lpLine->Status.dwEvent22Value = 0;  // the VOX block count
  }
  AdvanceVoxSampleCount(lpLine);
  const UCHAR* lpbData = reinterpret_cast<const UCHAR*>(lpdwReceipt) + kReceiptDataOffset;
  if (blIsGsmCodec(dwCodec)) {
    RtlCopyMemory(lpLine->awRecGsmFrames[lpLine->dwRecGsmHalf], lpbData, kGsmFrameWords * sizeof(USHORT));
    lpLine->dwRecGsmHalf ^= 1;
    if (lpLine->dwRecGsmHalf == 0) {
      UCHAR abBlock[GSM_STREAM_BLOCK_BYTES];
      PackGsmFrames(lpLine->awRecGsmFrames, abBlock);
      StoreRecorded(lpLine, abBlock, sizeof(abBlock));
    }
  } else {
    StoreRecorded(lpLine, lpbData, dwData);
  }
  NoteRecordedBytes(lpLine);
  WakeVoiceDeviceReader(lpMainExt, lpLine, lpLine->VoxMode != VOX_MODE_VOICE_RESUMED);
}

ULONG dwReadLineRecordData(TLine* lpLine, PUCHAR lpbBuffer, ULONG dwLength) {
  if (lpbBuffer == nullptr) {
    EmptyMemBlock(&lpLine->mbRecLineBuf);
    lpLine->Status.dwRecordedBytes = 0;
    return 0;
  }
  const ULONG dwUsed = dwGetMemBlockUsed(&lpLine->mbRecLineBuf);
  const ULONG dwTaken = ReadMemBlock(&lpLine->mbRecLineBuf, lpbBuffer, dwUsed < dwLength ? dwUsed : dwLength, TRUE);
  // Status.dwRecordedBytes still shows the level before this read; the caller refreshes it, as
  // dwIoctlGetVoiceData does.
  lpLine->dwUserReadBytes += dwTaken;
  return dwTaken;
}
