#include "e1_call_control.h"

#include <quill/log_records.h>

#include "monitor_log.h"

NTSTATUS dwDispatchE1Packet(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes) {
  UNREFERENCED_PARAMETER(lpMainExt);
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_E1_MESSAGE, dwSlot, 0, 0, reinterpret_cast<const ULONG*>(lpbPacket),
                     dwBytes / sizeof(ULONG));
  return STATUS_SUCCESS;
}
