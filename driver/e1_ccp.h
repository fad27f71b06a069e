// What E1 call control shares between its request side and its DPC side: the call states,
// the CCP messages the driver sends, call references, the time-slot lookups and the reading
// of information items. Callers hold the board's fast mutex (requests) or run the DPC's pass;
// call-state changes are made under the board's spin lock.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "line_events.h"

// E1 call states (TLine::dwE1CallState).
enum TE1CallState : ULONG {
  E1_STATE_IDLE = 0,
  E1_STATE_ALERTED = 1,    // incoming call, ALERTING sent
  E1_STATE_ACCEPTED = 3,   // outgoing call, SETUP ACKNOWLEDGE received; more digits as INFORMATION
  E1_STATE_CONNECTED = 4,
  E1_STATE_RELEASING = 5,  // RELEASE sent, waiting for RELEASE COMPLETE
  E1_STATE_RELEASED = 6,   // released by the network while off hook
  E1_STATE_OFFERED = 7,    // incoming SETUP, not yet alerted
  E1_STATE_DIALLING = 8,   // off hook for an outgoing call; SETUP sent once dialled
};

// Line events of E1 call control.
inline constexpr ULONG LINE_EVENT_E1_CALLED_DIGIT = 15;
inline constexpr ULONG LINE_EVENT_E1_CONNECTED = 26;
inline constexpr ULONG LINE_EVENT_E1_RELEASE = 33;
inline constexpr ULONG LINE_EVENT_E1_TIME_SLOT_READY = 35;

// Release causes the driver gives.
inline constexpr ULONG E1_CAUSE_NORMAL = 16;
inline constexpr ULONG E1_CAUSE_BUSY = 17;
inline constexpr ULONG E1_CAUSE_UNAVAILABLE = 47;

// The resource ID an incoming class-10 packet names (its second address word).
ULONG dwGetE1PacketResource(const UCHAR* lpbPacket);

// Takes the board's next call reference (1 .. 65534), under the board's spin lock.
ULONG dwTakeE1Crn(TMainExt* lpMainExt, ULONG dwSlot);

// Queues one CCP message for the line with its CRN to its interface address. SETUP
// ACKNOWLEDGE first takes a new CRN for the line; RELEASE carries the cause. The status of
// the queueing (0x80000011: the ring had no room, nothing went).
NTSTATUS dwSendE1CcpMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, UCHAR bType, ULONG dwCause);
// The same for a message that belongs to no line: to the resource with the CRN.
NTSTATUS dwSendE1CcpTo(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwResource, ULONG dwCrn, UCHAR bType, ULONG dwCause);

// The time-slot entry of the resource ID; null when the table has none.
TE1TsInfo* lpGetE1TsInfo(TBoard* lpBoard, ULONG dwResourceID);
// The trunk of an entry, and the trunk whose line range holds a line; null when none.
TE1Line* lpGetE1TrunkOfEntry(TBoard* lpBoard, const TE1TsInfo* lpEntry);
TE1Line* lpGetE1TrunkOfLine(TBoard* lpBoard, ULONG dwLine);
// Lines of the entry's trunk: the one whose interface address is the entry's resource ID,
// the one holding the CRN. 0xC0000089 when none.
NTSTATUS dwGetE1LineByTsInfo(TBoard* lpBoard, const TE1TsInfo* lpEntry, PULONG lpdwLine);
NTSTATUS dwGetE1LineByCRN(TBoard* lpBoard, ULONG dwSlot, const TE1TsInfo* lpEntry, ULONG dwCrn, PULONG lpdwLine);

// Reads the information items of a CCP payload (head included, dwBytes in all) into the line
// (null: only the board's restart indication is kept). TRUE when an alerting request came.
BOOLEAN blReadE1Items(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, const UCHAR* lpbPayload, ULONG dwBytes);

// Clears the called and calling numbers and their counts, and the category.
void ClearE1Numbers(TLine* lpLine);
// The line's call has ended: no interface address, entry or CRN.
void ForgetE1Call(TLine* lpLine);
// Posts board event 256 for a message that could not be matched, with its words kept as
// the diagnostic dump.
void ReportE1Mismatch(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes);

// The answer of an offered or alerted call (hook request and IOCTL_E1_ANSWER): CONNECT,
// state 4, the line connected. blEventNow: event 7 under the spin lock, else after it. The
// state is read again under the spin lock: a call the network released meanwhile answers
// 0xC00000AF; a CONNECT that could not be queued answers its status. Both change nothing.
NTSTATUS dwAnswerE1Call(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blEventNow);
// ALERTING and state 1 for a call still offered (else 0xC00000AF); nothing changes when the
// ALERTING could not be queued.
NTSTATUS dwAlertE1Call(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
