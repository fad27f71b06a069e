// The class-10 packets of a board in the DPC's pass: the CCP's call messages, the trunks'
// line-status messages and the E1 trace. Runs under the board's spin lock.
#include <quill/e1_records.h>
#include <quill/enums.h>
#include <quill/hpi_header.h>
#include <quill/log_records.h>

#include "command_queue.h"
#include "conferences.h"
#include "e1_call_control.h"
#include "e1_ccp.h"
#include "e1_config.h"
#include "line_links.h"
#include "line_receipt_handlers.h"
#include "line_sessions.h"
#include "line_status_bits.h"
#include "line_supervision.h"
#include "monitor_log.h"
#include "process_context.h"

namespace {

// Smallest payload blParsePacket accepts. The head is copied out once both the packet and the
// payload's own length byte are known to cover it.
constexpr ULONG kHeadBytes = sizeof(TE1CcpHeader);
// dwFailBoard stores one of these two codes in dwDebug and puts the value that matched nothing in
// dwPack: the resource address or the sub-protocol.
constexpr ULONG kDebugUnknownTrunk = 1930;
constexpr ULONG kDebugUnknownSubProtocol = 993;
// Message types under the line sub-protocol. E1_CCP_RESTART_ACK joins them after
// dwDispatchE1Packet relabels it, so a new value here must differ from that one too.
constexpr UCHAR kLineSynchronised = 0x02;
constexpr UCHAR kLineSyncLost = 0x03;
constexpr UCHAR kLineDChannelUp = 0x04;
constexpr UCHAR kLineDChannelDown = 0x05;
constexpr UCHAR kLineResendEdss1 = 0x0A;

// One incoming message: the packet and its payload as far as its length byte and the packet
// both reach.
struct TE1Packet {
  // Both pointers lead into the caller's buffer and nothing is copied, so the structure is usable
  // no longer than the packet itself.
  const UCHAR* lpbPacket;
  ULONG dwPacketBytes;
  const UCHAR* lpbPayload;
  ULONG dwPayloadBytes;
  ULONG dwResource;
  ULONG dwCrn;
  UCHAR bSubProtocol;
  UCHAR bType;
};

// On FALSE lpPacket is left unfilled, so the caller must then work from the raw pointer and size
// alone.
BOOLEAN blParsePacket(const UCHAR* lpbPacket, ULONG dwBytes, TE1Packet* lpPacket) {
  if (dwBytes < HPI_HEADER_SIZE + kHeadBytes) {
    return FALSE;
  }
  const UCHAR* lpbPayload = lpbPacket + HPI_HEADER_SIZE;
  // Byte 0 is the payload's length, head included. With 40 bytes after the HPI header, a length of
  // 30 gives dwPayloadBytes 30 and a length of 50 gives 40: a message claiming more than arrived
  // is cut short, not refused.
  const ULONG dwLength = lpbPayload[0];
  if (dwLength < kHeadBytes) {
    return FALSE;
  }
  TE1CcpHeader Head;
  RtlCopyMemory(&Head, lpbPayload, sizeof(Head));
  *lpPacket = TE1Packet{lpbPacket,
                        dwBytes,
                        lpbPayload,
                        dwLength < dwBytes - HPI_HEADER_SIZE ? dwLength : dwBytes - HPI_HEADER_SIZE,
                        dwGetE1PacketResource(lpbPacket),
                        Head.wCrn,
                        Head.bSubProtocol,
                        Head.bType};
  return TRUE;
}

// The record takes the packet as received, HPI header included, in whole ULONGs: 30 bytes give 7
// of them, that is 28 bytes.
void CopyToMonitor(ULONG dwMinor, ULONG dwSlot, const TE1Packet& Packet) {
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, dwMinor, dwSlot, 0, 0, reinterpret_cast<const ULONG*>(Packet.lpbPacket),
                     Packet.dwPacketBytes / sizeof(ULONG));
}

NTSTATUS dwFailBoard(TMainExt* lpMainExt, ULONG dwSlot, const TE1Packet& Packet, ULONG dwDebug, ULONG dwPack) {
  ReportE1Mismatch(lpMainExt, dwSlot, Packet.lpbPacket, Packet.dwPacketBytes);
  __atomic_store_n(&lpMainExt->dwDebug, dwDebug, __ATOMIC_RELAXED);
  __atomic_store_n(&lpMainExt->dwPack, dwPack, __ATOMIC_RELAXED);
  FailBoardPass(lpMainExt, dwSlot, BOARD_FAILURE_ERROR_STATE);
  return STATUS_IO_DEVICE_ERROR;
}

// ---- Trunk line status ----

// The release of the slot's call is complete: release bit, idle, no call.
void EndRelease(TLine* lpLine) {
  SetLineBits(&lpLine->Status, LINE_STATUS_RELEASE);
  lpLine->dwE1CallState = E1_STATE_IDLE;
  ForgetE1Call(lpLine);
}

template <class TFn>
void ForTrunkLines(TBoard* lpBoard, const TE1Line& Trunk, TFn&& Fn) {
  for (ULONG i = Trunk.dwFirstLine; i < Trunk.dwEndLine && i < lpBoard->dwMaxLines; ++i) {
    Fn(i, lpBoard->Lines[i]);
  }
}

NTSTATUS dwDispatchLineStatus(TMainExt* lpMainExt, ULONG dwSlot, const TE1Packet& Packet) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  ULONG dwAttic = E1_MAX_ATTICS;
  ULONG dwTrunk = 0;
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS && dwAttic == E1_MAX_ATTICS; ++a) {
    for (ULONG t = 0; t < lpBoard->E1Attics[a].dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      if (lpBoard->E1Attics[a].Lines[t].dwControlAddress == Packet.dwResource) {
        dwAttic = a;
        dwTrunk = t;
        break;
      }
    }
  }
  if (dwAttic == E1_MAX_ATTICS) {
    LogPrintf("ERROR>'dwDispatchE1Packet'. No E1 line for the address. dwHandle=%d, ResID=%0X", dwSlot,
              Packet.dwResource);
    return dwFailBoard(lpMainExt, dwSlot, Packet, kDebugUnknownTrunk, Packet.dwResource);
  }
  TE1Line& Trunk = lpBoard->E1Attics[dwAttic].Lines[dwTrunk];
  TE1Status& Status = lpBoard->E1Status[dwAttic];
  switch (Packet.bType) {
    case kLineSynchronised:
    case kLineSyncLost: {
      const BOOLEAN blSynchronised = Packet.bType == kLineSynchronised;
      Status.dwSyncState[dwTrunk] = blSynchronised ? E1_SYNC_OK : E1_SYNC_LOST;
      Status.dwFlags |= E1_STATUS_SYNC_CHANGED;
      ForTrunkLines(lpBoard, Trunk, [&](ULONG, TLine& Line) {
        Line.dwE1InService = blSynchronised ? 1 : 0;
        if (blSynchronised) {
          ReportLineBitsClear(&Line.Status, LINE_STATUS_OUT_OF_SERVICE);
        } else {
          SetLineBits(&Line.Status, LINE_STATUS_OUT_OF_SERVICE);
        }
      });
      break;
    }
    case kLineDChannelUp:
      Status.dwDChannelState[dwTrunk] = E1_D_CHANNEL_UP;
      Status.dwFlags |= E1_STATUS_DCHANNEL_CHANGED;
      ForTrunkLines(lpBoard, Trunk, [&](ULONG dwLine, TLine& Line) {
        if ((Line.Status.dwState & (LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED)) == 0) {
          PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_E1_RELEASE);
          SetLineBits(&Line.Status, LINE_STATUS_RELEASE);
        }
      });
      break;
    case kLineDChannelDown:
      Status.dwDChannelState[dwTrunk] = E1_D_CHANNEL_DOWN;
      Status.dwFlags |= E1_STATUS_DCHANNEL_CHANGED;
      break;
    case kLineResendEdss1:
      if (lpBoard->dwE1Signalling == E1_SIGNALLING_EDSS1) {
        dwSendE1Edss1Params(lpMainExt, dwSlot, &Trunk);
      }
      break;
    case E1_CCP_RESTART_ACK: {
      lpBoard->dwE1RestartIndication = 0;
      blReadE1Items(lpMainExt, dwSlot, nullptr, Packet.lpbPayload, Packet.dwPayloadBytes);
      const BOOLEAN blDone = lpBoard->dwE1RestartIndication == 0;
      if (dwTrunk == 0) {
        Status.dwFlags |= blDone ? E1_STATUS_RESTART_DONE_TRUNK0 : E1_STATUS_RESTART_FAILED_TRUNK0;
      } else {
        Status.dwFlags |= blDone ? E1_STATUS_RESTART_DONE_TRUNK1 : E1_STATUS_RESTART_FAILED_TRUNK1;
      }
      // A restarted trunk holds no calls: a slot still waiting for its RELEASE COMPLETE
      // will get none, and is free again.
      if (blDone) {
        ForTrunkLines(lpBoard, Trunk, [](ULONG, TLine& Line) {
          if (Line.dwE1CallState == E1_STATE_RELEASING) {
            EndRelease(&Line);
          }
        });
      }
      break;
    }
    default:
      break;
  }
  return STATUS_SUCCESS;
}

// ---- CCP messages ----

// A CCP message without a time-slot entry: a RELEASE of a call that never got its slot.
void DispatchWithoutEntry(TMainExt* lpMainExt, ULONG dwSlot, const TE1Packet& Packet) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  if (Packet.dwCrn == 0) {
    LogPrintf("ERROR>'dwDispatchSignalingDevice'.lpGetE1TsInfo call error for ^ message");
    ReportE1Mismatch(lpMainExt, dwSlot, Packet.lpbPacket, Packet.dwPacketBytes);
    return;
  }
  ULONG dwLine = 0;
  while (dwLine < lpBoard->dwMaxLines &&
         (lpBoard->Lines[dwLine].bKind != LINE_KIND_E1TS || lpBoard->Lines[dwLine].dwCrn != Packet.dwCrn)) {
    ++dwLine;
  }
  if (dwLine >= lpBoard->dwMaxLines) {
    LogPrintf("ERROR>'dwDispatchSignalingDevice'.'lpGetE1LineByCRN' call error for ^ message");
    ReportE1Mismatch(lpMainExt, dwSlot, Packet.lpbPacket, Packet.dwPacketBytes);
    return;
  }
  if (Packet.bType != E1_CCP_RELEASE) {
    return;
  }
  TLine* lpLine = &lpBoard->Lines[dwLine];
  SetLineBits(&lpLine->Status, LINE_STATUS_RELEASE);
  lpLine->dwE1CallState = E1_STATE_IDLE;
  ForgetE1Call(lpLine);
  dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, Packet.dwCrn, E1_CCP_RELEASE_COMPLETE, 0);
}

// The line that takes an incoming SETUP: the first idle time slot of the entry's trunk that
// takes part in call control.
BOOLEAN blFindFreeLine(TBoard* lpBoard, const TE1TsInfo* lpEntry, PULONG lpdwLine) {
  const TE1Line* lpTrunk = lpGetE1TrunkOfEntry(lpBoard, lpEntry);
  if (lpTrunk == nullptr) {
    return FALSE;
  }
  // The first match wins, so calls fill the trunk from its lowest line up. LINE_STATUS_ACTIVE is
  // not looked at here; TakeSetup checks it.
  for (ULONG i = lpTrunk->dwFirstLine; i < lpTrunk->dwEndLine && i < lpBoard->dwMaxLines; ++i) {
    const TLine& Line = lpBoard->Lines[i];
    if (Line.bKind == LINE_KIND_E1TS && Line.dwE1CallState == E1_STATE_IDLE && Line.dwOwnRealLine == 0) {
      *lpdwLine = i;
      return TRUE;
    }
  }
  return FALSE;
}

// The line the message concerns; FALSE when none (the message is answered and reported).
BOOLEAN blFindMessageLine(TMainExt* lpMainExt, ULONG dwSlot, const TE1Packet& Packet, TE1TsInfo* lpEntry,
                          PULONG lpdwLine) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  switch (Packet.bType) {
    case E1_CCP_SETUP:
      if (blFindFreeLine(lpBoard, lpEntry, lpdwLine)) {
        return TRUE;
      } else {
        const ULONG dwCrn = dwTakeE1Crn(lpMainExt, dwSlot);
        LogPrintf("ERROR>'dwDispatchSignalingDevice'. No free line for incoming SETUP. RELEASE it for ^.");
        dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, dwCrn, E1_CCP_SETUP_ACK, 0);
        dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, dwCrn, E1_CCP_RELEASE, E1_CAUSE_UNAVAILABLE);
      }
      break;
    case E1_CCP_SETUP_ACK:
      if (Packet.dwCrn == 0) {
        LogPrintf("ERROR>'dwDispatchSignalingDevice'._E1_CCP_SETUP_ACK. dwCRN= 0 for ^");
      } else if (NT_SUCCESS(dwGetE1LineByCRN(lpBoard, dwSlot, lpEntry, Packet.dwCrn, lpdwLine))) {
        return TRUE;
      } else {
        LogPrintf("ERROR>'dwDispatchSignalingDevice'._E1_CCP_SETUP_ACK. dwGetE1LineByCRN call error for ^.");
      }
      dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, Packet.dwCrn, E1_CCP_RELEASE, E1_CAUSE_UNAVAILABLE);
      break;
    case E1_CCP_RELEASE:
      if (NT_SUCCESS(dwGetE1LineByTsInfo(lpBoard, lpEntry, lpdwLine)) ||
          (Packet.dwCrn != 0 && NT_SUCCESS(dwGetE1LineByCRN(lpBoard, dwSlot, lpEntry, Packet.dwCrn, lpdwLine)))) {
        return TRUE;
      }
      LogPrintf("ERROR>'dwDispatchSignalingDevice'._E1_CCP_RELEASE.dwGetE1LineByTsInfo call error for ^.");
      dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, Packet.dwCrn, E1_CCP_RELEASE_COMPLETE, 0);
      break;
    default:
      if (NT_SUCCESS(dwGetE1LineByTsInfo(lpBoard, lpEntry, lpdwLine))) {
        return TRUE;
      }
      LogPrintf("ERROR>'dwDispatchSignalingDevice'.dwGetE1LineByTsInfo call error for ^ message.");
      if (Packet.bType != E1_CCP_RELEASE_COMPLETE) {
        dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, Packet.dwCrn, E1_CCP_RELEASE, E1_CAUSE_UNAVAILABLE);
      }
      break;
  }
  ReportE1Mismatch(lpMainExt, dwSlot, Packet.lpbPacket, Packet.dwPacketBytes);
  return FALSE;
}

// An offered call is alerted at once unless the operator alerts it; the slot is ready either way.
void AlertAtOnce(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  if (lpLine->dwE1CallState == E1_STATE_OFFERED && lpLine->dwE1ManualAlerting == 0 &&
      NT_SUCCESS(dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_ALERTING, 0))) {
    lpLine->dwE1CallState = E1_STATE_ALERTED;
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_TIME_SLOT_READY);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_E1_TIME_SLOT_READY);
}

void TakeSetup(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1Packet& Packet, TE1TsInfo* lpEntry) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TLine* lpLine = &lpBoard->Lines[dwLine];
  if ((lpLine->Status.dwState & LINE_STATUS_ACTIVE) != 0) {
    dwSendE1CcpTo(lpMainExt, dwSlot, Packet.dwResource, Packet.dwCrn, E1_CCP_RELEASE, E1_CAUSE_BUSY);
    return;
  }
  lpLine->lpE1TsInfo = lpEntry;
  lpLine->dwAddressID = lpEntry->dwResourceID;
  ReportLineBitsClear(&lpLine->Status, LINE_STATUS_RELEASE);
  ClearE1Numbers(lpLine);
  dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_SETUP_ACK, 0);
  lpLine->dwE1CallState = E1_STATE_OFFERED;
  const BOOLEAN blAlert = blReadE1Items(lpMainExt, dwSlot, lpLine, Packet.lpbPayload, Packet.dwPayloadBytes);
  const TE1Line* lpTrunk = lpGetE1TrunkOfEntry(lpBoard, lpEntry);
  if (lpTrunk != nullptr && (lpTrunk->dwOptionWord == 0 || blAlert)) {
    AlertAtOnce(lpMainExt, dwSlot, dwLine);
  }
  SetLineBits(&lpLine->Status, LINE_STATUS_INCOMING_CALL);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_RING);
}

void TakeRelease(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1Packet& Packet) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  lpLine->dwE1DisconnectCause = 0;
  blReadE1Items(lpMainExt, dwSlot, lpLine, Packet.lpbPayload, Packet.dwPayloadBytes);
  if (lpLine->dwE1CallState != E1_STATE_IDLE) {
    const BOOLEAN blActive = (lpLine->Status.dwState & LINE_STATUS_ACTIVE) != 0;
    ReleaseLineLinks(lpMainExt, dwSlot, dwLine);
    CloseLineConference(lpMainExt, dwSlot, dwLine);
    ResetLineOnHangUp(lpMainExt, dwSlot, dwLine);
    ReportLineBitsClear(&lpLine->Status, LINE_STATUS_INCOMING_CALL | LINE_STATUS_TIME_SLOT_READY);
    ClearE1Numbers(lpLine);
    if (blActive) {
      lpLine->dwE1CallState = E1_STATE_RELEASED;
      ReportLineBitsClear(&lpLine->Status, LINE_STATUS_VOICE_READY);
      SetLineBits(&lpLine->Status, LINE_STATUS_BUSY);
      PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_BUSY);
    } else {
      lpLine->dwE1CallState = E1_STATE_IDLE;
    }
  }
  lpLine->Status.bReleaseCause = static_cast<BYTE>(lpLine->dwE1DisconnectCause);
  SetLineBits(&lpLine->Status, LINE_STATUS_RELEASE);
  PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_E1_RELEASE);
  dwSendE1CcpMessage(lpMainExt, dwSlot, dwLine, E1_CCP_RELEASE_COMPLETE, 0);
  ForgetE1Call(lpLine);
}

void TakeLineMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1Packet& Packet, TE1TsInfo* lpEntry) {
  TLine* lpLine = &lpMainExt->Boards[dwSlot].Lines[dwLine];
  TLineStatus* lpStatus = &lpLine->Status;
  const ULONG dwState = lpLine->dwE1CallState;
  switch (Packet.bType) {
    case E1_CCP_ALERTING:
      if (dwState == E1_STATE_ACCEPTED) {
        SetLineBits(lpStatus, LINE_STATUS_RING_BACK);
        PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_RING_BACK);
        ReportLineBitsClear(lpStatus, LINE_STATUS_DIAL_TONE);
      }
      break;
    case E1_CCP_SETUP:
      TakeSetup(lpMainExt, dwSlot, dwLine, Packet, lpEntry);
      break;
    case E1_CCP_CONNECT:
      if (dwState == E1_STATE_ACCEPTED) {
        lpLine->dwE1CallState = E1_STATE_CONNECTED;
        PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_E1_CONNECTED);
        SetLineBits(lpStatus, LINE_STATUS_VOICE_READY);
        ReportLineBitsClear(lpStatus, LINE_STATUS_DIAL_TONE | LINE_STATUS_RING_BACK | LINE_STATUS_BUSY);
        SetLineBits(lpStatus, LINE_STATUS_REPORT_4);
      }
      break;
    case E1_CCP_SETUP_ACK:
      if (dwState == E1_STATE_DIALLING) {
        blReadE1Items(lpMainExt, dwSlot, lpLine, Packet.lpbPayload, Packet.dwPayloadBytes);
        lpLine->lpE1TsInfo = lpEntry;
        lpLine->dwAddressID = lpEntry->dwResourceID;
        lpLine->dwE1CallState = E1_STATE_ACCEPTED;
        StartLineSession(lpMainExt, dwSlot, dwLine);
        SetLineBits(lpStatus, LINE_STATUS_DIAL_DONE | LINE_STATUS_OUTGOING_TIME_SLOT);
        PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_DIAL_DONE);
        PostLineEvent(lpMainExt, dwSlot, 0, dwLine, LINE_EVENT_OUTGOING_TIME_SLOT);
      }
      break;
    case E1_CCP_RELEASE:
      TakeRelease(lpMainExt, dwSlot, dwLine, Packet);
      break;
    case E1_CCP_RELEASE_COMPLETE:
      if (dwState == E1_STATE_RELEASING) {
        EndRelease(lpLine);
      }
      break;
    case E1_CCP_INFORMATION:
      if (blReadE1Items(lpMainExt, dwSlot, lpLine, Packet.lpbPayload, Packet.dwPayloadBytes)) {
        AlertAtOnce(lpMainExt, dwSlot, dwLine);
      }
      break;
    default:
      break;
  }
}

void DispatchSignalingDevice(TMainExt* lpMainExt, ULONG dwSlot, const TE1Packet& Packet) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TE1TsInfo* lpEntry = lpGetE1TsInfo(lpBoard, Packet.dwResource);
  if (lpEntry == nullptr) {
    DispatchWithoutEntry(lpMainExt, dwSlot, Packet);
    return;
  }
  ULONG dwLine;
  // dwLine is set when the search returns TRUE, and the short-circuit keeps it from being read
  // otherwise. A line with dwOwnRealLine set is passed over without an answer.
  if (!blFindMessageLine(lpMainExt, dwSlot, Packet, lpEntry, &dwLine) || lpBoard->Lines[dwLine].dwOwnRealLine != 0) {
    return;
  }
  TakeLineMessage(lpMainExt, dwSlot, dwLine, Packet, lpEntry);
}

}  // namespace

NTSTATUS dwDispatchE1Packet(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes) {
  if (lpMainExt->Boards[dwSlot].dwPassErrorState != 0) {
    return STATUS_IO_DEVICE_ERROR;
  }
  TE1Packet Packet;
  if (!blParsePacket(lpbPacket, dwBytes, &Packet)) {
    LogPrintf("ERROR>'dwDispatchE1Packet'. Short E1 message. dwHandle=%d, Size=%d", dwSlot, dwBytes);
    ReportE1Mismatch(lpMainExt, dwSlot, lpbPacket, dwBytes);
    return STATUS_SUCCESS;
  }
  if (Packet.bSubProtocol == E1_SUBPROTOCOL_CCP && Packet.bType == E1_CCP_RESTART_ACK) {
    Packet.bSubProtocol = E1_SUBPROTOCOL_LINE;
  }
  switch (Packet.bSubProtocol) {
    case E1_SUBPROTOCOL_CCP:
      CopyToMonitor(LOG_MINOR_E1_MESSAGE, dwSlot, Packet);
      DispatchSignalingDevice(lpMainExt, dwSlot, Packet);
      return STATUS_SUCCESS;
    case E1_SUBPROTOCOL_LINE:
      CopyToMonitor(LOG_MINOR_E1_MESSAGE, dwSlot, Packet);
      return dwDispatchLineStatus(lpMainExt, dwSlot, Packet);
    case E1_SUBPROTOCOL_TRACE:
      CopyToMonitor(LOG_MINOR_E1_TRACE, dwSlot, Packet);
      return STATUS_SUCCESS;
    default:
      CopyToMonitor(LOG_MINOR_E1_MESSAGE, dwSlot, Packet);
      LogPrintf("ERROR>'dwDispatchE1Packet'. Unknown E1 sub-protocol=%d. dwHandle=%d", Packet.bSubProtocol, dwSlot);
      return dwFailBoard(lpMainExt, dwSlot, Packet, kDebugUnknownSubProtocol, Packet.bSubProtocol);
  }
}
