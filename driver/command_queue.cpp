#include "command_queue.h"

#include <quill/command_word.h>
#include <quill/log_records.h>

#include "monitor_device.h"
#include "monitor_log.h"
#include "process_context.h"

namespace {

// An endpoint word holds its kind from bit 14 up and its number in the low 14 bits: 0x4005 is kind
// 1, number 5. The shift keeps all higher bits, so a stray bit above 15 gives a kind above 2
// rather than being lost.
constexpr ULONG kEndpointKindShift = 14;
constexpr ULONG kEndpointNumberMask = 0x3FFF;
// Equals kind 2 shifted by 14, so a rewritten voice endpoint still reads as kind 2.
constexpr ULONG kEndpointVoiceFlag = 0x8000;
constexpr ULONG kEndpointMaxTranslatedKind = 2;

// A packet as it goes into a ring: header and payload in one block on the stack.
struct TPacket {
  THPIHdr Header;
  ULONG adwPayload[QUEUE_MAX_BATCH_WORDS];
};
// Rules out padding: dwQueuePacket copies header and payload as one run of words into the
// last-command arrays and the monitor record.
static_assert(sizeof(TPacket) == QUEUE_MAX_PACKET_BYTES);

// Both limits must hold before Lines is indexed. H.100 interface lines are numbered from
// dwMaxLines on, so they have no record here and their callers work with a null line.
BOOLEAN blHasLineRecord(const TBoard* lpBoard, ULONG dwLine) {
  return dwLine < lpBoard->dwMaxLines && dwLine < QUILLMX_MAX_LINES;
}

// The line's voice resource, with its VoiceAddressID refreshed from the board's table.
BOOLEAN blGetVoiceResource(TBoard* lpBoard, ULONG dwLine, PULONG lpdwResource) {
  if (!blHasLineRecord(lpBoard, dwLine)) {
    return FALSE;
  }
  TLine* lpLine = &lpBoard->Lines[dwLine];
  // The index is checked before it reads dwVoiceResourceID; a value outside the table counts as
  // having no voice resource.
  if (lpLine->dwVoiceResource >= QUILLMX_VOICE_RESOURCES) {
    return FALSE;
  }
  // dwGetPacketAddress later takes the packet's address from this field, so a stale value would
  // send the command to the wrong resource.
  lpLine->VoiceAddressID = lpBoard->dwVoiceResourceID[lpLine->dwVoiceResource];
  *lpdwResource = lpLine->dwVoiceResource;
  return TRUE;
}

// A refused batch that says the board's driver is out of step: the board paths' failure.
NTSTATUS dwFailBatch(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwFirstWord, ULONG dwDebugCode) {
  // Relaxed stores keep each of the three fields whole but promise no order between them.
  __atomic_store_n(&lpMainExt->dwPack, dwFirstWord, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDebug, dwDebugCode, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, QUEUE_ERROR_STATE, __ATOMIC_RELAXED);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_BOARD_FAILURE);
  return STATUS_IO_DEVICE_ERROR;
}

// One endpoint of a link command: kinds 0 and 1 name a line (translated to its real line),
// kind 2 the voice resource of a line; higher kinds pass for a source and are refused for
// a destination.
enum TEndpointResult { ENDPOINT_OK, ENDPOINT_NO_LINE, ENDPOINT_NO_VOICE, ENDPOINT_BAD_KIND };

TEndpointResult TranslateEndpoint(TBoard* lpBoard, ULONG* lpdwWord, BOOLEAN blDestination, PULONG lpdwNumber) {
  const ULONG dwKind = *lpdwWord >> kEndpointKindShift;
  const ULONG dwNumber = *lpdwWord & kEndpointNumberMask;
  *lpdwNumber = dwNumber;
  if (dwKind > kEndpointMaxTranslatedKind) {
    return blDestination ? ENDPOINT_BAD_KIND : ENDPOINT_OK;
  }
  if (dwKind == kEndpointMaxTranslatedKind) {
    ULONG dwResource;
    if (!blGetVoiceResource(lpBoard, dwNumber, &dwResource)) {
      return ENDPOINT_NO_VOICE;
    }
    *lpdwWord = dwResource | kEndpointVoiceFlag;
    return ENDPOINT_OK;
  }
  ULONG dwRealLine;
  if (!NT_SUCCESS(dwGetRealLineNumber(lpBoard, dwNumber, &dwRealLine)) || dwRealLine > kEndpointNumberMask) {
    return ENDPOINT_NO_LINE;
  }
  *lpdwWord = dwKind << kEndpointKindShift | dwRealLine;
  return ENDPOINT_OK;
}

// Words 2 and 3 of a link command. On failure the log and the monitor copy say which end.
NTSTATUS dwTranslateLink(TBoard* lpBoard, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwOriginal, ULONG dwCount,
                         PULONG lpdwWords) {
  ULONG dwNumber;
  // The source is translated first and a failure there ends the call, so one bad link reports one
  // end. Reading words 2 and 3 relies on the opcode entry's bMinWords, which dwPutCmdToBoardQueue
  // has checked.
  switch (TranslateEndpoint(lpBoard, &lpdwWords[2], FALSE, &dwNumber)) {
    case ENDPOINT_NO_LINE:
      LogPrintf("Error>'dwPutCmdToBoardQueue'.Cannot get real source line number (int, summ) for LogicLine=%d",
                dwNumber);
      WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
      return STATUS_ILLEGAL_FUNCTION;
    case ENDPOINT_NO_VOICE:
      LogPrintf("ERROR>'dwPutCmdToBoardQueue'. Cannot get real source voice resource number by for LogicLine=%d",
                dwNumber);
      WriteMonitorCommandRecord(LOG_MINOR_SWITCH_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
      return STATUS_ILLEGAL_FUNCTION;
    default:
      break;
  }
  switch (TranslateEndpoint(lpBoard, &lpdwWords[3], TRUE, &dwNumber)) {
    case ENDPOINT_NO_LINE:
      LogPrintf("Error>'dwPutCmdToBoardQueue'.Cannot get real dest line number (int, summ) for LogicLine=%d",
                dwNumber);
      WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
      return STATUS_ILLEGAL_FUNCTION;
    case ENDPOINT_NO_VOICE:
      LogPrintf("ERROR>'dwPutCmdToBoardQueue'. Cannot get real dest voice res number by for LogicLine=%d",
                dwNumber);
      WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
      return STATUS_ILLEGAL_FUNCTION;
    // Reached for a destination only, since TranslateEndpoint lets the same kinds pass when
    // blDestination is FALSE.
    case ENDPOINT_BAD_KIND:
      LogPrintf("Error>'dwPutCmdToBoardQueue'.Invalid dest res type for LogicLine=%d", dwNumber);
      return STATUS_ILLEGAL_FUNCTION;
    default:
      return STATUS_SUCCESS;
  }
}

// Replaces word dwIndex (a logical line) by its real line.
BOOLEAN blTranslateWord(const TBoard* lpBoard, PULONG lpdwWords, ULONG dwIndex) {
  // dwGetRealLineNumber writes its output even when it fails, so the result goes to a local first
  // and the batch word changes only on success.
  ULONG dwRealLine;
  if (!NT_SUCCESS(dwGetRealLineNumber(lpBoard, lpdwWords[dwIndex], &dwRealLine))) {
    return FALSE;
  }
  lpdwWords[dwIndex] = dwRealLine;
  return TRUE;
}

// The opcode's translation of the batch (lpdwWords is the caller's copy to change).
NTSTATUS dwTranslateBatch(TBoard* lpBoard, ULONG dwSlot, ULONG dwLine, const TOpcodeEntry* lpEntry,
                          const ULONG* lpdwOriginal, ULONG dwCount, PULONG lpdwWords) {
  ULONG dwValue;
  // Failures here answer STATUS_ILLEGAL_FUNCTION and leave the device error state alone, unlike
  // dwFailBatch: one line could not be translated, which says nothing about the board as a whole.
  // Handlings without a case send the batch as it came.
  switch (lpEntry->Handling) {
    case OPCODE_REAL_LINE:
      // The line comes from the dwLine argument; whatever line the caller put into word 0 is
      // replaced.
      if (!NT_SUCCESS(dwGetRealLineNumber(lpBoard, dwLine, &dwValue))) {
        WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
        return STATUS_ILLEGAL_FUNCTION;
      }
      lpdwWords[0] = LINE_COMMAND_WITH_LINE(lpdwWords[0], dwValue);
      return STATUS_SUCCESS;
    case OPCODE_VOICE_RESOURCE:
      if (!blGetVoiceResource(lpBoard, dwLine, &dwValue)) {
        // Play data for a line whose resource went away meanwhile is expected: no log.
        if (LINE_COMMAND_OPCODE(lpdwWords[0]) != 0xC2) {
          LogPrintf("ERROR>'dwPutCmdToBoardQueue': Cannot get real voice resource number by "
                    "'dwGetVoiceResNumberForCommand'");
          WriteMonitorCommandRecord(LOG_MINOR_VOICE_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
        }
        return STATUS_ILLEGAL_FUNCTION;
      }
      // For these opcodes the line field of word 0 carries the index of the voice resource instead
      // of a line.
      lpdwWords[0] = LINE_COMMAND_WITH_LINE(lpdwWords[0], dwValue);
      return STATUS_SUCCESS;
    case OPCODE_SECOND_WORD:
    case OPCODE_SECOND_WORD_SWITCH: {
      // Voice-resource allocation words carry a resource, not a line.
      const ULONG dwHigh = lpdwWords[0] >> 16;
      // The order of the tests matters: an allocation word such as 0xCF010000 is recognised first,
      // so blTranslateWord does not take the resource number in word 1 for a logical line and
      // change it.
      if (dwHigh == 0xCF01 || dwHigh == 0xCF81 || blTranslateWord(lpBoard, lpdwWords, 1)) {
        return STATUS_SUCCESS;
      }
      LogPrintf("Error$dwPutCmdToBoardQueue>. Cannot get real line number for LogicLine=%d", lpdwOriginal[1]);
      WriteMonitorCommandRecord(lpEntry->Handling == OPCODE_SECOND_WORD ? LOG_MINOR_INTERFACE_COMMAND
                                                                        : LOG_MINOR_SWITCH_COMMAND,
                                dwSlot, dwLine, lpdwOriginal, dwCount);
      return STATUS_ILLEGAL_FUNCTION;
    }
    case OPCODE_THIRD_WORD_SWITCH:
      if (blTranslateWord(lpBoard, lpdwWords, 2)) {
        return STATUS_SUCCESS;
      }
      LogPrintf("Error$dwPutCmdToBoardQueue> Cannot get real line number fo LogicLine=%d", lpdwOriginal[2]);
      WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, dwSlot, dwLine, lpdwOriginal, dwCount);
      return STATUS_ILLEGAL_FUNCTION;
    case OPCODE_LINK:
      return dwTranslateLink(lpBoard, dwSlot, dwLine, lpdwOriginal, dwCount, lpdwWords);
    default:
      return STATUS_SUCCESS;
  }
}

// The resource address of the packet; 0 when there is none (logged).
ULONG dwGetPacketAddress(const TBoard* lpBoard, ULONG dwSlot, const TLine* lpLine, ULONG dwAddress,
                         ULONG dwAddressKind, ULONG dwLine) {
  // A missing line or a zero address ends as 0, which dwQueuePacket refuses, so the messages
  // logged as warnings also mean that the packet is not sent.
  switch (dwAddressKind) {
    case QUEUE_ADDRESS_INTERFACE:
      if (lpLine == nullptr) {
        LogPrintf("v ERROR>'__QueueCommand' INTERFACE. lpLine= 0. dwHandle=%d", dwSlot);
        return 0;
      }
      if (lpLine->dwAddressID == 0) {
        LogPrintf("v WARNING>'__QueueCommand' _INTERFACE_. dwAddressID= 0 for line. dwHandle=%d, dwLine=%d", dwSlot,
                  dwLine);
      }
      return lpLine->dwAddressID;
    case QUEUE_ADDRESS_VOICE:
      if (lpLine == nullptr) {
        LogPrintf("v ERROR>'__QueueCommand'.VOICE. lpLine=0. dwHandle=%d", dwSlot);
        return 0;
      }
      // Batches from dwPutCmdToBoardQueue with voice-resource handling have just had this field
      // refreshed by blGetVoiceResource. Packets from __QueueCommand skip that step and use the
      // value stored last.
      if (lpLine->VoiceAddressID == 0) {
        LogPrintf("v WARNING>'__QueueCommand'.VOICE.VoiceAddressID= 0 for line, dwHandle=%d, dwLine=%d", dwSlot,
                  dwLine);
      }
      return lpLine->VoiceAddressID;
    case QUEUE_ADDRESS_SWITCH:
      if (lpBoard->dwSwitchID == 0) {
        LogPrintf("v ERROR>'__QueueCommand'.SWITCH.lpBoard->dwSwitchID= 0. dwHandle=%d", dwSlot);
      }
      return lpBoard->dwSwitchID;
    case QUEUE_ADDRESS_DIRECT:
      if (dwAddress == 0) {
        LogPrintf("v ERROR>'__QueueCommand'._DIRECT_.dwCtrlAddressID= 0. dwHandle=%d", dwSlot);
      }
      return dwAddress;
    default:
      LogPrintf("v ERROR>'__QueueCommand'.Unknown CmdType, dwHandle=%d", dwSlot);
      return 0;
  }
}

// A class kind without a case is sent as a line packet, not refused, so a new kind needs its own
// case here.
UCHAR bGetPacketClass(ULONG dwClassKind) {
  switch (dwClassKind) {
    case QUEUE_CLASS_E1:
      return HPI_CLASS_E1;
    case QUEUE_CLASS_ISDNM:
      return HPI_CLASS_ISDNM;
    case QUEUE_CLASS_OSCILLOSCOPE:
      return HPI_CLASS_OSCILLOSCOPE;
    default:
      return HPI_CLASS_LINE;
  }
}

// Header with commit 0, payload with commit 1: the reader sees both or neither.
BOOLEAN blWritePacket(TMemBlock* lpRing, const TPacket* lpPacket, ULONG dwPayloadBytes) {
  if (_dwWriteMemBlock(lpRing, &lpPacket->Header, HPI_HEADER_SIZE, 0) == 0) {
    return FALSE;
  }
  if (_dwWriteMemBlock(lpRing, lpPacket->adwPayload, dwPayloadBytes, 1) == 0) {
    // The header is already staged. Left there, it would be published by the next packet's commit,
    // ahead of that packet's own header.
    DiscardStagedMemBlock(lpRing);
    return FALSE;
  }
  return TRUE;
}

// Packets the monitor gets a copy of: all but play data and the voice-block words.
BOOLEAN blIsCopiedToMonitor(ULONG dwClassKind, ULONG dwFirstWord) {
  // Decided before the first word is looked at, because an ISDNM payload is not a line command and
  // may hold bytes that merely resemble an excluded one.
  if (dwClassKind == QUEUE_CLASS_ISDNM) {
    return TRUE;
  }
  // The mask compares the top byte and bits 8 to 15 and ignores the rest: 0x07230145 is left out,
  // 0x07230245 is copied.
  return LINE_COMMAND_OPCODE(dwFirstWord) != 0xC2 && (dwFirstWord & 0xFF00FF00u) != 0x07000100u;
}

// Frames the payload already in the packet and writes it to the ring of the caller's context.
NTSTATUS dwQueuePacket(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwAddress, TPacket* lpPacket,
                       ULONG dwBytes, ULONG dwClassKind, ULONG dwAddressKind, ULONG dwLine, ULONG dwMinor) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // The class outranks the address kind, and both outrank the minor the caller passed.
  if (dwClassKind == QUEUE_CLASS_ISDNM) {
    dwMinor = LOG_MINOR_ISDNM_COMMAND;
  } else if (dwAddressKind == QUEUE_ADDRESS_SWITCH) {
    dwMinor = LOG_MINOR_SWITCH_COMMAND;
  }
  // A payload of 5 bytes becomes 8 bytes, or 2 words. The unused bytes travel with the packet,
  // which is why __QueueCommand zeroes them.
  const ULONG dwPayloadBytes = (dwBytes + 3) & ~3u;
  const ULONG dwPayloadWords = dwPayloadBytes / sizeof(ULONG);
  const ULONG dwResource = dwGetPacketAddress(lpBoard, dwSlot, lpLine, dwAddress, dwAddressKind, dwLine);
  // Checked before anything reaches a ring. The header is not filled yet, so this record holds the
  // payload alone, while the one at the end of the method holds header and payload.
  if (dwResource == 0) {
    WriteMonitorCommandRecord(dwMinor, dwSlot, dwLine, lpPacket->adwPayload, dwPayloadWords);
    return STATUS_ILLEGAL_FUNCTION;
  }
  THPIHdr& Header = lpPacket->Header;
  // The size counts header and padding. The narrowing loses nothing, because callers keep the
  // payload within the packet limit of at most 2047 bytes.
  Header.Size = static_cast<USHORT>(HPI_HEADER_SIZE + dwPayloadBytes);
  Header.bClass = bGetPacketClass(dwClassKind);
  Header.bSubClass = HPI_SUBCLASS_NONE;
  // Bits 8 to 15 of the first word, its second byte, decide the subclass. With a one-byte payload
  // that byte is padding, hence the test on dwBytes.
  if (dwClassKind == QUEUE_CLASS_OSCILLOSCOPE && dwAddressKind == QUEUE_ADDRESS_DIRECT && dwBytes > 1 &&
      ((lpPacket->adwPayload[0] >> 8) & 0xFF) != 0) {
    Header.bSubClass = HPI_SUBCLASS_OSCILLOSCOPE_DIRECT;
  }
  Header.dwAddress = dwHpiAddress(dwResource, dwSlot);
  // Derived from the address just stored, so it has to come second.
  Header.dwAddress2 = dwHpiAddress2(Header.dwAddress);

  // Asked once, so that the ring, the last-command copy and the log text agree on the context.
  const BOOLEAN blDpc = blIsDpcContext(lpMainExt);
  TMemBlock* lpRing = blDpc ? &lpBoard->mbDpcTmsQueue : &lpBoard->mbIoctlTmsQueue;
  const ULONG dwPacketWords = HPI_HEADER_SIZE / sizeof(ULONG) + dwPayloadWords;
  // The copy is made before the ring write, so it also shows a packet that the ring then refuses.
  // Separate arrays keep the DPC and the request paths from overwriting each other's copy.
  if (blIsMonitorOpen(lpMainExt)) {
    RtlCopyMemory(blDpc ? lpBoard->adwLastDpcCommand : lpBoard->adwLastIoctlCommand, lpPacket,
                  dwPacketWords * sizeof(ULONG));
    (blDpc ? lpBoard->dwLastDpcCommandWords : lpBoard->dwLastIoctlCommandWords) = dwPacketWords;
  }
  NTSTATUS dwStatus = STATUS_SUCCESS;
  // An overflow is not retried: the packet is dropped and the caller gets STATUS_DEVICE_BUSY, for
  // which NT_SUCCESS is false. The monitor copy below is still written, so a record there does not
  // prove that the packet was queued.
  if (!blWritePacket(lpRing, lpPacket, dwPayloadBytes)) {
    LogPrintf(blDpc ? "ERROR>'__QueueCommand'.Error write data by _dwWriteMemBlock. 'Dpc' TMS queue overflow. "
                      "dwHandle=%d"
                    : "ERROR>'__QueueCommand'.Error write data by '_dwWriteMemBlock'. 'Ioctl' TMS queue overflow. "
                      "dwHandle=%d",
              dwSlot);
    dwStatus = STATUS_DEVICE_BUSY;
  }
  if (blIsCopiedToMonitor(dwClassKind, lpPacket->adwPayload[0])) {
    WriteMonitorCommandRecord(dwMinor, dwSlot, dwLine, reinterpret_cast<const ULONG*>(lpPacket), dwPacketWords);
  }
  return dwStatus;
}

}  // namespace

// Relaxed order is enough, because a thread sees its own last store and another thread's pointer
// does not equal its own.
void EnterDpcContext(TMainExt* lpMainExt) {
  __atomic_store_n(&lpMainExt->lpDpcThread, KeGetCurrentThread(), __ATOMIC_RELAXED);
}

// Has to end what EnterDpcContext began, or later requests on the same thread would still be sent
// to the 'Dpc' ring.
void LeaveDpcContext(TMainExt* lpMainExt) { __atomic_store_n(&lpMainExt->lpDpcThread, nullptr, __ATOMIC_RELAXED); }

// Tests for the marked thread, not merely for a running pass, so a request on another processor
// still gets FALSE while the DPC works.
BOOLEAN blIsDpcContext(const TMainExt* lpMainExt) {
  return __atomic_load_n(&lpMainExt->lpDpcThread, __ATOMIC_RELAXED) == KeGetCurrentThread();
}

NTSTATUS dwGetRealLineNumber(const TBoard* lpBoard, ULONG dwLine, PULONG lpdwRealLine) {
  *lpdwRealLine = dwLine;
  if (!blHasLineRecord(lpBoard, dwLine)) {
    // With dwMaxLines 120 and 16 H.100 lines, 120 to 135 stand for themselves and 136 fails. The
    // lower bound is tested first so that the unsigned subtraction cannot wrap.
    const BOOLEAN blH100Line = lpBoard->bH100Present != 0 && dwLine >= lpBoard->dwMaxLines &&
                               dwLine - lpBoard->dwMaxLines < lpBoard->dwH100LineCount;
    return blH100Line ? STATUS_SUCCESS : STATUS_ILLEGAL_FUNCTION;
  }
  const TLine& Line = lpBoard->Lines[dwLine];
  if (Line.bKind != LINE_KIND_E1TS || Line.dwOwnRealLine != 0) {
    return STATUS_SUCCESS;
  }
  // The output still holds the logical number at this point, so callers must go by the status and
  // not by the value.
  if (Line.lpE1TsInfo == nullptr) {
    return STATUS_ILLEGAL_FUNCTION;
  }
  *lpdwRealLine = Line.lpE1TsInfo->dwLine;
  return STATUS_SUCCESS;
}

NTSTATUS dwPutCmdToBoardQueue(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwWords,
                              ULONG dwCount) {
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_INVALID_HANDLE;
  }
  // Comes before the test for an empty batch, so an excessive count with a null pointer also
  // counts as a board failure; that is why word 0 is read only after a null check.
  if (dwCount > QUEUE_MAX_BATCH_WORDS) {
    LogPrintf("ERROR>'dwPutCmdToBoardQueue'. Command too long. dwHandle=%d, dwCount=%d", dwSlot, dwCount);
    return dwFailBatch(lpMainExt, dwSlot, dwLine, lpdwWords != nullptr ? lpdwWords[0] : 0,
                       DEBUG_CODE_BATCH_TOO_LONG);
  }
  if (dwCount == 0 || lpdwWords == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  const TOpcodeEntry* lpEntry = lpGetOpcodeEntry(LINE_COMMAND_OPCODE(lpdwWords[0]));
  if (lpEntry->Handling == OPCODE_UNKNOWN) {
    WriteMonitorCommandRecord(lpEntry->bMinor, dwSlot, dwLine, lpdwWords, dwCount);
    return dwFailBatch(lpMainExt, dwSlot, dwLine, lpdwWords[0], DEBUG_CODE_UNKNOWN_OPCODE);
  }
  // Tested ahead of the minimum length, so a dropped opcode succeeds however few words it brings.
  if (lpEntry->Handling == OPCODE_DROPPED) {
    return STATUS_SUCCESS;
  }
  // Keeps the translation from reading words of the stack packet that were not copied into it.
  if (dwCount < lpEntry->bMinWords) {
    LogPrintf("ERROR>'dwPutCmdToBoardQueue'. Too few words for the command. Word=%X, dwCount=%d", lpdwWords[0],
              dwCount);
    return STATUS_INVALID_PARAMETER;
  }
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // Only the first dwCount payload words get a value. That suffices, because the size, the ring
  // write and the copies all follow dwCount.
  TPacket Packet;
  RtlCopyMemory(Packet.adwPayload, lpdwWords, dwCount * sizeof(ULONG));
  const NTSTATUS dwStatus = dwTranslateBatch(lpBoard, dwSlot, dwLine, lpEntry, lpdwWords, dwCount, Packet.adwPayload);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // Looked up by the logical line, the same record whose VoiceAddressID the translation may just
  // have refreshed. It is null for an H.100 interface line, which suits opcodes addressed to the
  // switch.
  TLine* lpLine = blHasLineRecord(lpBoard, dwLine) ? &lpBoard->Lines[dwLine] : nullptr;
  return dwQueuePacket(lpMainExt, dwSlot, lpLine, 0, &Packet, dwCount * sizeof(ULONG), QUEUE_CLASS_LINE,
                       lpEntry->Address, dwLine, lpEntry->bMinor);
}

NTSTATUS __QueueCommand(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwAddress, const void* lpPayload,
                        ULONG dwBytes, ULONG dwClassKind, ULONG dwAddressKind, ULONG dwLine, ULONG dwMinor) {
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    return STATUS_INVALID_HANDLE;
  }
  // Zero bytes must be refused here, since the next step computes dwBytes - 1.
  if (lpPayload == nullptr || dwBytes == 0 || dwBytes > QUEUE_MAX_PAYLOAD_BYTES) {
    LogPrintf("ERROR>'__QueueCommand'. Incorrect command size. dwHandle=%d, dwSize=%d", dwSlot, dwBytes);
    return STATUS_INVALID_PARAMETER;
  }
  TPacket Packet;
  // Clears the last word before the copy so that padding goes out as zeros. For 5 bytes the index
  // is 4 / 4 = 1: the copy fills the first byte of word 1 and the other three stay 0.
  Packet.adwPayload[(dwBytes - 1) / sizeof(ULONG)] = 0;
  RtlCopyMemory(Packet.adwPayload, lpPayload, dwBytes);
  return dwQueuePacket(lpMainExt, dwSlot, lpLine, dwAddress, &Packet, dwBytes, dwClassKind, dwAddressKind, dwLine,
                       dwMinor);
}

namespace {

// The bytes of the whole packets at the front of the ring, at most dwMaxPackets of them, that
// fit in dwRoom; *lpblBad for a bad packet after them.
ULONG dwFittingPackets(const TMemBlock* lpRing, ULONG dwRoom, ULONG dwMaxPackets, BOOLEAN* lpblBad) {
  *lpblBad = FALSE;
  const ULONG dwUsed = dwGetMemBlockUsed(lpRing);
  ULONG dwBytes = 0;
  for (ULONG dwPackets = 0; dwPackets < dwMaxPackets && dwUsed - dwBytes > HPI_HEADER_SIZE; ++dwPackets) {
    USHORT wSize = 0;
    blPeekMemBlockAt(lpRing, dwBytes, &wSize, sizeof(wSize));
    const ULONG dwStride = dwHpiPacketStride(wSize);
    if (wSize == 0 || dwStride > QUEUE_MAX_PACKET_BYTES || dwStride > dwUsed - dwBytes) {
      *lpblBad = TRUE;
      break;
    }
    if (dwStride > dwRoom - dwBytes) {
      break;
    }
    dwBytes += dwStride;
  }
  return dwBytes;
}

ULONG dwTakeFitting(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, ULONG dwMaxPackets, BOOLEAN* lpblBad) {
  if (lpRing == nullptr || lpRing->lpbBuffer == nullptr) {
    *lpblBad = FALSE;
    return 0;
  }
  const ULONG dwBytes = dwFittingPackets(lpRing, dwRoom, dwMaxPackets, lpblBad);
  return dwBytes != 0 ? ReadMemBlock(lpRing, lpbOut, dwBytes, TRUE) : 0;
}

}  // namespace

ULONG dwTakeQueuedPacket(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, BOOLEAN* lpblBad) {
  return dwTakeFitting(lpRing, lpbOut, dwRoom, 1, lpblBad);
}

ULONG dwTakeQueuedPackets(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, BOOLEAN* lpblBad) {
  return dwTakeFitting(lpRing, lpbOut, dwRoom, ~0u, lpblBad);
}

// The target words are read as well as written, so they need a value beforehand. Writing AA BB CC
// at offset 2 over 0x11111111, 0x22222222 gives 0xBBAA1111, 0x222222CC.
void PackBytesToDwords(PULONG lpdwWords, ULONG dwByteOffset, const UCHAR* lpbBytes, ULONG dwCount) {
  for (ULONG k = 0; k < dwCount; ++k) {
    const ULONG dwAt = dwByteOffset + k;
    const ULONG dwShift = (dwAt % 4) * 8;
    ULONG& dwWord = lpdwWords[dwAt / 4];
    // The byte is widened to ULONG before the shift, so a value of 0x80 or more in lane 3 does not
    // land in the sign bit of an int.
    dwWord = (dwWord & ~(0xFFu << dwShift)) | static_cast<ULONG>(lpbBytes[k]) << dwShift;
  }
}
