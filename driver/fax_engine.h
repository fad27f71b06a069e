// Fax over a line's voice resource. Receiving (record mode 17), the DSP's fax modem reports
// each page's start with its DCS, the page's T.4 data and the end of the call; they become
// the fax stream in the record ring: per page "*DCS", the four DCS bytes, the data.
// Transmitting (record mode 18, play mode 18), the program writes the same stream, each page
// ending with a page delimiter, into the play ring; every credit the DSP grants sends it on:
// the page's start with its DCS, its data in chunks that never run ahead of the credit, and
// the stop once the ring runs dry.
//
// Everything here runs under the board's spin lock: receipts in the DPC's pass, play data
// from the write requests.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "line_receipt_handlers.h"

// Fax messages of the voice resource while the record mode in effect is 17 (receive) or 18
// (transmit): data word 0 is the message code << 16 | its length in bytes, then its data.
void DispatchFaxRxMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchFaxTxMessage(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
// A transmit credit receipt (type 0x09, data word 0 the bytes the DSP can take) while the
// record mode in effect is 18: sends what the credit allows.
void SendFaxTxData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);

// Queues the start command (the kept DCS; needs 4 bytes in the play ring, else 0xC00000A3)
// or the stop command. Each takes 8 bytes off the credit when it holds them.
NTSTATUS dwSendFaxCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blStart);
// Moves the play ring past the next "*DCS" and its DCS, which it keeps for the next start;
// what lies before the marker is dropped. 0x80000022 when the ring holds no whole marker
// and DCS yet (a marker cut short stays at the front for the next search).
NTSTATUS dwFindNextDcs(TLine* lpLine);

// Play data just appended in mode 18. At the stream's start (play mode not yet 18) the data
// must begin with "*DCS": its DCS is kept and the line plays in mode 18; otherwise play
// stops, the ring is emptied and 0xC00000AF is the answer. While the line waits for the
// next page, the new data are searched for it.
NTSTATUS dwTakeFaxTxData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);

// A fax transmission ended: the line no longer plays, what it left unsent is dropped (play
// ended) and the voice device's waiting write completes.
void EndFaxTransmitPlay(TMainExt* lpMainExt, TLine* lpLine);
// Clears the line's fax session: status, result, pages, DCS, credit and flags.
void ClearFaxState(TLine* lpLine);
// A fax that has no result yet ends cancelled (result 117) with its final fax word; TRUE
// when it did.
BOOLEAN blCancelFaxSession(TLine* lpLine);
// The fax status word of the voice device's read header: pages << 16 | result | status.
ULONG dwGetFaxStatusWord(const TLine* lpLine);
// TRUE once after received fax data were lost to a full record ring: the reader's next read
// ends with 0xC000003E, so that the program knows its fax is damaged.
BOOLEAN blTakeFaxDataLost(TLine* lpLine);
// The line's requested record mode is fax receive and its fax has ended.
BOOLEAN blFaxReceiveEnded(const TLine* lpLine);
