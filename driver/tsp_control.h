// DSP resource accounting as board open sees it: the weights from the image or from the
// configuration receipts, the accounting record's start and the board's resource mode.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// The image carries weight records (the u16 at offset 7170 is 1 to 5).
BOOLEAN dwCheckImageWeights(const UCHAR* lpbImage, ULONG dwImageSize);
// The second number of the image's "BUILD " label into *lpdwVersion.
NTSTATUS dwGetTspVersionFromLoader(const UCHAR* lpbImage, ULONG dwImageSize, PULONG lpdwVersion);
// The image's weight records into the board's DSP tables (image carrying weights only).
NTSTATUS dwLoadWeightsFromImage(TBoard* lpBoard, const UCHAR* lpbImage, ULONG dwImageSize);
// Logs every DSP's weights.
void LogAllTmsWeights(const TBoard* lpBoard);
// One weight entry (code, value) for the DSP with that index (dwGetTmsIndexOfPosition). 0xC00000BB for a code whose
// high byte names no weight class (1 to 6).
NTSTATUS dwSetWeightMap(TBoard* lpBoard, ULONG dwDsp, ULONG dwCode, ULONG dwValue);
// The set of DSP resources every line of the board can be served with, found by trial opens
// that are all closed again: the board's dwResourceMode.
NTSTATUS dwCalculateBoardResource(TMainExt* lpMainExt, ULONG dwSlot);
