// Line switching: the board's SWITCH connects a source to a destination. A line listens to
// another line of its board directly, or to a line of another board over the H.100 bus
// through an H.100 interface line on each board. A line's voice resource records the
// line's signal (or, with the link record option, its ICOS output or its conference mix)
// and plays into the line's output.
//
// Link fields of a line (QUILLMX_NO_LINE: none): dwSrcLinkLine feeds this line (from
// dwSrcLinkBoard when over H.100), this line feeds dwDstLinkLine (on dwDstLinkBoard when
// over H.100); dwH100SrcLinkLine and dwH100DstLinkLine are its receiving and sending
// interface lines. The fields change under the board's spin lock, and under both boards'
// (taken in handle order) for a link across boards; callers hold the board's fast mutex
// (requests) or run the DPC's pass (hang-up).
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

inline constexpr ULONG LINK_ENDPOINT_ICOS = 0x4000;
inline constexpr ULONG LINK_ENDPOINT_VOICE = 0x8000;
inline constexpr ULONG LINK_ENDPOINT_CONFERENCE = 0x1C000;
inline constexpr ULONG LINK_ENDPOINT_NONE = 0xF0000;
inline constexpr ULONG LINK_RECORD_OPTION_MAX = 15;

// Queues {0xCA000003, 0, source, destination} to the board's SWITCH (endpoints translated).
NTSTATUS dwSendLinkCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwSource, ULONG dwDestination);
// Connects (blOn) the line's recording source to its voice resource, or disconnects it.
NTSTATUS dwLinkIntToVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn);
// Connects (blOn) the voice resource's output to the line, or disconnects the line's input.
NTSTATUS dwLinkVoiceResourceToLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, BOOLEAN blOn);
// Off, then on: the recording source follows the line's links.
NTSTATUS dwRelinkIntToVoiceResource(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The relink for a line that records and has an ICOS resource; nothing otherwise.
NTSTATUS dwRelinkRecordingLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// A line about to listen to something else: fax recording stops, playing stops and a line
// that does not record gives its voice resource back.
void StopVoiceForLink(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The destination listens to the source (blOn) or stops listening, on one board.
//   on:  0x80000011 when the destination is fed by another line or either is in a conference
//   off: 0xC00000AF without a feeder, 0xC000000D when fed by another line
NTSTATUS dwLinkLinesOnBoard(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn, ULONG dwSrcLine, ULONG dwDstLine);
NTSTATUS dwUnlinkLinesOnBoard(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwDstLine);
// The line stops listening to its feeder on another board; both boards' interface lines go
// back to their pools. The caller holds both boards' spin locks.
NTSTATUS dwUnlinkLinesByH100(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// The line stops listening, and its feeder too when the feeder listens to this line. The
// caller holds every board's spin lock.
void UnlinkLine(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
// Removes every link of the line (hang-up and release), with every board's spin lock held:
// the partners may be on any board.
void ReleaseLineLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);

NTSTATUS dwIoctlLinkLines(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetCommutation(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetSimplexLink(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
