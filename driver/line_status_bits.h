// Changes of a line's status block by TLineStatusBits: the event word says what changed
// since the last IOCTL_GET_LINE_STATUS, the state word what is. Callers hold the board's
// spin lock (the DPC sets bits under it and the status read clears the event word under it).
#pragma once

#include <quill/interface_records.h>

// Sets the bits in the state word and in the event word.
inline void SetLineBits(TLineStatus* lpStatus, ULONG dwBits) {
  lpStatus->dwState |= dwBits;
  lpStatus->dwEvents |= dwBits;
}

// Of the bits, those set in the state word are cleared there and set in the event word;
// bits already clear change nothing.
inline void ReportLineBitsClear(TLineStatus* lpStatus, ULONG dwBits) {
  const ULONG dwWereSet = lpStatus->dwState & dwBits;
  lpStatus->dwEvents |= dwWereSet;
  lpStatus->dwState &= ~dwWereSet;
}

inline BOOLEAN blLineBitsSet(const TLineStatus* lpStatus, ULONG dwBits) {
  return (lpStatus->dwState & dwBits) == dwBits;
}
