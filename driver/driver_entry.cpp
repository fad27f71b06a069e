// Loading and unloading the driver.
#include <quill/device_names.h>

#include "board_slots.h"
#include "conferences.h"
#include "dispatch.h"
#include "dpc.h"
#include "driver_state.h"
#include "e1_raw.h"
#include "hdma_glue.h"
#include "isdn_stream_device.h"
#include "isdnm_device.h"
#include "kernel_utils.h"
#include "monitor_device.h"
#include "pnp_device.h"
#include "pnp_power.h"
#include "process_context.h"
#include "ring_device.h"
#include "tracer_device.h"

// Points into the main device's extension. DriverEntry publishes it with release order once the
// extension is filled, and the dispatch routines take null to mean that no device is ours.
TMainExt* g_lpMainExt;

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

DRIVER_UNLOAD DriverUnload;

// Keeps a copy inside the extension, because the caller's string need not outlive DriverEntry.
// MaximumLength is in bytes, and RtlCopyUnicodeString cuts a longer path to it; a null path leaves
// an empty string.
void CopyRegistryPath(TMainExt* lpMainExt, PCUNICODE_STRING lpRegistryPath) {
  UNICODE_STRING* lpCopy = &lpMainExt->RegistryPath.usName;
  lpCopy->Buffer = lpMainExt->RegistryPath.awBuffer;
  lpCopy->Length = 0;
  lpCopy->MaximumLength = sizeof(lpMainExt->RegistryPath.awBuffer);
  if (lpRegistryPath != nullptr) {
    RtlCopyUnicodeString(lpCopy, lpRegistryPath);
  }
}

void InitMainExt(TMainExt* lpMainExt) {
  InitBoardSlots(lpMainExt);
  ExInitializeFastMutex(&lpMainExt->fmOpen);
  KeInitializeEvent(&lpMainExt->evBoardLifetime, SynchronizationEvent, TRUE);
  InitSideDevice(&lpMainExt->Monitor);
  InitSideDevice(&lpMainExt->Tracer);
  InitSideDevice(&lpMainExt->Isdnm);
  InitSideDevice(&lpMainExt->Stream);
}

// Must run before g_lpMainExt is published: from then on requests may take these locks, among them
// the board-table mutex that direct open and close hold.
void InitProcessContexts(TMainExt* lpMainExt) {
  RtlZeroMemory(lpMainExt->ProcessContexts, sizeof(lpMainExt->ProcessContexts));
  for (TProcessContext& Context : lpMainExt->ProcessContexts) {
    KeInitializeSpinLock(&Context.slLock);
  }
  ExInitializeFastMutex(&lpMainExt->fmProcessContexts);
  ExInitializeFastMutex(&lpMainExt->fmBoardTable);
}

// The side devices live as long as the driver; one that cannot be created stays absent.
void CreateSideDevices(TMainExt* lpMainExt) {
  dwCreateMonitorDevice(lpMainExt);
  dwCreateTracerDevice(lpMainExt);
  dwCreateIsdnmDevice(lpMainExt);
  dwCreateIsdnStreamDevice(lpMainExt);
}

void FillDispatchTable(PDRIVER_OBJECT lpDriver) {
  lpDriver->MajorFunction[IRP_MJ_CREATE] = dwDispatchCreate;
  lpDriver->MajorFunction[IRP_MJ_CLOSE] = dwDispatchClose;
  lpDriver->MajorFunction[IRP_MJ_READ] = dwDispatchRead;
  lpDriver->MajorFunction[IRP_MJ_WRITE] = dwDispatchWrite;
  lpDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dwDispatchDeviceControl;
  // Shutdown shares the device-control routine, which tells the two apart by the major function.
  lpDriver->MajorFunction[IRP_MJ_SHUTDOWN] = dwDispatchDeviceControl;
  lpDriver->MajorFunction[IRP_MJ_POWER] = dwDispatchPower;
  lpDriver->MajorFunction[IRP_MJ_PNP] = dwDispatchPnp;
  lpDriver->DriverExtension->AddDevice = dwAddDevice;
  lpDriver->DriverUnload = DriverUnload;
}

// Takes things down from users to foundations: pending ticks, host access, side devices, the link,
// and last the main device, whose extension holds the state of all the others.
void DriverUnload(PDRIVER_OBJECT lpDriver) {
  UNREFERENCED_PARAMETER(lpDriver);
  TMainExt* lpMainExt = g_lpMainExt;
  // A tick's DPC queued before the interrupt went must be done before its device goes.
  KeFlushQueuedDpcs();
  StopHostAccess();
  DeleteRingDevice(&lpMainExt->Monitor);
  DeleteRingDevice(&lpMainExt->Tracer);
  DeleteRingDevice(&lpMainExt->Isdnm);
  DeleteRingDevice(&lpMainExt->Stream);
  DeleteE1RawDevices(lpMainExt);
  IoUnregisterShutdownNotification(lpMainExt->lpDeviceObject);
  IoDeleteSymbolicLink(&lpMainExt->DosName.usName);
  // Cleared before the device is deleted, since deleting it frees the extension this points into.
  __atomic_store_n(&g_lpMainExt, nullptr, __ATOMIC_RELEASE);
  IoDeleteDevice(lpMainExt->lpDeviceObject);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT lpDriver,
                                                                      PUNICODE_STRING lpRegistryPath) {
  UNICODE_STRING usDevice;
  RtlInitUnicodeString(&usDevice, QUILLMX_DEVICE_NAME);
  PDEVICE_OBJECT lpDevice = nullptr;
  NTSTATUS dwStatus =
      IoCreateDevice(lpDriver, sizeof(TMainExt), &usDevice, FILE_DEVICE_QUILLMX, 0, FALSE, &lpDevice);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // With buffered I/O the I/O manager supplies one system buffer for input and output of reads and
  // writes, instead of the caller's own addresses.
  lpDevice->Flags |= DO_BUFFERED_IO;
  auto* lpMainExt = static_cast<TMainExt*>(lpDevice->DeviceExtension);
  RtlZeroMemory(lpMainExt, sizeof(*lpMainExt));
  // The dispatch routines sort requests by this tag, and 0 would count as a foreign device.
  lpMainExt->dwTag = DEVICE_TAG_MAIN;
  lpMainExt->lpDriverObject = lpDriver;
  lpMainExt->lpDeviceObject = lpDevice;
  CopyRegistryPath(lpMainExt, lpRegistryPath);
  InitMainExt(lpMainExt);
  InitGlobalConferences(lpMainExt);

  dwStatus = dwCreateSymbolicLink(QUILLMX_DEVICE_NAME, QUILLMX_DOS_NAME, &lpMainExt->DosName);
  if (!NT_SUCCESS(dwStatus)) {
    // Deleting the device is enough here: the global, the side devices and the dispatch table are
    // not set up yet.
    IoDeleteDevice(lpDevice);
    return dwStatus;
  }
  InitProcessContexts(lpMainExt);
  IoInitializeDpcRequest(lpDevice, DpcForIsr);
  // The side devices come after this store, so a request to one of them finds the main extension.
  __atomic_store_n(&g_lpMainExt, lpMainExt, __ATOMIC_RELEASE);
  CreateSideDevices(lpMainExt);
  StartHostAccess();
  // Shutdown requests reach only devices that registered for them.
  IoRegisterShutdownNotification(lpDevice);
  FillDispatchTable(lpDriver);
  // The I/O manager refuses opens while this flag is set, so it is cleared only when everything
  // above is ready.
  lpDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
