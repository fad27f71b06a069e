// Power manager.
#pragma once

#include "qk/wdm/io.h"

extern "C" {

// Declares the calls that pass power IRPs along and record a device's power state.
VOID PoStartNextPowerIrp(PIRP Irp);
NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);

}  // extern "C"
