// The one table of the main device's control codes: for every code whether it passes the
// device error-state gate, whether the ISDNM device answers it, the size rule the dispatch
// applies before any handler runs, and the handler. A family of requests plugs in by
// naming its handler in its codes' entries; a null handler means its family is not part
// of the driver yet (0xC00000BB after the gate and the size rule).
#pragma once

#include <ntdef.h>

#include "ioctl_main.h"

typedef NTSTATUS (*TIoctlHandler)(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

inline constexpr UCHAR IOCTL_FLAG_PASSES_GATE = 0x01;
inline constexpr UCHAR IOCTL_FLAG_ISDNM = 0x02;

// Input rules; every rule also needs an output of at least dwOut bytes. A length between
// a code's two forms is neither form and is refused rather than read as part of a record.
enum TIoctlSizeRule : UCHAR {
  IOCTL_SIZE_MIN,            // input >= dwIn
  // The short form exactly, the long form or more: IOCTL_RING 12 or >= 80, IOCTL_SET_HOOK
  // 12 or >= 16, IOCTL_START_INTERRUPT 0 or >= 4.
  IOCTL_SIZE_EXACT_OR_MIN,   // input == dwIn, or input >= dwIn2
  // Both forms exactly (their handlers copy the form they get): IOCTL_SET_ECHO_CANCELLER
  // 16 or 28, IOCTL_DIAL 172 or 256.
  IOCTL_SIZE_EXACT_EITHER,   // input == dwIn or input == dwIn2
  IOCTL_SIZE_BY_WIDTH,       // input >= dwIn from a 32-bit caller, >= dwIn2 from a 64-bit one
  // Exactly the short open form (12 bytes from a 32-bit caller, 16 from a 64-bit one), or the
  // whole record (144, 148) or more.
  IOCTL_SIZE_OPEN_BOARD,
};

struct TIoctlEntry {
  ULONG dwCode;
  UCHAR bFlags;
  TIoctlSizeRule Rule;
  ULONG dwIn;
  ULONG dwIn2;
  ULONG dwOut;
  TIoctlHandler lpfnHandler;
};

// The code's entry; null for a code outside the table.
const TIoctlEntry* lpFindIoctlEntry(ULONG dwCode);
// 0 when the request's lengths meet the entry's rule, else 0xC0000023.
NTSTATUS dwCheckIoctlSizes(const TIoctlEntry* lpEntry, const TIoctlRequest* lpRequest);
