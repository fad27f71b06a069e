#include "ioctl_main.h"

#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "pnp_device.h"

namespace {

constexpr TDriverVersion kShortVersion{10, 2, 1, 0};
constexpr TDriverVersion kVersion{10, 2, 5, 10};

NTSTATUS dwIoctlGetLastError(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (lpRequest->dwOutputLength < sizeof(ULONG)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  *static_cast<PULONG>(lpRequest->lpBuffer) = lpMainExt->dwDeviceErrorState;
  lpRequest->dwInformation = sizeof(ULONG);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlPing(TIoctlRequest* lpRequest) {
  if (lpRequest->dwOutputLength < sizeof(ULONG)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  *static_cast<PULONG>(lpRequest->lpBuffer) = 1;
  lpRequest->dwInformation = sizeof(ULONG);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlGetDebugData(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (lpRequest->dwOutputLength < sizeof(TDebugData)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  TDebugData Data{};
  Data.dwIrqCount = lpMainExt->dwIrqCount;
  Data.dwDebug = lpMainExt->dwDebug;
  Data.dwIDMA = lpMainExt->dwIDMA;
  Data.dwPack = lpMainExt->dwPack;
  Data.dwLoadTrace = lpMainExt->dwLoadTrace;
  RtlCopyMemory(Data.lpwPack, lpMainExt->lpwPack, sizeof(Data.lpwPack));
  RtlCopyMemory(lpRequest->lpBuffer, &Data, sizeof(Data));
  lpRequest->dwInformation = sizeof(Data);
  return STATUS_SUCCESS;
}

}  // namespace

BOOLEAN blPassesErrorGate(ULONG dwCode) {
  switch (dwCode) {
    case IOCTL_GET_VERSION:
    case IOCTL_GET_BOARD_TYPE_BY_PORT:
    case IOCTL_GET_LAST_ERROR:
    case IOCTL_CLOSE_BOARD:
    case IOCTL_STOP_INTERRUPT:
    case IOCTL_GET_PCI_BOARD_AMOUNT:
    case IOCTL_GET_PCI_BOARD_INFO:
    case IOCTL_RESERVED_1C0:
    case IOCTL_RESERVED_1C4:
    case IOCTL_GET_DEBUG_DATA:
    case IOCTL_RESERVED_1D8:
      return TRUE;
    default:
      return FALSE;
  }
}

BOOLEAN blIsIsdnmControlCode(ULONG dwCode) {
  switch (dwCode) {
    case IOCTL_GET_VERSION:
    case IOCTL_OPEN_BOARD:
    case IOCTL_CLOSE_BOARD:
    case IOCTL_START_INTERRUPT:
    case IOCTL_GET_PCI_BOARD_AMOUNT:
    case IOCTL_GET_PCI_BOARD_INFO:
    case IOCTL_GET_BOARD_PROPERTIES:
    case IOCTL_OPEN_BOARD_EX:
      return TRUE;
    default:
      return FALSE;
  }
}

NTSTATUS dwIoctlMainDevice(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  switch (lpRequest->dwCode) {
    case IOCTL_GET_VERSION:
      return dwIoctlGetVersion(lpRequest);
    case IOCTL_GET_LAST_ERROR:
      return dwIoctlGetLastError(lpMainExt, lpRequest);
    case IOCTL_PING:
      return dwIoctlPing(lpRequest);
    case IOCTL_GET_DEBUG_DATA:
      return dwIoctlGetDebugData(lpMainExt, lpRequest);
    case IOCTL_GET_PCI_BOARD_AMOUNT:
      return dwIoctlGetPciBoardAmount(lpMainExt, lpRequest);
    case IOCTL_GET_PCI_BOARD_INFO:
      return dwIoctlGetPciBoardInfo(lpMainExt, lpRequest);
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

NTSTATUS dwIoctlGetVersion(TIoctlRequest* lpRequest) {
  if (lpRequest->dwOutputLength == DRIVER_VERSION_SHORT_SIZE) {
    RtlCopyMemory(lpRequest->lpBuffer, &kShortVersion, DRIVER_VERSION_SHORT_SIZE);
    lpRequest->dwInformation = DRIVER_VERSION_SHORT_SIZE;
    return STATUS_SUCCESS;
  }
  if (lpRequest->dwOutputLength >= sizeof(TDriverVersion)) {
    RtlCopyMemory(lpRequest->lpBuffer, &kVersion, sizeof(kVersion));
    lpRequest->dwInformation = sizeof(kVersion);
    return STATUS_SUCCESS;
  }
  return STATUS_BUFFER_TOO_SMALL;
}
