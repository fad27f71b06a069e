// The board command queue: TLineCommand batches are sorted by opcode, their lines are
// translated to the board's real lines or voice resources, and each becomes one packet
// (THPIHdr + words) in one of the board's two command rings, which the DPC sends to the
// DSP on its next pass.
//
// Rings: request paths write the 'Ioctl' ring while they hold the board's fast mutex; the
// DPC's board pass writes the 'Dpc' ring, which only the DPC reads. The ring follows the
// caller's context (the DPC pass marks its thread), not the IRQL, so a request path that
// queues while it holds the board's spin lock still keeps its commands in order.
//
// Every packet is at most QUEUE_MAX_PACKET_BYTES: the DPC's packet limit, the last-command
// copies and the staged write all hold it whole.
#pragma once

#include <wdm.h>

#include <quill/hpi_header.h>

#include "command_opcodes.h"
#include "driver_state.h"

// Words of one batch, and payload bytes of one packet.
inline constexpr ULONG QUEUE_MAX_BATCH_WORDS = 508;
inline constexpr ULONG QUEUE_MAX_PAYLOAD_BYTES = QUEUE_MAX_BATCH_WORDS * sizeof(ULONG);
inline constexpr ULONG QUEUE_MAX_PACKET_BYTES = HPI_HEADER_SIZE + QUEUE_MAX_PAYLOAD_BYTES;
static_assert(QUEUE_MAX_PACKET_BYTES <= 2047, "the DPC refuses larger packets");
static_assert(QUEUE_MAX_PACKET_BYTES <= QUILLMX_LAST_COMMAND_WORDS * sizeof(ULONG));

// Device error state set by a batch the queue refuses.
inline constexpr ULONG QUEUE_ERROR_STATE = 0xFF04;
// Line event posted to the line's owner when the board fails.
inline constexpr ULONG LINE_EVENT_BOARD_FAILURE = 256;

// The class kind of __QueueCommand: the packet class it sends.
enum TQueueClass : ULONG {
  QUEUE_CLASS_LINE = 0,          // class 0
  QUEUE_CLASS_E1 = 1,            // class 10, E1 call control
  QUEUE_CLASS_ISDNM = 2,         // class 'H' (monitor minor 8)
  QUEUE_CLASS_OSCILLOSCOPE = 3,  // class 'G'
};

// The DPC's board pass runs between these two; commands queued meanwhile on its thread go
// to the 'Dpc' ring.
void EnterDpcContext(TMainExt* lpMainExt);
void LeaveDpcContext(TMainExt* lpMainExt);
BOOLEAN blIsDpcContext(const TMainExt* lpMainExt);

// The real line of a logical line: itself, or for an E1 time slot without the own-real-line
// flag the line of its time-slot entry. Lines from dwMaxLines on are the board's H.100
// interface lines and exist only on a board with H.100. 0xC00000AF otherwise.
NTSTATUS dwGetRealLineNumber(const TBoard* lpBoard, ULONG dwLine, PULONG lpdwRealLine);

// Translates and queues one batch of count words for the line (logical line number) of the
// board in the slot. The caller holds the board's fast mutex (request paths) or runs the
// DPC's pass. Answers:
//   0            queued, or opcode 0x93 (answered without a command)
//   0xC0000185   opcode unknown or batch above QUEUE_MAX_BATCH_WORDS (device error state 0xFF04)
//   0xC000000D   no words, or fewer than the opcode needs
//   0xC00000AF   a line or endpoint that cannot be translated, or no address for the packet
//   0x80000011   the ring has no room for the packet (nothing of it is kept)
NTSTATUS dwPutCmdToBoardQueue(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwWords,
                              ULONG dwCount);

// Queues one packet: header with the address chosen by address kind (dwAddress for
// QUEUE_ADDRESS_DIRECT), then the payload (bytes raised to a multiple of 4), into the ring of
// the caller's context; copies it to the monitor log. lpLine may be null for the SWITCH and
// direct address kinds. Statuses as dwPutCmdToBoardQueue (0xC000000D for a payload above
// QUEUE_MAX_PAYLOAD_BYTES).
NTSTATUS __QueueCommand(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwAddress, const void* lpPayload,
                        ULONG dwBytes, ULONG dwClassKind, ULONG dwAddressKind, ULONG dwLine, ULONG dwMinor);

// The consumer's side (the DPC filling the transmit block): takes the next whole packet of a
// command ring into lpbOut when it fits in dwRoom. Answers its length raised to a multiple
// of 4, 0 when the ring holds no packet or the packet does not fit (it stays queued), and
// sets *lpblBad for a packet whose Size is 0, beyond the packet limit or beyond what the
// ring holds (the ring is then left as it was).
ULONG dwTakeQueuedPacket(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, BOOLEAN* lpblBad);
// As dwTakeQueuedPacket for every whole packet the ring holds, in order, while they fit in
// dwRoom: taken in one step. Answers the bytes taken; *lpblBad is set for a bad packet after
// them (it and what follows stay in the ring).
ULONG dwTakeQueuedPackets(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, BOOLEAN* lpblBad);

// Stores byte k into byte lane (offset + k) mod 4 of word (offset + k) / 4, keeping the
// other lanes.
void PackBytesToDwords(PULONG lpdwWords, ULONG dwByteOffset, const UCHAR* lpbBytes, ULONG dwCount);
