// The driver log: text and copies of the board traffic as TLogMessageHeader records in the
// monitor device's ring, which one reader takes. Records are built only while the monitor
// is open; a record that finds the ring full and no read waiting is dropped. Callable at
// any IRQL up to DISPATCH_LEVEL; above it (interrupt service) nothing is logged.
#pragma once

#include <cstdarg>

#include <ntdef.h>

#include "driver_state.h"

// Formats at most 1024 bytes with dwFormatTextV and appends a text record; also hands the
// text to the host's log sink when one is set.
void LogPrintf(PCSTR lpszFormat, ...);
void LogPrintfV(PCSTR lpszFormat, va_list vaArgs);  // the host-access library's logger
// Appends lpszText as a text record (its NUL included, raised to a multiple of 4; 1024
// bytes at most, then without NUL).
void WriteMonitorTextRecord(PCSTR lpszText);
// Appends a word record. Payloads beyond 1024 bytes are cut to the first 256 words.
void WriteMonitorRecord(ULONG dwMajor, ULONG dwMinor, ULONG dwBoard, ULONG dwExtra, ULONG dwLine,
                        const ULONG* lpdwWords, ULONG dwCount);
void WriteMonitorCommandRecord(ULONG dwMinor, ULONG dwBoard, ULONG dwLine, const ULONG* lpdwWords, ULONG dwCount);
// The caption followed by " %X" for each word, as one text.
void LogHexDump(PCSTR lpszCaption, const ULONG* lpdwWords, ULONG dwCount);
// "DCS= " followed by " %X" for each of the four bytes.
void LogFaxDcs(const UCHAR* lpbDcs);
// "INFO> Device type is %X - '%s'" with the board model's name.
void LogDeviceTypeName(ULONG dwBoardType);
PCSTR lpszGetDeviceTypeName(ULONG dwBoardType);
PCSTR lpszGetAtticTypeName(ULONG dwAtticType);

// Completes a pending monitor read when records wait. PASSIVE_LEVEL callers leave it to
// the DPC while the interrupt is connected.
void FlushMonitorLog();

// The machine host's copy of the log: called with every text line (NUL-terminated, no
// record header) on the logging thread, at its IRQL (up to DISPATCH_LEVEL), outside the
// driver's locks. It must not block or call back into the driver. Null removes it.
extern "C" {
typedef void (*PQUILLMX_LOG_SINK)(PVOID lpContext, PCSTR lpszText);
__attribute__((visibility("default"))) void QuillMxSetLogSink(PQUILLMX_LOG_SINK lpfnSink, PVOID lpContext);
}
