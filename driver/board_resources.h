// The board's resource map: the 20-byte descriptors of its configuration receipts turned
// into its lines (kinds, interface resources, hardware masks), attics, DSPs, E1 trunks and
// time slots, voice resources, H.100 interfaces and SWITCH.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// TMS kinds (TBoard::dwTmsKind).
inline constexpr ULONG TMS_KIND_AUDIOCODES = 0;
inline constexpr ULONG TMS_KIND_MAIN_C6713 = 1;
inline constexpr ULONG TMS_KIND_MAIN_C6412 = 2;
inline constexpr ULONG TMS_KIND_TMS6713 = 3;
inline constexpr ULONG TMS_KIND_TMS6412 = 4;
inline constexpr ULONG TMS_KIND_TMS6412_SURF = 5;

// Parses the board's first dwCount descriptors (dwCount <= QUILLMX_BOARD_RESOURCES) into
// the slot's tables and the line kinds (QUILLMX_MAX_LINES bytes; entries at and beyond the
// line count are no lines). Tables are bounded: what does not fit, or an E1 trunk or time
// slot without its attic or trunk, is left out and logged. The main DSP is counted last.
void dwParseBoardResources(TBoard* lpBoard, ULONG dwCount, PUCHAR lpbLineKinds);
