// The PnP and power managers as tests and the machine host drive them: each call sends
// one IRP to the top of the device's stack and returns its final status.
#pragma once

#include "qk/pnp.h"
#include "wdm.h"

namespace qk {

struct PnpNode;  // one device node: the bus's physical device object and the stack above it

// Creates the physical device object and calls the driver's AddDevice. On success *node
// is the device node; IoGetDeviceProperty on its physical device answers the hardware ID.
NTSTATUS PnpAddDevice(PDRIVER_OBJECT driver, const PnpDevice& device, PnpNode** node);
PDEVICE_OBJECT PnpPhysicalDevice(PnpNode* node);

// IRP_MN_START_DEVICE with the raw and translated CM_RESOURCE_LISTs of the device.
NTSTATUS PnpStartDevice(PnpNode* node);
NTSTATUS PnpQueryStopDevice(PnpNode* node);
NTSTATUS PnpCancelStopDevice(PnpNode* node);
NTSTATUS PnpStopDevice(PnpNode* node);
NTSTATUS PnpQueryRemoveDevice(PnpNode* node);
NTSTATUS PnpCancelRemoveDevice(PnpNode* node);
NTSTATUS PnpSurpriseRemoval(PnpNode* node);
// IRP_MN_REMOVE_DEVICE; when the stack succeeds it, the physical device is deleted and
// node is freed. A refused removal leaves the device node as it was, to be sent again.
NTSTATUS PnpRemoveDevice(PnpNode* node);
NTSTATUS PnpQueryCapabilities(PnpNode* node, DEVICE_CAPABILITIES* capabilities);
NTSTATUS PnpQueryDeviceState(PnpNode* node, ULONG* state);

// IRP_MJ_POWER: IRP_MN_SET_POWER / IRP_MN_QUERY_POWER with a system or a device state.
NTSTATUS PowerSetSystemState(PnpNode* node, SYSTEM_POWER_STATE state);
NTSTATUS PowerSetDeviceState(PnpNode* node, DEVICE_POWER_STATE state);
NTSTATUS PowerQuerySystemState(PnpNode* node, SYSTEM_POWER_STATE state);
NTSTATUS PowerQueryDeviceState(PnpNode* node, DEVICE_POWER_STATE state);
// The device state a driver last told PoSetPowerState for a device object.
DEVICE_POWER_STATE PowerRecordedState(PDEVICE_OBJECT device);

// IRP_MJ_SHUTDOWN to one device, or to every device registered with
// IoRegisterShutdownNotification (newest first); returns the last failure, else success.
NTSTATUS SendShutdown(PDEVICE_OBJECT device);
NTSTATUS SystemShutdown();

}  // namespace qk
