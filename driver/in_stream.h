// What the last exchange brought in: the packets of the board's Rx buffer, checked and
// handed to their owners by packet class.
//
// A family takes its class's packets by naming its handler in the class table of
// in_stream.cpp. A handler gets the whole packet (header and payload, Size bytes, Size
// between 12 and 1024) under the board's spin lock, in the DPC's context; a failure ends
// the board's pass with that status.
#pragma once

#include <wdm.h>

#include "driver_state.h"

typedef NTSTATUS (*TPacketClassHandler)(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize);

// Largest packet the DSP may send, and packets taken in one call.
inline constexpr ULONG IN_STREAM_MAX_PACKET = 1024;
inline constexpr ULONG IN_STREAM_MAX_PACKETS = 2048;

// Takes the packets from the read offset on. A packet whose Size is below its header, runs
// past the bytes received (770001) or exceeds 1024 (770003) sets dwLoadTrace, copies the
// first 64 bytes of the Rx buffer into lpwPack, posts event 256 and drops the rest of the
// block: 0xC0000185. A board assertion also sets the device error state. The 2048th
// packet ends the call with 0xC00000C1 (770002); a failing handler ends it with its status;
// either way the packets after it stay for the next call.
NTSTATUS dwHandleInStream(TMainExt* lpMainExt, ULONG dwSlot);

// Class 'G': oscilloscope data for the line named at byte 8, its length at byte 14, the
// data from byte 16, into the line's record ring.
NTSTATUS DispatchOscMessage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize);
