// The steps of board open that stand on their own: finding the installed board, taking its
// PnP resources into the slot, checking the image's label and E1 signalling name, and
// building one line record.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// The started PnP board whose first or second port base is dwPort (*lpdwPnpIndex), and
// the slot already open on that port (*lpdwOpenSlot, QUILLMX_MAX_BOARDS when none).
// Statuses of dwFindPnpBoardByPort. Caller holds the board-table mutex.
NTSTATUS dwFindBoardByPort(TMainExt* lpMainExt, ULONG dwPort, PULONG lpdwPnpIndex, PULONG lpdwOpenSlot);

// Copies IRQ, bus, type and port bases from the PnP record and maps each of its memory
// frames (non-cached). 0xC000000D when a mapping fails (what was mapped is unmapped).
NTSTATUS dwTranslatePciIoParams(TMainExt* lpMainExt, ULONG dwSlot);

// The label the board type needs at the image's start: "QUILLMX," for 161, 163 and 164,
// "QUILLMX64," for 165 and 166, none for 162. An image shorter than its label, or another
// board type, fails with 0xC0000088.
NTSTATUS dwCheckImageLabel(ULONG dwBoardType, const UCHAR* lpbImage, ULONG dwImageSize);

// The E1 signalling named after the first blank in the image's first 64 bytes: "EDSS1"
// (48) or "SS7" (112); anything else 0xC000008A. Reads no byte beyond the image.
NTSTATUS dwDetermineE1STS(const UCHAR* lpbImage, ULONG dwImageSize, PULONG lpdwSignalling);

// The line record: zeroed, its 32 KB record and play rings (0xC0000017), number, links
// none, kind, interface resource and hardware mask from the slot's tables; E1 time slots
// carry bit 25 in both status words, no interface resource and their trunk's line range.
NTSTATUS dwInitLine(TBoard* lpBoard, ULONG dwLine, BYTE bKind);

// The image in a buffer of the driver's own (non-paged pool), read once from the caller's
// memory; null when it cannot be locked or copied. FreeImageCopy releases it.
PUCHAR lpCopyUserImage(ULONG64 qwUserAddress, ULONG dwImageSize);
void FreeImageCopy(PUCHAR lpbImage);
