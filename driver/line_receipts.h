// Line receipts: the class-0 packets of a board, which report what happens on its lines.
// Each changes the status block of the line it concerns (event word, state word, event
// parameter, digit and caller-ID fields), acts on the line (a call starting or ending,
// recording) and posts the line's events.
//
// Decisions where the receipts leave room:
// - Caller ID in FSK modes: the caller's name goes into the name field (+60, at most 15
//   characters), the message's date and time MMDDhhmm into the field after it (+76), the
//   number into +28 and the dialled number of an MDMF message into +108.
// - Line state 8 or 24 sets bit 22 (voice ready) when bit 19 was set before it was
//   reported clear.
// - Every length the board gives is bounded by the field it fills and by the receipt's own
//   bytes; a DTMF code beyond the 16 keys is logged and dropped.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "line_sessions.h"

// One class-0 packet (header and payload, dwBytes in all) of the board in the slot. The
// DPC calls it under the board's spin lock. While the device error state is set every
// line of the board is marked failed and the answer is 0xC0000185; otherwise 0, also for
// receipts that are logged and dropped.
NTSTATUS dwDispatchPacket(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes);
