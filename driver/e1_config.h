// E1 trunk configuration: the messages the driver sends to a trunk's E1 firmware (class-10
// packets to the trunk's control address), the signalling system and the trunks' defaults
// at board open. A message that cannot be queued is logged by the queue; the requests answer
// its status and keep nothing of what they would have changed.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Masks of the trunk configuration message: which configuration bytes it carries besides
// byte 0.
inline constexpr ULONG E1_CONFIG_MASK_ENABLE = 0x01;
inline constexpr ULONG E1_CONFIG_MASK_LINEAR_CODE = 0x02;
inline constexpr ULONG E1_CONFIG_MASK_SYNCHRO_TYPE = 0x04;
inline constexpr ULONG E1_CONFIG_MASK_SIGNALLING = 0x08;
inline constexpr ULONG E1_CONFIG_MASK_CLOCK_SOURCE = 0x10;
inline constexpr ULONG E1_CONFIG_MASK_RESERVED = 0x20;
inline constexpr ULONG E1_SS7_ALL_FIELDS = (1u << E1_SS7_FIELDS) - 1;

// The trunk of the attic; null when the attic or the trunk is not on the board.
TE1Line* lpGetE1Trunk(TBoard* lpBoard, ULONG dwAttic, ULONG dwTrunk);

// Queues a class-10 payload (its head included) for the resource address. A ring without
// room answers 0x80000011 and nothing of the message is kept; an address of 0 is logged by
// the queue, the message reaches only the monitor and the answer is success.
NTSTATUS dwQueueE1Payload(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwAddress, const UCHAR* lpbPayload, ULONG dwBytes);

// Each answers the status of its queueing (all three of the properties messages: the first
// failure, after which none is sent).
NTSTATUS dwSendE1TrunkConfig(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwMask);
NTSTATUS dwSendE1ClockSource(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwSource);
NTSTATUS dwSendE1Edss1Params(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk);
NTSTATUS dwSendE1Ss7Params(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwChangeMask);
// Monitoring flags: bit 0 Q.931, bit 1 Q.921.
NTSTATUS dwSendE1Monitoring(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwFlags);
NTSTATUS dwSendE1Properties(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwValueA, ULONG dwValueB,
                            ULONG dwValueC);

// Both run with the board's fast mutex held, before the board is visible to requests.
// The signalling system to every trunk; 0xC000000D (nothing sent) for a signalling the
// trunks do not know.
NTSTATUS dwSetE1STS(TMainExt* lpMainExt, ULONG dwSlot);
// Every trunk's defaults: status, configuration bytes 0 and 3, the EDSS1 or SS7 parameters.
NTSTATUS dwInitE1ByDefault(TMainExt* lpMainExt, ULONG dwSlot);
