// The H.100 bus: the clock-master election among the open boards, a board's clock mode and
// terminator, and the links of lines to bus time slots. A board reaches the bus through its
// pool of H.100 interface lines (numbered dwMaxLines + bus index), used by links between
// boards, conferences across boards and IOCTL_H100_SET_COMMUTATION; a board opened with
// dwH100Lines has its interfaces as H.100 lines (kind 7) that programs connect directly.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

inline constexpr ULONG H100_MODE_RESET = 0;
inline constexpr ULONG H100_MODE_SLAVE = 1;
inline constexpr ULONG H100_MODE_MASTER = 2;      // clocked from the E1 trunks that give the clock
inline constexpr ULONG H100_MODE_OWN_CLOCK = 3;   // master on its own clock

// Kinds of the H.100 link command.
inline constexpr ULONG H100_LINK_RECEIVE = 0;
inline constexpr ULONG H100_LINK_SEND = 1;
inline constexpr ULONG H100_UNLINK_RECEIVE = 2;
inline constexpr ULONG H100_UNLINK_SEND = 3;

// Elects the clock master among the open boards with H.100 (after the interrupt connects
// or moves); a failure resets every board's clock mode.
NTSTATUS dwSelectH100MasterBoard(TMainExt* lpMainExt);
// Tells the board its clock mode (H100_MODE_*) and keeps its master flag in step.
NTSTATUS dwSetH100BoardMode(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwMode);
// Every open board whose clock mode the driver chooses goes back to mode 0; the E1 trunks
// that give the clock are told so again.
NTSTATUS dwResetH100ClockModes(TMainExt* lpMainExt);
// Queues the terminator command for line 0: 0x89010000 on, 0x89000000 off. The caller
// holds the board's fast mutex.
NTSTATUS dwSetH100Terminator(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOn);

// The line's interface line (its sending one, else its receiving one), else a free one of
// the pool, marked used; QUILLMX_NO_LINE when the pool is empty. dwLine may be
// QUILLMX_NO_LINE.
ULONG dwAllocH100InterfaceLine(TBoard* lpBoard, ULONG dwLine);
// Gives the interface line back, unless the line still sends or receives through one.
void FreeH100InterfaceLine(TBoard* lpBoard, ULONG dwLine, ULONG dwInterfaceLine);
// Queues the H.100 link command of the kind (H100_LINK_*, H100_UNLINK_*) for the interface
// line and records it in the line (when one is given).
NTSTATUS dwLinkH100Line(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwInterfaceLine, ULONG dwStream,
                        ULONG dwTimeSlot, ULONG dwKind);
// Drops an E1 time slot's links to bus time slots (hang-up). Board's spin lock held.
void DropH100StreamLinks(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);

NTSTATUS dwIoctlH100SetBoardMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlH100SetCommutation(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlH100SetLineProperties(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
NTSTATUS dwIoctlH100SetIntParams(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
