/*
 * Logs each packet and reports success, so the caller's pass goes on; starting a session does
 * nothing.
 */
#include "line_receipts.h"

#include <quill/log_records.h>

#include "monitor_log.h"

NTSTATUS dwDispatchPacket(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes) {
  UNREFERENCED_PARAMETER(lpMainExt);
  // Whole words only are logged: 10 bytes give 2 words.
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_LINE_RECEIPT, dwSlot, 0, 0, reinterpret_cast<const ULONG*>(lpbPacket),
                     dwBytes / sizeof(ULONG));
  return STATUS_SUCCESS;
}

void StartLineSession(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(dwSlot);
  UNREFERENCED_PARAMETER(dwLine);
}
