#include "dispatch.h"

#include <quill/ioctl_codes.h>

#include "board_lifetime.h"
#include "driver_start_stop.h"
#include "e1_raw.h"
#include "ioctl_main.h"
#include "isdn_stream_device.h"
#include "isdnm_device.h"
#include "kernel_utils.h"
#include "monitor_device.h"
#include "monitor_log.h"
#include "tracer_device.h"
#include "voice_devices.h"

namespace {

// The status is returned from the parameter and not from the IRP, which may already be freed once
// IoCompleteRequest has run. The byte count must be set before this call.
NTSTATUS dwComplete(PIRP lpIrp, NTSTATUS dwStatus) {
  lpIrp->IoStatus.Status = dwStatus;
  IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  return dwStatus;
}

// Completes unless the routine queued the IRP (STATUS_PENDING).
NTSTATUS dwCompleteUnlessPending(PIRP lpIrp, NTSTATUS dwStatus) {
  return dwStatus == STATUS_PENDING ? STATUS_PENDING : dwComplete(lpIrp, dwStatus);
}

// The tag of the device and the driver's main extension; 0 when the device is not one of ours.
ULONG dwGetRequestTag(PDEVICE_OBJECT lpDevice, TMainExt** lppMainExt) {
  *lppMainExt = __atomic_load_n(&g_lpMainExt, __ATOMIC_ACQUIRE);
  // The global is null before DriverEntry publishes it and after unload clears it. The device's
  // extension is not examined then, and tag 0 makes the callers refuse the request.
  return *lppMainExt != nullptr ? dwGetDeviceTag(lpDevice) : 0;
}

// The result is completed at once by dwDispatchCreate, so a routine called from here must not
// queue the IRP.
NTSTATUS dwRouteCreate(TMainExt* lpMainExt, ULONG dwTag, PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  switch (dwTag) {
    case DEVICE_TAG_E1_RAW:
      return dwOpenE1RawDevice(lpDevice);
    case DEVICE_TAG_MAIN:
    case DEVICE_TAG_ISDNM:
      // The main and ISDNM devices share one open routine, which tells them apart by the tag.
      return dwOpenCountedDevice(lpMainExt, lpIrp, dwTag);
    case DEVICE_TAG_PNP:
      return STATUS_SUCCESS;
    case DEVICE_TAG_MONITOR:
      return dwOpenMonitorDevice(lpMainExt);
    case DEVICE_TAG_TRACER:
      return dwOpenTracerDevice(lpMainExt);
    case DEVICE_TAG_ISDN_STREAM:
      return dwOpenIsdnStreamDevice(lpMainExt);
    case DEVICE_TAG_VOICE:
      return dwOpenVoiceDevice(lpMainExt, lpGetVoiceDeviceContext(IoGetCurrentIrpStackLocation(lpIrp)->DeviceObject));
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

// Mirrors dwRouteCreate case by case, so a kind added there needs its close here. The close
// routines report nothing, hence the fixed success.
NTSTATUS dwRouteClose(TMainExt* lpMainExt, ULONG dwTag, PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  switch (dwTag) {
    case DEVICE_TAG_E1_RAW:
      CloseE1RawDevice(lpDevice);
      return STATUS_SUCCESS;
    case DEVICE_TAG_MAIN:
    case DEVICE_TAG_ISDNM:
      CloseCountedDevice(lpMainExt, lpIrp, dwTag);
      return STATUS_SUCCESS;
    case DEVICE_TAG_PNP:
      return STATUS_SUCCESS;
    case DEVICE_TAG_MONITOR:
      CloseMonitorDevice(lpMainExt);
      return STATUS_SUCCESS;
    case DEVICE_TAG_TRACER:
      CloseTracerDevice(lpMainExt);
      return STATUS_SUCCESS;
    case DEVICE_TAG_ISDN_STREAM:
      CloseIsdnStreamDevice(lpMainExt);
      return STATUS_SUCCESS;
    case DEVICE_TAG_VOICE:
      CloseVoiceDevice(lpMainExt, lpGetVoiceDeviceContext(IoGetCurrentIrpStackLocation(lpIrp)->DeviceObject));
      return STATUS_SUCCESS;
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

NTSTATUS dwRouteRead(TMainExt* lpMainExt, ULONG dwTag, PDEVICE_OBJECT lpDevice, PIRP lpIrp, ULONG dwLength) {
  switch (dwTag) {
    case DEVICE_TAG_E1_RAW:
      return dwE1RawDeviceRead(lpDevice, lpIrp, dwLength);
    case DEVICE_TAG_MAIN:
      // Reading the main device succeeds with zero bytes, since the byte count was cleared before
      // routing.
      return STATUS_SUCCESS;
    case DEVICE_TAG_MONITOR:
      return dwMonitorDeviceRead(lpMainExt, lpIrp, dwLength);
    case DEVICE_TAG_TRACER:
      return dwTracerDeviceRead(lpMainExt, lpIrp, dwLength);
    case DEVICE_TAG_ISDNM:
      return dwIsdnmDeviceRead(lpMainExt, lpIrp, dwLength);
    case DEVICE_TAG_ISDN_STREAM:
      return dwIsdnStreamDeviceRead(lpMainExt, lpIrp, dwLength);
    case DEVICE_TAG_VOICE:
      return dwQuillVoiceRead(lpMainExt, lpGetVoiceDeviceContext(IoGetCurrentIrpStackLocation(lpIrp)->DeviceObject),
                              lpIrp, dwLength);
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

// The main, monitor and tracer devices can be opened but not written: they fall to the default.
NTSTATUS dwRouteWrite(TMainExt* lpMainExt, ULONG dwTag, PDEVICE_OBJECT lpDevice, PIRP lpIrp, ULONG dwLength) {
  switch (dwTag) {
    case DEVICE_TAG_E1_RAW:
      return dwE1RawDeviceWrite(lpDevice, lpIrp, dwLength);
    case DEVICE_TAG_ISDNM:
      return dwIsdnmDeviceWrite(lpMainExt, lpIrp, dwLength);
    case DEVICE_TAG_ISDN_STREAM:
      return dwIsdnStreamDeviceWrite(lpMainExt, lpIrp, dwLength);
    case DEVICE_TAG_VOICE:
      return dwQuillVoiceWrite(lpMainExt, lpGetVoiceDeviceContext(IoGetCurrentIrpStackLocation(lpIrp)->DeviceObject),
                               lpIrp, dwLength);
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

// The device error-state gate: while the state is set only a few codes pass.
BOOLEAN blIsGated(const TMainExt* lpMainExt, ULONG dwCode) {
  // Only a momentary value: the DPC stores the state anew at the end of each tick it runs, so the
  // gate opens again after a good one.
  return __atomic_load_n(&lpMainExt->dwDeviceErrorState, __ATOMIC_RELAXED) != 0 && !blPassesErrorGate(dwCode);
}

// The error gate covers the main, PnP and E1 raw devices only; the version query on the monitor
// and tracer is answered even in the error state.
NTSTATUS dwRouteControl(TMainExt* lpMainExt, ULONG dwTag, TIoctlRequest* lpRequest) {
  switch (dwTag) {
    case DEVICE_TAG_MAIN:
      return blIsGated(lpMainExt, lpRequest->dwCode) ? STATUS_IO_DEVICE_ERROR : dwIoctlMainDevice(lpMainExt, lpRequest);
    case DEVICE_TAG_PNP:
    case DEVICE_TAG_E1_RAW:
      // Any code that gets through the gate succeeds here without being acted on.
      return blIsGated(lpMainExt, lpRequest->dwCode) ? STATUS_IO_DEVICE_ERROR : STATUS_SUCCESS;
    case DEVICE_TAG_MONITOR:
    case DEVICE_TAG_TRACER:
      return lpRequest->dwCode == IOCTL_GET_VERSION ? dwIoctlGetVersion(lpMainExt, lpRequest) : STATUS_NOT_SUPPORTED;
    case DEVICE_TAG_ISDNM:
      // Codes from the ISDNM device reach the same handler as those of the main device, but only
      // the ones blIsIsdnmControlCode admits, and without the gate.
      return blIsIsdnmControlCode(lpRequest->dwCode) ? dwIoctlMainDevice(lpMainExt, lpRequest)
                                                     : STATUS_NOT_SUPPORTED;
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

NTSTATUS dwRouteShutdown(TMainExt* lpMainExt, ULONG dwTag) {
  switch (dwTag) {
    case DEVICE_TAG_MAIN: {
      TBoardLifetime Lifetime(lpMainExt);
      TreeDrvShutdown(lpMainExt);
      return STATUS_SUCCESS;
    }
    case DEVICE_TAG_PNP:
    case DEVICE_TAG_E1_RAW:
      return STATUS_SUCCESS;
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

}  // namespace

NTSTATUS dwDispatchCreate(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  TMainExt* lpMainExt;
  const ULONG dwTag = dwGetRequestTag(lpDevice, &lpMainExt);
  lpIrp->IoStatus.Information = 0;
  const NTSTATUS dwStatus = dwTag != 0 ? dwRouteCreate(lpMainExt, dwTag, lpDevice, lpIrp) : STATUS_NOT_SUPPORTED;
  FlushMonitorLog();
  return dwComplete(lpIrp, dwStatus);
}

NTSTATUS dwDispatchClose(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  TMainExt* lpMainExt;
  const ULONG dwTag = dwGetRequestTag(lpDevice, &lpMainExt);
  lpIrp->IoStatus.Information = 0;
  const NTSTATUS dwStatus = dwTag != 0 ? dwRouteClose(lpMainExt, dwTag, lpDevice, lpIrp) : STATUS_NOT_SUPPORTED;
  FlushMonitorLog();
  return dwComplete(lpIrp, dwStatus);
}

NTSTATUS dwDispatchRead(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  TMainExt* lpMainExt;
  const ULONG dwTag = dwGetRequestTag(lpDevice, &lpMainExt);
  // Cleared before routing, because a queued IRP may be completed elsewhere before dwRouteRead
  // returns, and a later store would hit a finished request.
  lpIrp->IoStatus.Information = 0;
  if (dwTag == 0) {
    return dwComplete(lpIrp, STATUS_NOT_SUPPORTED);
  }
  const ULONG dwLength = IoGetCurrentIrpStackLocation(lpIrp)->Parameters.Read.Length;
  return dwCompleteUnlessPending(lpIrp, dwRouteRead(lpMainExt, dwTag, lpDevice, lpIrp, dwLength));
}

NTSTATUS dwDispatchWrite(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  TMainExt* lpMainExt;
  const ULONG dwTag = dwGetRequestTag(lpDevice, &lpMainExt);
  lpIrp->IoStatus.Information = 0;
  if (dwTag == 0) {
    return dwComplete(lpIrp, STATUS_NOT_SUPPORTED);
  }
  // Taken from the stack location up front, while the IRP is certainly still owned here.
  const ULONG dwLength = IoGetCurrentIrpStackLocation(lpIrp)->Parameters.Write.Length;
  return dwCompleteUnlessPending(lpIrp, dwRouteWrite(lpMainExt, dwTag, lpDevice, lpIrp, dwLength));
}

NTSTATUS dwDispatchDeviceControl(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  TMainExt* lpMainExt;
  const ULONG dwTag = dwGetRequestTag(lpDevice, &lpMainExt);
  lpIrp->IoStatus.Information = 0;
  if (dwTag == 0) {
    return dwComplete(lpIrp, STATUS_NOT_SUPPORTED);
  }
  PIO_STACK_LOCATION lpStack = IoGetCurrentIrpStackLocation(lpIrp);
  // FillDispatchTable points both major functions at this routine. Shutdown must branch off before
  // InitIoctlRequest, as its stack location carries no control code or buffer lengths.
  if (lpStack->MajorFunction == IRP_MJ_SHUTDOWN) {
    return dwComplete(lpIrp, dwRouteShutdown(lpMainExt, dwTag));
  }
  // The request lives on this stack frame, so a handler that returns STATUS_PENDING must not keep
  // a pointer to it.
  TIoctlRequest Request;
  InitIoctlRequest(lpIrp, &Request);
  const NTSTATUS dwStatus = dwRouteControl(lpMainExt, dwTag, &Request);
  if (dwStatus == STATUS_PENDING) {
    return STATUS_PENDING;
  }
  // The byte count goes out only with a success status. A warning such as STATUS_DEVICE_BUSY
  // (0x80000011) fails NT_SUCCESS as well, so it returns 0 bytes.
  lpIrp->IoStatus.Information = NT_SUCCESS(dwStatus) ? Request.dwInformation : 0;
  return dwComplete(lpIrp, dwStatus);
}
