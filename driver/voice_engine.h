// The voice play and record engine. A line plays and records through one voice resource of
// its board's pool: its coder is the record codec, its decoder the play codec, so starting
// one direction while the other runs rebuilds the resource with both. Recorded blocks come
// as voice receipts into the line's record ring; play data wait in its play ring for the
// pump (play_engine.h).
//
// Every routine that changes a line's voice state takes the board's spin lock (the thread
// that already holds it goes on); callers hold the board's mutex (requests) or run the
// DPC's pass (receipts, pumps).
#pragma once

#include <wdm.h>

#include "driver_state.h"

// First free resource of the pool, marked taken; 0xC00000A3 when none is free.
NTSTATUS dwGetFreeVoiceResource(TBoard* lpBoard, PULONG lpdwIndex);
// The line gets a resource charged with the codecs (0 for a direction not wanted) and
// allocated on the board; 0xC00000A3 when the pool or the budget has no room.
NTSTATUS dwTakeLineVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwCoder, ULONG dwDecoder);
// Gives the line's resource back (charge, owner byte, free command); an ISDNM or E1MON line
// that plays keeps it.
void FreeLineVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);

// The direction's commands on the allocated resource.
NTSTATUS dwBasicSendRecordCommands(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);
NTSTATUS dwBasicSendPlayCommands(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);

// Starts, changes or stops recording (mode 0) and playing, rebuilding the resource.
NTSTATUS dwSetRecordMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);
NTSTATUS dwSendPlayCommands(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);
// The oscilloscope view (mode 128 on, anything else off); always 0.
NTSTATUS dwSetOscRecordMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);

// Starts recording in the mode (the line's requested record mode); mode 0 stops nothing.
NTSTATUS dwStartLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);
// Stops recording, keeping the requested mode.
void StopLineRecord(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Stops playing and empties the play ring.
void StopLinePlay(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Stops recording and playing and gives the line's voice resource back.
void ReleaseLineVoice(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Forgets the half-built GSM frames of play and record.
void ClearLineGsmStaging(TLine* lpLine);

// A voice receipt (type 0x02): the receipt's words from word 0 on.
void WriteVoiceBlock(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwReceipt, ULONG dwWords);
// Takes up to dwLength recorded bytes into lpbBuffer; without a buffer empties the ring.
// The bytes taken. Board's spin lock held.
ULONG dwReadLineRecordData(TLine* lpLine, PUCHAR lpbBuffer, ULONG dwLength);

// Two 17-word board frames into one 65-byte stream block, and one block into two 33-byte
// frames as the board takes them.
void PackGsmFrames(const USHORT awFrames[2][17], PUCHAR lpbBlock);
void UnpackGsmFrames(const UCHAR* lpbBlock, UCHAR abFrames[2][33]);

// Data bytes of one board block of the codec as the board sends it (GSM: the 17 words) and
// as it takes it (GSM: 33 bytes); 0 for a number that is no codec.
ULONG dwCodecRecordBytes(ULONG dwCodec);
ULONG dwCodecPlayBytes(ULONG dwCodec);
inline BOOLEAN blIsGsmCodec(ULONG dwCodec) { return dwCodec == 1 || dwCodec == 5; }
