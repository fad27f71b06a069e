// Small kernel utilities used across the driver and by the host-access library.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// Spins on the performance counter until dwMilliseconds have passed.
void BusyWaitMs(ULONG dwMilliseconds);
// Non-alertable kernel-mode delay; the wait status. PASSIVE_LEVEL or APC_LEVEL.
NTSTATUS dwSleepMs(ULONG dwMilliseconds);
// Microseconds since a KeQueryPerformanceCounter stamp.
LONG64 dwGetElapsedMicroseconds(ULONG64 qwStamp);

// 1 when a u32 can be read at the user address in the requesting process, 0 on a fault.
// Only the caller's address space is read, so a kernel address never passes.
ULONG dwProbeUserPointer(const void* lpUserAddress);

// The extension of one of the driver's devices: the device object and the extension's tag
// word are read without trusting them; null unless the device type is FILE_DEVICE_QUILLMX.
PVOID lpGetDeviceExtension(PDEVICE_OBJECT lpDevice);
// The tag at the head of a device's extension; 0 when lpGetDeviceExtension refuses it.
ULONG dwGetDeviceTag(PDEVICE_OBJECT lpDevice);

// Locks dwSize bytes of the requesting process's memory and maps them for the driver; null
// on failure (logged). UnlockUserBuffer undoes it; null is ignored.
PMDL lpLockUserBuffer(PVOID lpUserAddress, ULONG dwSize, LOCK_OPERATION Access);
void UnlockUserBuffer(PMDL lpMdl);

// Sets the cancel routine under the cancel spin lock; 0xC0000120 when the IRP was already
// cancelled (the routine is taken back and the caller completes the IRP).
NTSTATUS dwSetIrpCancelRoutine(PIRP lpIrp, PDRIVER_CANCEL lpfnCancel);
// Clears the cancel routine under the cancel spin lock. FALSE when the cancel routine had
// already been taken by a cancel: that routine completes the IRP, the caller must not.
BOOLEAN ClearIrpCancelRoutine(PIRP lpIrp);
// Takes the IRP waiting in its slot for completion; null when none waits or a cancel has it.
PIRP lpTakeWaitingIrp(PIRP* lppIrp);
void CompleteIrp(PIRP lpIrp, NTSTATUS dwStatus, ULONG_PTR dwInformation);

// Builds lpszLinkName in the caller's counted name, deletes any old link of that name and
// creates an unprotected symbolic link to the device.
NTSTATUS dwCreateSymbolicLink(PCWSTR lpszDeviceName, PCWSTR lpszLinkName,
                              TCountedName<QUILLMX_LINK_NAME_BYTES>* lpLink);
