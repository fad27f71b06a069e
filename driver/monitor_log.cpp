/*
 * Turns log calls into records in the monitor's ring and passes text lines to the host's sink as
 * well. Text is formatted on the caller's stack, goes to the sink first and then becomes a record;
 * word records go to the monitor alone. Records are built and appended under the monitor spin
 * lock, while the sink call and the completion of a read come after the locks are released. An
 * early test for a listener saves the formatting when nobody would get the text.
 */
#include "monitor_log.h"

#include <cstdarg>

#include <quill/log_records.h>

#include "monitor_device.h"
#include "text_format.h"

namespace {

// Holds word payloads to the same byte limit as text: 1024 / 4 = 256 words.
constexpr ULONG kMaxWordRecordWords = LOG_TEXT_MAX / sizeof(ULONG);
constexpr ULONG kHexDumpSize = 512;

KSPIN_LOCK g_slSink;
PQUILLMX_LOG_SINK g_lpfnSink;
PVOID g_lpSinkContext;

// A quick test without the lock; CallSink reads the pointer again under it before calling.
BOOLEAN blHasSink() { return __atomic_load_n(&g_lpfnSink, __ATOMIC_ACQUIRE) != nullptr; }

void CallSink(PCSTR lpszText) {
  PQUILLMX_LOG_SINK lpfnSink;
  PVOID lpContext;
  {
    // Function and context are copied under one lock so that they belong together, and the sink
    // then runs outside it.
    KLOCK_QUEUE_HANDLE hLock;
    KeAcquireInStackQueuedSpinLock(&g_slSink, &hLock);
    lpfnSink = g_lpfnSink;
    lpContext = g_lpSinkContext;
    KeReleaseInStackQueuedSpinLock(&hLock);
  }
  if (lpfnSink != nullptr) {
    lpfnSink(lpContext, lpszText);
  }
}

// The monitor's context when the log may be written from here: a driver loaded, an open
// monitor and an IRQL at which its spin lock may be taken.
TMainExt* lpGetLoggingExt() {
  if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
    return nullptr;
  }
  TMainExt* lpMainExt = __atomic_load_n(&g_lpMainExt, __ATOMIC_ACQUIRE);
  return lpMainExt != nullptr && blIsMonitorOpen(lpMainExt) ? lpMainExt : nullptr;
}

TLogMessageHeader* lpBuildHeader(UCHAR* lpbArea, ULONG dwPayload, ULONG dwMajor, ULONG dwMinor, ULONG dwBoard,
                                 ULONG dwExtra, ULONG dwLine) {
  // The area is reused from record to record, so old bytes must go. The zeros also supply a text
  // record's NUL and padding, so the payload has to be copied in after this call.
  RtlZeroMemory(lpbArea, LOG_HEADER_SIZE + dwPayload);
  auto* lpHeader = reinterpret_cast<TLogMessageHeader*>(lpbArea);
  LARGE_INTEGER liNow;
  KeQuerySystemTime(&liNow);
  lpHeader->dwLenInBytes = LOG_HEADER_SIZE + dwPayload;
  lpHeader->dwMedia = LOG_MESSAGE_MEDIA;
  lpHeader->dwMajor = dwMajor;
  lpHeader->qwTime = static_cast<ULONG64>(liNow.QuadPart);
  lpHeader->dwBoard = dwBoard;
  lpHeader->dwExtra = dwExtra;
  lpHeader->dwLine = dwLine;
  lpHeader->dwMinor = dwMinor;
  return lpHeader;
}

// Builds a record in one of the context's areas and appends it, under the monitor spin lock;
// a read completed on the way is completed after the lock is released.
template <typename TBuild>
void AppendRecord(TMainExt* lpMainExt, BOOLEAN blText, TBuild Build) {
  TSideDevice* lpSide = &lpMainExt->Monitor;
  PIRP lpIrp = nullptr;
  {
    TSideDeviceLock lock(lpSide);
    TRingDeviceContext* lpContext = lpSide->lpContext;
    // The monitor may have closed since the caller's test without the lock, so the context and its
    // flag are checked again here.
    if (lpContext == nullptr || !lpContext->blOpen) {
      return;
    }
    // These areas are shared by all logging threads, so building the record must stay under the
    // lock, as the append does.
    UCHAR* lpbArea = blText ? lpContext->abTextRecord : lpContext->abWordRecord;
    const ULONG dwLength = Build(lpbArea);
    blAppendMonitorRecord(lpContext, lpbArea, dwLength, blText, &lpIrp);
  }
  // Completing a request can run other drivers' completion routines, which must not happen while
  // the spin lock is held.
  if (lpIrp != nullptr) {
    IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  }
}

void LogText(PCSTR lpszText) {
  // The IRQL is tested here too because LogHexDump, when a sink is set, gets this far without
  // having checked it.
  if (blHasSink() && KeGetCurrentIrql() <= DISPATCH_LEVEL) {
    CallSink(lpszText);
  }
  WriteMonitorTextRecord(lpszText);
}

}  // namespace

extern "C" void QuillMxSetLogSink(PQUILLMX_LOG_SINK lpfnSink, PVOID lpContext) {
  KLOCK_QUEUE_HANDLE hLock;
  KeAcquireInStackQueuedSpinLock(&g_slSink, &hLock);
  g_lpSinkContext = lpContext;
  // The release store pairs with the acquire load in blHasSink; the lock keeps CallSink from
  // seeing a new function with an old context.
  __atomic_store_n(&g_lpfnSink, lpfnSink, __ATOMIC_RELEASE);
  KeReleaseInStackQueuedSpinLock(&hLock);
}

void LogPrintf(PCSTR lpszFormat, ...) {
  va_list vaArgs;
  va_start(vaArgs, lpszFormat);
  LogPrintfV(lpszFormat, vaArgs);
  va_end(vaArgs);
}

void LogPrintfV(PCSTR lpszFormat, va_list vaArgs) {
  if (KeGetCurrentIrql() > DISPATCH_LEVEL || (lpGetLoggingExt() == nullptr && !blHasSink())) {
    return;
  }
  // Takes LOG_TEXT_MAX bytes of the caller's kernel stack, which counts for callers that are
  // already deep.
  CHAR acText[LOG_TEXT_MAX];
  dwFormatTextV(acText, sizeof(acText), lpszFormat, vaArgs);
  LogText(acText);
}

void WriteMonitorTextRecord(PCSTR lpszText) {
  TMainExt* lpMainExt = lpGetLoggingExt();
  if (lpMainExt == nullptr || lpszText == nullptr) {
    return;
  }
  ULONG dwLength = 0;
  // The bound ends the scan at the limit, so a longer text is cut there.
  while (dwLength < LOG_TEXT_MAX && lpszText[dwLength] != '\0') {
    ++dwLength;
  }
  // Room for the NUL, then up to a multiple of 4: length 5 gives 8 and length 1021 gives 1024.
  // Length 1024 gives 1028, which is capped to 1024 and leaves no NUL.
  const ULONG dwRounded = (dwLength + 1 + 3) & ~3u;
  const ULONG dwPayload = dwRounded < LOG_TEXT_MAX ? dwRounded : LOG_TEXT_MAX;
  AppendRecord(lpMainExt, TRUE, [&](UCHAR* lpbArea) {
    lpBuildHeader(lpbArea, dwPayload, LOG_MAJOR_TEXT, 0, 0, 0, 0);
    RtlCopyMemory(lpbArea + LOG_HEADER_SIZE, lpszText, dwLength);
    return LOG_HEADER_SIZE + dwPayload;
  });
}

void WriteMonitorRecord(ULONG dwMajor, ULONG dwMinor, ULONG dwBoard, ULONG dwExtra, ULONG dwLine,
                        const ULONG* lpdwWords, ULONG dwCount) {
  TMainExt* lpMainExt = lpGetLoggingExt();
  if (lpMainExt == nullptr) {
    return;
  }
  // Without words the record is still written, as a header alone.
  if (lpdwWords == nullptr) {
    dwCount = 0;
  }
  if (dwCount > kMaxWordRecordWords) {
    dwCount = kMaxWordRecordWords;
  }
  const ULONG dwPayload = dwCount * sizeof(ULONG);
  AppendRecord(lpMainExt, FALSE, [&](UCHAR* lpbArea) {
    lpBuildHeader(lpbArea, dwPayload, dwMajor, dwMinor, dwBoard, dwExtra, dwLine);
    if (dwPayload != 0) {
      RtlCopyMemory(lpbArea + LOG_HEADER_SIZE, lpdwWords, dwPayload);
    }
    return LOG_HEADER_SIZE + dwPayload;
  });
}

void WriteMonitorCommandRecord(ULONG dwMinor, ULONG dwBoard, ULONG dwLine, const ULONG* lpdwWords, ULONG dwCount) {
  WriteMonitorRecord(LOG_MAJOR_COMMAND, dwMinor, dwBoard, 0, dwLine, lpdwWords, dwCount);
}

void LogHexDump(PCSTR lpszCaption, const ULONG* lpdwWords, ULONG dwCount) {
  if (lpGetLoggingExt() == nullptr && !blHasSink()) {
    return;
  }
  CHAR acText[kHexDumpSize];
  StrCopyN(acText, lpszCaption, sizeof(acText));
  ULONG dwLength = 0;
  while (acText[dwLength] != '\0') {
    ++dwLength;
  }
  // Goes on while there is room for at least one character and the NUL; words beyond that are left
  // out. The caption "CMD" with words 0x1A and 5 gives "CMD 1A 5".
  for (ULONG i = 0; i < dwCount && lpdwWords != nullptr && dwLength + 1 < sizeof(acText); ++i) {
    dwLength += dwFormatText(acText + dwLength, sizeof(acText) - dwLength, " %X", lpdwWords[i]);
  }
  LogText(acText);
}

void LogFaxDcs(const UCHAR* lpbDcs) {
  LogPrintf("DCS=  %X %X %X %X", lpbDcs[0], lpbDcs[1], lpbDcs[2], lpbDcs[3]);
}

// Types not listed give "Unknown" and not null, so the result can go straight to '%s'.
PCSTR lpszGetDeviceTypeName(ULONG dwBoardType) {
  switch (dwBoardType) {
    case BOARD_TYPE_QUILLMX: return "QuillMX T6713";
    case BOARD_TYPE_QUILLNX: return "QuillNX T6713";
    case BOARD_TYPE_QUILLMW: return "QuillMW T6412";
    case BOARD_TYPE_QUILLMK: return "QuillMK T6412";
    case BOARD_TYPE_QUILLMR: return "QuillMR T6412";
    default: return "Unknown";
  }
}

PCSTR lpszGetAtticTypeName(ULONG dwAtticType) {
  switch (dwAtticType) {
    case ATTIC_TYPE_FXS: return "FXS";
    case ATTIC_TYPE_FXO: return "FXO";
    case ATTIC_TYPE_FXOM: return "FXOM";
    case ATTIC_TYPE_E1: return "E1";
    case ATTIC_TYPE_ISDNM: return "ISDNM";
    case ATTIC_TYPE_VOICE_T6713: return "Voice T6713";
    case ATTIC_TYPE_VOICE_T6412: return "Voice T6412";
    case ATTIC_TYPE_VOICE_TMS6412SURF: return "Voice TMS6412SURF";
    case ATTIC_TYPE_VOICE_AUDIOCODES: return "Voice AUDIOCODES";
    default: return "Unknown";
  }
}

void LogDeviceTypeName(ULONG dwBoardType) {
  // The number is logged beside the name, which still identifies a type that is only "Unknown".
  LogPrintf("INFO> Device type is %X - '%s'", dwBoardType, lpszGetDeviceTypeName(dwBoardType));
}

// Hands over word records that are too few to fill the pending read and would otherwise wait for
// more traffic.
void FlushMonitorLog() {
  TMainExt* lpMainExt = lpGetLoggingExt();
  if (lpMainExt == nullptr) {
    return;
  }
  TSideDevice* lpSide = &lpMainExt->Monitor;
  const BOOLEAN blPassive = KeGetCurrentIrql() == PASSIVE_LEVEL;
  // The mutex can be taken only by PASSIVE_LEVEL callers here; at DISPATCH_LEVEL the spin lock
  // alone guards the ring.
  if (blPassive) {
    if (lpMainExt->bInterruptConnected) {
      return;
    }
    ExAcquireFastMutex(&lpSide->fmMutex);
  }
  PIRP lpIrp = nullptr;
  {
    TSideDeviceLock lock(lpSide);
    TRingDeviceContext* lpContext = lpSide->lpContext;
    // An empty ring leaves the read pending, so the reader is not woken for nothing.
    if (lpContext != nullptr && lpContext->blOpen && dwGetMemBlockUsed(&lpContext->mbRing) != 0) {
      lpIrp = lpCompleteMonitorRead(lpContext);
    }
  }
  if (blPassive) {
    ExReleaseFastMutex(&lpSide->fmMutex);
  }
  // Completed last, with both the spin lock and the mutex released.
  if (lpIrp != nullptr) {
    IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  }
}
