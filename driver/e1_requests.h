// The E1 requests of the main device. Every one but the hardware information needs the
// interrupt connected (0xC00000A3) and holds the board's fast mutex; a board without E1
// (or of the wrong signalling) and a line of the wrong kind or state answer 0xC00000AF, an
// attic, trunk, line or value out of range 0xC000000D.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// Trunks (e1_requests.cpp).
// {handle}; the output takes TE1HardwareInfo, or nothing for a board without E1.
NTSTATUS dwIoctlGetE1HardwareInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1SynchroType(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1LinearCode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetEdss1Mode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetEdss1Params(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetSs7Params(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1VoiceSynchro(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1LineOption(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1Properties(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1MonitorMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, attic}: the attic's TE1Status; its flags are cleared with the read.
NTSTATUS dwIoctlGetE1Status(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Calls on time slots (e1_call_requests.cpp).
NTSTATUS dwIoctlE1ToneGenerator(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlE1Alerting(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlE1Answer(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlSetE1ChannelParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlE1Restart(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// The start of every E1 request but the hardware information: the interrupt, the board
// lock and the board's E1. On success the caller holds the board's fast mutex and ends
// with IoctlUnlockBoardByPtr.
NTSTATUS dwBeginE1Request(TMainExt* lpMainExt, ULONG dwHandle, TBoard** lppBoard);
