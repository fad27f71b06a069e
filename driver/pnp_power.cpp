#include "pnp_power.h"

#include <quill/enums.h>
#include <quill/interface_records.h>

#include "kernel_utils.h"
#include "pnp_device.h"

namespace {

// Every power IRP the driver finishes with, passed down or refused, lets the power manager
// send the device's next one.
NTSTATUS dwPowerPassDown(TPnpExt* lpPnp, PIRP lpIrp) {
  PoStartNextPowerIrp(lpIrp);
  IoCopyCurrentIrpStackLocationToNext(lpIrp);
  lpIrp->IoStatus.Status = STATUS_SUCCESS;
  return PoCallDriver(lpPnp->lpLowerDevice, lpIrp);
}

NTSTATUS dwPowerPassDownUnchanged(TPnpExt* lpPnp, PIRP lpIrp) {
  PoStartNextPowerIrp(lpIrp);
  IoSkipCurrentIrpStackLocation(lpIrp);
  return PoCallDriver(lpPnp->lpLowerDevice, lpIrp);
}

NTSTATUS dwPowerComplete(PIRP lpIrp, NTSTATUS dwStatus) {
  PoStartNextPowerIrp(lpIrp);
  lpIrp->IoStatus.Status = dwStatus;
  IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  return dwStatus;
}

BOOLEAN blPowerDownAllowedLocked(TMainExt* lpMainExt) {
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  const BOOLEAN blAllowed = blPowerDownAllowed(lpMainExt);
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  return blAllowed;
}

// SET_POWER to D0 or D3 when the device is not there already. Going to D3 with any board
// open is refused, and the device is set to D0 again.
NTSTATUS dwSetDevicePower(TPnpExt* lpPnp, PIRP lpIrp, DEVICE_POWER_STATE State) {
  TMainExt* lpMainExt = lpPnp->lpMainExt;
  BOOLEAN blChanged = FALSE;
  BOOLEAN blRefused = FALSE;
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  if (State != lpPnp->DevicePowerState && (State == PowerDeviceD0 || State == PowerDeviceD3)) {
    blChanged = TRUE;
    blRefused = State == PowerDeviceD3 && !blPowerDownAllowed(lpMainExt);
    SetPnpRecordPowerState(lpPnp, blRefused ? PowerDeviceD0 : State);
  }
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  if (!blChanged) {
    return dwPowerPassDownUnchanged(lpPnp, lpIrp);
  }
  return blRefused ? dwPowerComplete(lpIrp, STATUS_DEVICE_BUSY) : dwPowerPassDown(lpPnp, lpIrp);
}

NTSTATUS dwQueryPower(TPnpExt* lpPnp, PIRP lpIrp) {
  const PIO_STACK_LOCATION lpStack = IoGetCurrentIrpStackLocation(lpIrp);
  const POWER_STATE State = lpStack->Parameters.Power.State;
  BOOLEAN blLowPower;
  if (lpStack->Parameters.Power.Type == SystemPowerState) {
    blLowPower = State.SystemState != PowerSystemWorking;
  } else if (State.DeviceState == PowerDeviceD0 || State.DeviceState == PowerDeviceD3) {
    blLowPower = State.DeviceState == PowerDeviceD3;
  } else {
    return dwPowerPassDownUnchanged(lpPnp, lpIrp);
  }
  if (blLowPower && !blPowerDownAllowedLocked(lpPnp->lpMainExt)) {
    return dwPowerComplete(lpIrp, STATUS_DEVICE_BUSY);
  }
  return dwPowerPassDown(lpPnp, lpIrp);
}

}  // namespace

// Devices outside a device stack (the main and side devices) get no power IRPs from the
// power manager; one that arrives is refused here and goes no further.
NTSTATUS dwDispatchPower(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  if (__atomic_load_n(&g_lpMainExt, __ATOMIC_ACQUIRE) == nullptr || dwGetDeviceTag(lpDevice) != DEVICE_TAG_PNP) {
    return dwPowerComplete(lpIrp, STATUS_NOT_SUPPORTED);
  }
  auto* lpPnp = static_cast<TPnpExt*>(lpDevice->DeviceExtension);
  const PIO_STACK_LOCATION lpStack = IoGetCurrentIrpStackLocation(lpIrp);
  switch (lpStack->MinorFunction) {
    case IRP_MN_SET_POWER:
      if (lpStack->Parameters.Power.Type == DevicePowerState) {
        return dwSetDevicePower(lpPnp, lpIrp, lpStack->Parameters.Power.State.DeviceState);
      }
      break;
    case IRP_MN_QUERY_POWER:
      return dwQueryPower(lpPnp, lpIrp);
    default:
      break;
  }
  return dwPowerPassDownUnchanged(lpPnp, lpIrp);
}

void SetPnpDevicePowerState(TMainExt* lpMainExt, ULONG dwPnpIndex, DEVICE_POWER_STATE State) {
  TPnpExt* lpPnp = lpGetPnpRecord(lpMainExt, dwPnpIndex);
  if (lpPnp != nullptr && lpPnp->blStarted) {
    SetPnpRecordPowerState(lpPnp, State);
  }
}

void SetPnpRecordPowerState(TPnpExt* lpPnp, DEVICE_POWER_STATE State) {
  POWER_STATE PowerState;
  PowerState.DeviceState = State;
  PoSetPowerState(lpPnp->lpFunctionDevice, DevicePowerState, PowerState);
  lpPnp->DevicePowerState = State;
}

BOOLEAN blPowerDownAllowed(TMainExt* lpMainExt) {
  for (const TBoard& Board : lpMainExt->Boards) {
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE) {
      return FALSE;
    }
  }
  return TRUE;
}
