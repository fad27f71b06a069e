#include "pnp_device.h"

#include <cstring>

#include <HDMA.h>
#include <quill/direct_io_records.h>
#include <quill/enums.h>
#include <quill/interface_records.h>
#include <quill/pci_ids.h>

#include "kernel_utils.h"
#include "monitor_log.h"
#include "pnp_power.h"

namespace {

struct TPciIdentity {
  USHORT wVendorId;
  USHORT wDeviceId;
  ULONG dwBoardType;
};

// The hardware IDs the driver accepts; every other pair is refused.
constexpr TPciIdentity kAcceptedIds[] = {
    {QUILL_PCI_VENDOR_ID, QUILL_PCI_DEVICE_MX, BOARD_TYPE_QUILLMX},
    {QUILL_PCI_VENDOR_ID, QUILL_PCI_DEVICE_NX, BOARD_TYPE_QUILLNX},
    {QUILL_PCI_VENDOR_DSP, QUILL_PCI_DEVICE_DSP_C6412, BOARD_TYPE_QUILLMW},
    {QUILL_PCI_VENDOR_ID, QUILL_PCI_DEVICE_MW, BOARD_TYPE_QUILLMW},
    {QUILL_PCI_VENDOR_ID, QUILL_PCI_DEVICE_MK, BOARD_TYPE_QUILLMK},
    {QUILL_PCI_VENDOR_ID, QUILL_PCI_DEVICE_MR, BOARD_TYPE_QUILLMR},
};

// dwPosition is a place in the packed list, not a dwPnpIndex; the two drift apart once an earlier
// record is removed.
TPnpExt* lpPnpAt(TMainExt* lpMainExt, ULONG dwPosition) {
  return static_cast<TPnpExt*>(lpMainExt->lpPnpDevices[dwPosition]);
}

// Holds the board-table mutex for a scope. A fast mutex cannot be taken twice by one thread, so
// functions called under this guard, such as lpGetPnpRecord, blIsPnpDeviceOpened and
// UnstartPnpRecord, take no lock themselves. The thread runs at APC_LEVEL meanwhile, and the
// handlers below leave the scope before they complete an IRP or send it down.
class TBoardTableLock {
 public:
  explicit TBoardTableLock(TMainExt* lpMainExt) : m_lpMutex(&lpMainExt->fmBoardTable) {
    ExAcquireFastMutex(m_lpMutex);
  }
  ~TBoardTableLock() { ExReleaseFastMutex(m_lpMutex); }
  TBoardTableLock(const TBoardTableLock&) = delete;
  TBoardTableLock& operator=(const TBoardTableLock&) = delete;

 private:
  PFAST_MUTEX m_lpMutex;
};

// ---- Hardware ID ----

int iHexDigit(CHAR c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// Reads the four hex digits after the first occurrence of the key. "VEN_12AB&" builds 0x1, 0x12,
// 0x12A and 0x12AB, while "VEN_12A&" and "VEN_12ABC" are refused. The output is written only on
// success.
BOOLEAN blParseHexField(PCSTR lpszText, PCSTR lpszKey, USHORT* lpwValue) {
  PCSTR lpszField = strstr(lpszText, lpszKey);
  if (lpszField == nullptr) {
    return FALSE;
  }
  lpszField += strlen(lpszKey);
  ULONG dwValue = 0;
  for (ULONG i = 0; i < 4; ++i) {
    // The terminating zero is no hex digit either, so a text that ends early stops the loop before
    // anything past its end is read.
    const int iDigit = iHexDigit(lpszField[i]);
    if (iDigit < 0) {
      return FALSE;
    }
    dwValue = dwValue << 4 | static_cast<ULONG>(iDigit);
  }
  const CHAR cEnd = lpszField[4];
  if (cEnd != '\0' && cEnd != '&' && cEnd != '\\') {
    return FALSE;
  }
  *lpwValue = static_cast<USHORT>(dwValue);
  return TRUE;
}

// ---- Resources ----

// The first two ranges of a kind; later ones are not used by any board.
void TakeRange(TPnpRange* lpRanges, ULONG* lpdwCount, PHYSICAL_ADDRESS Start, ULONG dwLength) {
  // The count goes on rising past 2, but only the first two ranges are stored, which keeps the
  // write inside the two-element arrays.
  if (*lpdwCount < 2) {
    lpRanges[*lpdwCount] = {static_cast<ULONG64>(Start.QuadPart), dwLength};
  }
  ++*lpdwCount;
}

// Keeps the bus-relative values, which serve for registration, for finding a board by port and for
// the IOCTL records. Everything is cleared first, so a restart with fewer ranges, or with no list
// at all, leaves no address from the previous start.
void TakeRawResources(TPnpExt* lpPnp, PCM_RESOURCE_LIST lpList) {
  RtlZeroMemory(lpPnp->Port, sizeof(lpPnp->Port));
  RtlZeroMemory(lpPnp->Memory, sizeof(lpPnp->Memory));
  lpPnp->dwIrq = 0;
  lpPnp->dwBus = 0;
  if (lpList == nullptr || lpList->Count == 0) {
    return;
  }
  // Only the first full descriptor is read. If it lists several interrupts, the last one stays in
  // dwIrq.
  const CM_FULL_RESOURCE_DESCRIPTOR& Full = lpList->List[0];
  lpPnp->dwBus = Full.BusNumber;
  ULONG dwPorts = 0;
  ULONG dwFrames = 0;
  for (ULONG i = 0; i < Full.PartialResourceList.Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& Descriptor = Full.PartialResourceList.PartialDescriptors[i];
    switch (Descriptor.Type) {
      case CmResourceTypePort:
        TakeRange(lpPnp->Port, &dwPorts, Descriptor.u.Port.Start, Descriptor.u.Port.Length);
        break;
      case CmResourceTypeMemory:
        TakeRange(lpPnp->Memory, &dwFrames, Descriptor.u.Memory.Start, Descriptor.u.Memory.Length);
        break;
      case CmResourceTypeInterrupt:
        lpPnp->dwIrq = Descriptor.u.Interrupt.Level;
        break;
      default:
        break;
    }
  }
}

// Keeps the addresses and the interrupt vector as the system sees them, next to the raw bus
// values. Null or empty lists leave zeros here as well.
void TakeTranslatedResources(TPnpExt* lpPnp, PCM_RESOURCE_LIST lpList) {
  RtlZeroMemory(lpPnp->qwTranslatedPort, sizeof(lpPnp->qwTranslatedPort));
  RtlZeroMemory(lpPnp->qwTranslatedMemory, sizeof(lpPnp->qwTranslatedMemory));
  lpPnp->dwInterruptLevel = 0;
  lpPnp->dwInterruptVector = 0;
  lpPnp->Affinity = 0;
  if (lpList == nullptr || lpList->Count == 0) {
    return;
  }
  const CM_PARTIAL_RESOURCE_LIST& Partial = lpList->List[0].PartialResourceList;
  ULONG dwPorts = 0;
  ULONG dwFrames = 0;
  for (ULONG i = 0; i < Partial.Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& Descriptor = Partial.PartialDescriptors[i];
    switch (Descriptor.Type) {
      case CmResourceTypePort:
        if (dwPorts < 2) {
          lpPnp->qwTranslatedPort[dwPorts++] = static_cast<ULONG64>(Descriptor.u.Port.Start.QuadPart);
        }
        break;
      case CmResourceTypeMemory:
        if (dwFrames < 2) {
          lpPnp->qwTranslatedMemory[dwFrames++] = static_cast<ULONG64>(Descriptor.u.Memory.Start.QuadPart);
        }
        break;
      case CmResourceTypeInterrupt:
        lpPnp->dwInterruptLevel = Descriptor.u.Interrupt.Level;
        lpPnp->dwInterruptVector = Descriptor.u.Interrupt.Vector;
        lpPnp->Affinity = Descriptor.u.Interrupt.Affinity;
        break;
      default:
        break;
    }
  }
}

// ---- The PnP list and the host-access registry (board-table mutex held) ----

ULONG dwFreePnpIndex(TMainExt* lpMainExt) {
  // Finds the lowest index no listed record uses. With indexes 0 and 2 in use the next device gets
  // 1, although it is appended at position 2. This keeps an index stable for its record while
  // positions shift.
  for (ULONG dwIndex = 0; dwIndex < QUILLMX_PNP_RECORDS; ++dwIndex) {
    if (lpGetPnpRecord(lpMainExt, dwIndex) == nullptr) {
      return dwIndex;
    }
  }
  return QUILLMX_PNP_RECORDS;
}

NTSTATUS dwAppendPnpRecord(TPnpExt* lpPnp) {
  TMainExt* lpMainExt = lpPnp->lpMainExt;
  TBoardTableLock Lock(lpMainExt);
  // Tested again although dwAddDevice already asked blPnpListFull: the mutex was free while the
  // device was being set up, and another device may have taken the last place.
  if (lpMainExt->dwPnpRecords >= QUILLMX_PNP_RECORDS) {
    return STATUS_NOT_SUPPORTED;
  }
  lpPnp->dwPnpIndex = dwFreePnpIndex(lpMainExt);
  lpMainExt->lpPnpDevices[lpMainExt->dwPnpRecords++] = lpPnp;
  return STATUS_SUCCESS;
}

// Closes the gap, because the loops over the list visit every position below dwPnpRecords without
// a null test. Removing B from A, B, C leaves A, C and a null in the third place. A record that is
// not listed changes nothing.
void TakeOutOfPnpList(TPnpExt* lpPnp) {
  TMainExt* lpMainExt = lpPnp->lpMainExt;
  ULONG dwPosition = 0;
  while (dwPosition < lpMainExt->dwPnpRecords && lpPnpAt(lpMainExt, dwPosition) != lpPnp) {
    ++dwPosition;
  }
  if (dwPosition == lpMainExt->dwPnpRecords) {
    return;
  }
  for (; dwPosition + 1 < lpMainExt->dwPnpRecords; ++dwPosition) {
    lpMainExt->lpPnpDevices[dwPosition] = lpMainExt->lpPnpDevices[dwPosition + 1];
  }
  lpMainExt->lpPnpDevices[--lpMainExt->dwPnpRecords] = nullptr;
}

ULONG dwRegisterPnpBoard(const TPnpExt* lpPnp) {
  // A range length of 0 means the range was not assigned, so both lengths must be nonzero for the
  // memory variant of a board.
  const BOOLEAN blBothFrames = lpPnp->Memory[0].dwLength != 0 && lpPnp->Memory[1].dwLength != 0;
  return HDMAIO_RegisterBoard(lpPnp->dwPnpIndex, dwHdmaDeviceTypeOf(lpPnp->dwBoardType, blBothFrames),
                              lpPnp->Port[0].qwStart, lpPnp->Port[0].dwLength, lpPnp->Port[1].qwStart,
                              lpPnp->Port[1].dwLength, lpPnp->Memory[0].qwStart, lpPnp->Memory[0].dwLength,
                              lpPnp->Memory[1].qwStart, lpPnp->Memory[1].dwLength);
}

// Takes a started record out of the started count and the host-access registry.
void UnstartPnpRecord(TPnpExt* lpPnp) {
  // The flag makes a second call do nothing, so the count cannot drop twice for one start.
  if (!lpPnp->blStarted) {
    return;
  }
  lpPnp->blStarted = FALSE;
  --lpPnp->lpMainExt->dwStartedPnpBoards;
  HDMAIO_UnregisterBoard(lpPnp->dwPnpIndex);
}

// ---- IRP handling ----

NTSTATUS dwCompletePnp(PIRP lpIrp, NTSTATUS dwStatus) {
  lpIrp->IoStatus.Status = dwStatus;
  IoCompleteRequest(lpIrp, IO_NO_INCREMENT);
  return dwStatus;
}

NTSTATUS dwPassDown(TPnpExt* lpPnp, PIRP lpIrp) {
  // The lower driver reuses this stack location, which rules out a completion routine. The IRP
  // must not be touched after the call.
  IoSkipCurrentIrpStackLocation(lpIrp);
  return IoCallDriver(lpPnp->lpLowerDevice, lpIrp);
}

NTSTATUS dwPassDownWithStatus(TPnpExt* lpPnp, PIRP lpIrp, NTSTATUS dwStatus) {
  lpIrp->IoStatus.Status = dwStatus;
  return dwPassDown(lpPnp, lpIrp);
}

NTSTATUS dwOnLowerDone(PDEVICE_OBJECT lpDevice, PIRP lpIrp, PVOID lpContext) {
  UNREFERENCED_PARAMETER(lpDevice);
  // The event is needed only when the lower driver returned STATUS_PENDING, since
  // dwPassDownAndWait does not wait otherwise. The returned status halts the completion here, so
  // the IRP remains valid for the caller.
  if (lpIrp->PendingReturned) {
    KeSetEvent(static_cast<PKEVENT>(lpContext), IO_NO_INCREMENT, FALSE);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Hands the IRP to the lower device and waits until it has finished with it; the IRP stays
// with the caller, who completes it.
NTSTATUS dwPassDownAndWait(TPnpExt* lpPnp, PIRP lpIrp) {
  KEVENT Done;
  KeInitializeEvent(&Done, NotificationEvent, FALSE);
  // Copied rather than skipped: the completion routine goes into the next stack location, and with
  // a skipped one it would overwrite the routine of the layer above.
  IoCopyCurrentIrpStackLocationToNext(lpIrp);
  IoSetCompletionRoutine(lpIrp, dwOnLowerDone, &Done, TRUE, TRUE, TRUE);
  NTSTATUS dwStatus = IoCallDriver(lpPnp->lpLowerDevice, lpIrp);
  if (dwStatus == STATUS_PENDING) {
    KeWaitForSingleObject(&Done, Executive, KernelMode, FALSE, nullptr);
    // The call itself only said STATUS_PENDING; the final result is in the IRP after the wait.
    dwStatus = lpIrp->IoStatus.Status;
  }
  return dwStatus;
}

NTSTATUS dwPnpStart(TPnpExt* lpPnp, PIRP lpIrp) {
  NTSTATUS dwInterfaceStatus = IoSetDeviceInterfaceState(&lpPnp->usInterfaceName, TRUE);
  if (dwInterfaceStatus == STATUS_OBJECT_NAME_EXISTS) {
    dwInterfaceStatus = STATUS_SUCCESS;  // enabled by an earlier start
  }
  const PIO_STACK_LOCATION lpStack = IoGetCurrentIrpStackLocation(lpIrp);
  const NTSTATUS dwStatus = dwStartPnpDevice(lpPnp, lpStack->Parameters.StartDevice.AllocatedResources,
                                             lpStack->Parameters.StartDevice.AllocatedResourcesTranslated);
  // STATUS_NO_MORE_ENTRIES is let through: the IRP still travels down, while the record is not
  // marked as started. Other failures end the IRP here, and the interface is switched off again if
  // it had been enabled.
  if (!NT_SUCCESS(dwStatus) && dwStatus != STATUS_NO_MORE_ENTRIES) {
    if (NT_SUCCESS(dwInterfaceStatus)) {
      IoSetDeviceInterfaceState(&lpPnp->usInterfaceName, FALSE);
    }
    return dwCompletePnp(lpIrp, dwStatus);
  }
  return dwPassDownWithStatus(lpPnp, lpIrp, dwInterfaceStatus);
}

// QUERY_STOP and QUERY_REMOVE: refused while a board is open on the device; once granted,
// the device takes no new board open until the stop or removal comes or is cancelled.
NTSTATUS dwPnpQueryHold(TPnpExt* lpPnp, PIRP lpIrp, BOOLEAN TPnpExt::*lpPending) {
  BOOLEAN blOpened;
  {
    // The open test and the flag belong in one hold of the mutex, so that the state seen by the
    // test is still the one the flag is set on. While the flag is set, dwFindPnpBoardByPort
    // answers STATUS_LOCK_NOT_GRANTED for this device. The member pointer lets the same code serve
    // stop and removal.
    TBoardTableLock Lock(lpPnp->lpMainExt);
    blOpened = blIsPnpDeviceOpened(lpPnp);
    if (!blOpened) {
      lpPnp->*lpPending = TRUE;
    }
  }
  if (blOpened) {
    return dwCompletePnp(lpIrp, STATUS_UNSUCCESSFUL);
  }
  return dwPassDownWithStatus(lpPnp, lpIrp, STATUS_SUCCESS);
}

// A cancel can also arrive after a refused query; the flag is FALSE then and clearing it changes
// nothing.
NTSTATUS dwPnpCancelHold(TPnpExt* lpPnp, PIRP lpIrp, BOOLEAN TPnpExt::*lpPending) {
  {
    TBoardTableLock Lock(lpPnp->lpMainExt);
    lpPnp->*lpPending = FALSE;
  }
  return dwPassDownWithStatus(lpPnp, lpIrp, STATUS_SUCCESS);
}

// STOP without a granted QUERY_STOP can still find a board open: then it is refused and the
// device stays started and attached as it was.
NTSTATUS dwPnpStop(TPnpExt* lpPnp, PIRP lpIrp) {
  TMainExt* lpMainExt = lpPnp->lpMainExt;
  BOOLEAN blRefused;
  {
    TBoardTableLock Lock(lpMainExt);
    blRefused = lpMainExt->dwStartedPnpBoards != 0 && blIsPnpDeviceOpened(lpPnp);
    if (!blRefused) {
      // blStopped takes over from blStopPending within one hold of the mutex, so there is no
      // moment at which dwFindPnpBoardByPort would hand the board out.
      lpPnp->blStopped = TRUE;
      lpPnp->blStopPending = FALSE;
      UnstartPnpRecord(lpPnp);
    }
  }
  if (blRefused) {
    return dwCompletePnp(lpIrp, STATUS_UNSUCCESSFUL);
  }
  return dwPassDownWithStatus(lpPnp, lpIrp, STATUS_SUCCESS);
}

// A refused removal leaves the device attached and its record in the list; the PnP manager
// may send REMOVE again once the board has closed.
NTSTATUS dwPnpRemove(TPnpExt* lpPnp, PIRP lpIrp) {
  // The record leaves the list before anything is torn down, so a lookup under the mutex cannot
  // reach a device that is about to be deleted.
  const NTSTATUS dwStatus = dwRemovePnpDevice(lpPnp);
  if (!NT_SUCCESS(dwStatus)) {
    return dwCompletePnp(lpIrp, dwStatus);
  }
  IoSetDeviceInterfaceState(&lpPnp->usInterfaceName, FALSE);
  RtlFreeUnicodeString(&lpPnp->usInterfaceName);
  // The order matters from here on. lpPnp lives inside the function device, so both pointers are
  // copied out first. The IRP goes down while the lower device is still attached, then the stack
  // is detached, and the deletion that may free lpPnp comes last.
  PDEVICE_OBJECT lpLower = lpPnp->lpLowerDevice;
  PDEVICE_OBJECT lpFunction = lpPnp->lpFunctionDevice;
  const NTSTATUS dwLowerStatus = dwPassDownWithStatus(lpPnp, lpIrp, STATUS_SUCCESS);
  IoDetachDevice(lpLower);
  IoDeleteDevice(lpFunction);
  return dwLowerStatus;
}

// The lower device answers first; then the board's own capabilities are laid over its answer.
NTSTATUS dwPnpQueryCapabilities(TPnpExt* lpPnp, PIRP lpIrp) {
  const NTSTATUS dwStatus = dwPassDownAndWait(lpPnp, lpIrp);
  // The completion routine stopped the IRP at this driver, so the current stack location is its
  // own again and can be read.
  PDEVICE_CAPABILITIES lpCaps = IoGetCurrentIrpStackLocation(lpIrp)->Parameters.DeviceCapabilities.Capabilities;
  if (NT_SUCCESS(dwStatus) && lpCaps != nullptr) {
    lpCaps->LockSupported = 0;
    lpCaps->EjectSupported = 0;
    lpCaps->Removable = 0;
    lpCaps->DockDevice = 0;
    lpCaps->SurpriseRemovalOK = 0;
    lpCaps->UINumber = 0xFFFFFFFF;
    // Working maps to full power, hibernation and shutdown to D3. The three sleep states stay
    // unspecified, so no device state is promised for them.
    lpCaps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
    lpCaps->DeviceState[PowerSystemSleeping1] = PowerDeviceUnspecified;
    lpCaps->DeviceState[PowerSystemSleeping2] = PowerDeviceUnspecified;
    lpCaps->DeviceState[PowerSystemSleeping3] = PowerDeviceUnspecified;
    lpCaps->DeviceState[PowerSystemHibernate] = PowerDeviceD3;
    lpCaps->DeviceState[PowerSystemShutdown] = PowerDeviceD3;
  }
  return dwCompletePnp(lpIrp, dwStatus);
}

NTSTATUS dwPnpQueryDeviceState(TPnpExt* lpPnp, PIRP lpIrp) {
  // Added with OR so that flags set by other drivers in the stack survive. This flag keeps the
  // device from being disabled while the system runs.
  lpIrp->IoStatus.Information |= PNP_DEVICE_NOT_DISABLEABLE;
  return dwPassDownWithStatus(lpPnp, lpIrp, STATUS_SUCCESS);
}

void FillPnpRecord(TPnpExt* lpPnp, TMainExt* lpMainExt, PDRIVER_OBJECT lpDriver, PDEVICE_OBJECT lpFunction,
                   PDEVICE_OBJECT lpPhysical) {
  RtlZeroMemory(lpPnp, sizeof(*lpPnp));
  lpPnp->dwTag = DEVICE_TAG_PNP;
  // An index outside the valid range until dwAppendPnpRecord assigns one, so the record cannot be
  // mistaken for index 0.
  lpPnp->dwPnpIndex = QUILLMX_PNP_RECORDS;
  lpPnp->DevicePowerState = PowerDeviceD3;
  lpPnp->lpDriverObject = lpDriver;
  lpPnp->lpMainDevice = lpMainExt->lpDeviceObject;
  lpPnp->lpFunctionDevice = lpFunction;
  lpPnp->lpPhysicalDevice = lpPhysical;
  lpPnp->lpMainExt = lpMainExt;
}

// Names the board (hardware ID and type), registers its interface and joins the stack.
NTSTATUS dwSetUpPnpDevice(TPnpExt* lpPnp) {
  // The checks that can refuse a device come first, while there is nothing to undo. If attaching
  // fails, the interface name is freed here, which leaves the caller only the function device to
  // delete.
  NTSTATUS dwStatus = GetPciVendorDeviceId(lpPnp);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  lpPnp->dwBoardType = dwBoardTypeOfPciId(lpPnp->wVendorId, lpPnp->wDeviceId);
  if (lpPnp->dwBoardType == 0) {
    LogPrintf("ERROR>'dwAddDevice'. Unknown board VendorID=%04X, DeviceID=%04X", lpPnp->wVendorId,
              lpPnp->wDeviceId);
    return STATUS_NOT_SUPPORTED;
  }
  dwStatus = IoRegisterDeviceInterface(lpPnp->lpPhysicalDevice, &QUILLMX_BOARD_INTERFACE, nullptr,
                                       &lpPnp->usInterfaceName);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  lpPnp->lpLowerDevice = IoAttachDeviceToDeviceStack(lpPnp->lpFunctionDevice, lpPnp->lpPhysicalDevice);
  if (lpPnp->lpLowerDevice == nullptr) {
    RtlFreeUnicodeString(&lpPnp->usInterfaceName);
    return STATUS_NO_SUCH_DEVICE;
  }
  return STATUS_SUCCESS;
}

// The answer holds only for the moment of the call, as the mutex is released on return. It spares
// a full list the work of setting up a device.
BOOLEAN blPnpListFull(TMainExt* lpMainExt) {
  TBoardTableLock Lock(lpMainExt);
  return lpMainExt->dwPnpRecords >= QUILLMX_PNP_RECORDS;
}

}  // namespace

// Both fields are parsed into locals first, so the outputs stay untouched unless vendor and device
// are both well formed.
BOOLEAN blParsePciHardwareId(PCSTR lpszHardwareId, USHORT* lpwVendorId, USHORT* lpwDeviceId) {
  USHORT wVendorId;
  USHORT wDeviceId;
  if (!blParseHexField(lpszHardwareId, "VEN_", &wVendorId) || !blParseHexField(lpszHardwareId, "DEV_", &wDeviceId)) {
    return FALSE;
  }
  *lpwVendorId = wVendorId;
  *lpwDeviceId = wDeviceId;
  return TRUE;
}

// The property is read into the scratch buffer's upper half and narrowed into its lower half:
// a UTF-16 unit outside ASCII becomes '?', so it can never pass for a digit.
NTSTATUS GetPciVendorDeviceId(TPnpExt* lpPnp) {
  PUCHAR lpbRaw = reinterpret_cast<PUCHAR>(lpPnp->szHardwareId) + PNP_HARDWARE_ID_BYTES;
  ULONG dwLength = 0;
  const NTSTATUS dwStatus = IoGetDeviceProperty(lpPnp->lpPhysicalDevice, DevicePropertyHardwareID,
                                                PNP_HARDWARE_ID_BYTES, lpbRaw, &dwLength);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'GetPciVendorDeviceId'. Error call 'IoGetDeviceProperty'. Status=%X", dwStatus);
    return STATUS_NOT_SUPPORTED;
  }
  // A property of 100 bytes gives 50 characters and a terminator at index 50. Even at the length
  // limit only half of the lower part is filled, so the terminator fits and the raw text is not
  // overwritten while it is being read.
  const ULONG dwUnits = (dwLength < PNP_HARDWARE_ID_BYTES ? dwLength : PNP_HARDWARE_ID_BYTES) / sizeof(WCHAR);
  for (ULONG i = 0; i < dwUnits; ++i) {
    const UCHAR bLow = lpbRaw[2 * i];
    const UCHAR bHigh = lpbRaw[2 * i + 1];
    lpPnp->szHardwareId[i] = bHigh == 0 && bLow < 0x80 ? static_cast<CHAR>(bLow) : '?';
  }
  lpPnp->szHardwareId[dwUnits] = '\0';
  // The property is a list of zero-terminated strings, and the search ends at the first
  // terminator, so only the first hardware ID counts.
  if (!blParsePciHardwareId(lpPnp->szHardwareId, &lpPnp->wVendorId, &lpPnp->wDeviceId)) {
    LogPrintf("ERROR>'GetPciVendorDeviceId'. Malformed hardware ID '%s'", lpPnp->szHardwareId);
    return STATUS_NOT_SUPPORTED;
  }
  return STATUS_SUCCESS;
}

// Vendor and device must match as a pair; two different pairs lead to BOARD_TYPE_QUILLMW. The
// result 0 means unknown and makes dwSetUpPnpDevice refuse the device, so 0 cannot serve as a
// board type.
ULONG dwBoardTypeOfPciId(USHORT wVendorId, USHORT wDeviceId) {
  for (const TPciIdentity& Id : kAcceptedIds) {
    if (Id.wVendorId == wVendorId && Id.wDeviceId == wDeviceId) {
      return Id.dwBoardType;
    }
  }
  return 0;
}

// Only the MX and NX types differ by access path, memory when both frames are assigned and ports
// otherwise. The other types ignore the second argument, and an unknown type gives 0.
ULONG dwHdmaDeviceTypeOf(ULONG dwBoardType, BOOLEAN blBothMemoryFrames) {
  switch (dwBoardType) {
    case BOARD_TYPE_QUILLMX:
      return blBothMemoryFrames ? HDMA_DEVICE_MX_MEMORY : HDMA_DEVICE_MX_PORT;
    case BOARD_TYPE_QUILLNX:
      return blBothMemoryFrames ? HDMA_DEVICE_NX_MEMORY : HDMA_DEVICE_NX_PORT;
    case BOARD_TYPE_QUILLMW:
      return HDMA_DEVICE_MW;
    case BOARD_TYPE_QUILLMK:
      return HDMA_DEVICE_MK;
    case BOARD_TYPE_QUILLMR:
      return HDMA_DEVICE_MR;
    default:
      return 0;
  }
}

NTSTATUS dwAddDevice(PDRIVER_OBJECT lpDriver, PDEVICE_OBJECT lpPhysical) {
  // Without the main extension there is no list to join, so the device is refused before anything
  // is created.
  TMainExt* lpMainExt = __atomic_load_n(&g_lpMainExt, __ATOMIC_ACQUIRE);
  if (lpMainExt == nullptr || blPnpListFull(lpMainExt)) {
    return STATUS_NOT_SUPPORTED;
  }
  PDEVICE_OBJECT lpFunction = nullptr;
  NTSTATUS dwStatus =
      IoCreateDevice(lpDriver, sizeof(TPnpExt), nullptr, FILE_DEVICE_QUILLMX, 0, FALSE, &lpFunction);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  auto* lpPnp = static_cast<TPnpExt*>(lpFunction->DeviceExtension);
  FillPnpRecord(lpPnp, lpMainExt, lpDriver, lpFunction, lpPhysical);
  dwStatus = dwSetUpPnpDevice(lpPnp);
  if (!NT_SUCCESS(dwStatus)) {
    IoDeleteDevice(lpFunction);
    return dwStatus;
  }
  dwStatus = dwAppendPnpRecord(lpPnp);
  // From here the device is attached and has an interface name, so a failure has to undo both
  // before the device is deleted.
  if (!NT_SUCCESS(dwStatus)) {
    IoDetachDevice(lpPnp->lpLowerDevice);
    RtlFreeUnicodeString(&lpPnp->usInterfaceName);
    IoDeleteDevice(lpFunction);
    return dwStatus;
  }
  lpFunction->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  // Cleared last, once the record is complete and listed, because the I/O manager holds the device
  // back while this flag is set.
  lpFunction->Flags &= ~DO_DEVICE_INITIALIZING;
  LogPrintf("INFO> 'dwAddDevice'. VendorID=%04X, DeviceID=%04X, PciIndex=%d", lpPnp->wVendorId, lpPnp->wDeviceId,
            lpPnp->dwPnpIndex);
  return STATUS_SUCCESS;
}

NTSTATUS dwDispatchPnp(PDEVICE_OBJECT lpDevice, PIRP lpIrp) {
  // Other devices of this driver have no TPnpExt behind them, so the tag is tested before the
  // extension is cast, and the IRP is completed here instead of being passed down.
  if (__atomic_load_n(&g_lpMainExt, __ATOMIC_ACQUIRE) == nullptr || dwGetDeviceTag(lpDevice) != DEVICE_TAG_PNP) {
    return dwCompletePnp(lpIrp, STATUS_NOT_SUPPORTED);
  }
  auto* lpPnp = static_cast<TPnpExt*>(lpDevice->DeviceExtension);
  switch (IoGetCurrentIrpStackLocation(lpIrp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return dwPnpStart(lpPnp, lpIrp);
    case IRP_MN_QUERY_STOP_DEVICE:
      return dwPnpQueryHold(lpPnp, lpIrp, &TPnpExt::blStopPending);
    case IRP_MN_CANCEL_STOP_DEVICE:
      return dwPnpCancelHold(lpPnp, lpIrp, &TPnpExt::blStopPending);
    case IRP_MN_STOP_DEVICE:
      return dwPnpStop(lpPnp, lpIrp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return dwPnpQueryHold(lpPnp, lpIrp, &TPnpExt::blRemovePending);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      return dwPnpCancelHold(lpPnp, lpIrp, &TPnpExt::blRemovePending);
    case IRP_MN_REMOVE_DEVICE:
      return dwPnpRemove(lpPnp, lpIrp);
    // Only passed on; the record stays listed and started until REMOVE arrives.
    case IRP_MN_SURPRISE_REMOVAL:
      return dwPassDownWithStatus(lpPnp, lpIrp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES:
      return dwPnpQueryCapabilities(lpPnp, lpIrp);
    case IRP_MN_QUERY_PNP_DEVICE_STATE:
      return dwPnpQueryDeviceState(lpPnp, lpIrp);
    default:
      // Requests the board does not handle keep the status the layers above gave them.
      return dwPassDown(lpPnp, lpIrp);
  }
}

// Runs under one hold of the mutex, so no other holder sees half-replaced resources. The resources
// are stored before registration because dwRegisterPnpBoard reads them from the record. blStarted
// and the count change only after registration succeeded, which keeps the count equal to the
// number of records with the flag set.
NTSTATUS dwStartPnpDevice(TPnpExt* lpPnp, PCM_RESOURCE_LIST lpRaw, PCM_RESOURCE_LIST lpTranslated) {
  TMainExt* lpMainExt = lpPnp->lpMainExt;
  TBoardTableLock Lock(lpMainExt);
  if (lpPnp->blStarted) {
    UnstartPnpRecord(lpPnp);  // a START without STOP takes the new resources
  }
  if (lpMainExt->dwStartedPnpBoards >= QUILLMX_PNP_RECORDS) {
    return STATUS_NO_MORE_ENTRIES;
  }
  TakeRawResources(lpPnp, lpRaw);
  TakeTranslatedResources(lpPnp, lpTranslated);
  lpPnp->blHasResources = TRUE;
  lpPnp->blStopped = FALSE;
  lpPnp->blStopPending = FALSE;
  const ULONG dwError = dwRegisterPnpBoard(lpPnp);
  if (dwError != HDMAERROR_SUCCESS) {
    LogPrintf("ERROR>'dwStartPnpDevice'. Error call 'HDMAIO_RegisterBoard'. dwError=%d, PciIndex=%d", dwError,
              lpPnp->dwPnpIndex);
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  }
  lpPnp->blStarted = TRUE;
  ++lpMainExt->dwStartedPnpBoards;
  SetPnpRecordPowerState(lpPnp, PowerDeviceD0);
  return STATUS_SUCCESS;
}

NTSTATUS dwRemovePnpDevice(TPnpExt* lpPnp) {
  TMainExt* lpMainExt = lpPnp->lpMainExt;
  TBoardTableLock Lock(lpMainExt);
  // With no board started the scan for an open one is skipped.
  if (lpMainExt->dwStartedPnpBoards != 0 && blIsPnpDeviceOpened(lpPnp)) {
    return STATUS_UNSUCCESSFUL;
  }
  lpPnp->blStopped = TRUE;
  // dwPnpIndex stays in the record after it leaves the list, so UnstartPnpRecord can still
  // unregister the right board.
  TakeOutOfPnpList(lpPnp);
  UnstartPnpRecord(lpPnp);
  return STATUS_SUCCESS;
}

// Tells two failures apart: STATUS_INVALID_PARAMETER when no record has the port,
// STATUS_LOCK_NOT_GRANTED when one has it but is not started, or is stopped or about to be stopped
// or removed. Either port range may match.
NTSTATUS dwFindPnpBoardByPort(TMainExt* lpMainExt, ULONG dwPort, ULONG* lpdwPnpIndex) {
  // An unassigned range also starts at 0, so port 0 would match records that lack a second range.
  if (dwPort == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  for (ULONG i = 0; i < lpMainExt->dwPnpRecords; ++i) {
    const TPnpExt* lpPnp = lpPnpAt(lpMainExt, i);
    if (!lpPnp->blHasResources || (lpPnp->Port[0].qwStart != dwPort && lpPnp->Port[1].qwStart != dwPort)) {
      continue;
    }
    if (!lpPnp->blStarted || lpPnp->blStopped || lpPnp->blStopPending || lpPnp->blRemovePending) {
      return STATUS_LOCK_NOT_GRANTED;
    }
    *lpdwPnpIndex = lpPnp->dwPnpIndex;
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}

// Searches by the stored index, since a record's position changes when an earlier one is removed.
// The result is null for an index nobody holds, which dwFreePnpIndex uses as its test for a free
// one.
TPnpExt* lpGetPnpRecord(TMainExt* lpMainExt, ULONG dwPnpIndex) {
  for (ULONG i = 0; i < lpMainExt->dwPnpRecords; ++i) {
    TPnpExt* lpPnp = lpPnpAt(lpMainExt, i);
    if (lpPnp->dwPnpIndex == dwPnpIndex) {
      return lpPnp;
    }
  }
  return nullptr;
}

// Links the two tables through the first port address: the device counts as open when a board slot
// with a valid handle has that address as its first port base. A device without a first port range
// has nothing to compare and counts as closed.
BOOLEAN blIsPnpDeviceOpened(TPnpExt* lpPnp) {
  const ULONG64 qwPort = lpPnp->Port[0].qwStart;
  if (qwPort == 0) {
    return FALSE;
  }
  for (const TBoard& Board : lpPnp->lpMainExt->Boards) {
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
        Board.dwPortBase[0] == qwPort) {
      return TRUE;
    }
  }
  return FALSE;
}

void LogPnpInventory(TMainExt* lpMainExt) {
  TBoardTableLock Lock(lpMainExt);
  LogPrintf("INFO> Installed device count= %d", lpMainExt->dwPnpRecords);
  for (ULONG i = 0; i < lpMainExt->dwPnpRecords; ++i) {
    const TPnpExt* lpPnp = lpPnpAt(lpMainExt, i);
    LogPrintf("INFO> Device number=%d", lpPnp->dwPnpIndex);
    if (!lpPnp->blStarted) {
      LogPrintf("INFO> Not attached by operating system.");
      continue;
    }
    LogDeviceTypeName(lpPnp->dwBoardType);
    LogPrintf("INFO> IoPort1=%p, Size1=%d, IoPort2=%p, Size2=%d", lpPnp->Port[0].qwStart, lpPnp->Port[0].dwLength,
              lpPnp->Port[1].qwStart, lpPnp->Port[1].dwLength);
    LogPrintf("INFO> IoMem1=%p, Size1=%d, IoMem2=%p, Size2=%d", lpPnp->Memory[0].qwStart, lpPnp->Memory[0].dwLength,
              lpPnp->Memory[1].qwStart, lpPnp->Memory[1].dwLength);
    LogPrintf("INFO> IRQ=%d, BusNumber=%d", lpPnp->dwIrq, lpPnp->dwBus);
  }
}

NTSTATUS dwIoctlGetBoardTypeByPort(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  ULONG dwPort;
  RtlCopyMemory(&dwPort, lpRequest->lpBuffer, sizeof(dwPort));
  ULONG dwBoardType;
  {
    TBoardTableLock Lock(lpMainExt);
    ULONG dwPnpIndex;
    const NTSTATUS dwStatus = dwFindPnpBoardByPort(lpMainExt, dwPort, &dwPnpIndex);
    if (!NT_SUCCESS(dwStatus)) {
      return dwStatus;
    }
    dwBoardType = lpGetPnpRecord(lpMainExt, dwPnpIndex)->dwBoardType;
  }
  RtlCopyMemory(lpRequest->lpBuffer, &dwBoardType, sizeof(dwBoardType));
  lpRequest->dwInformation = sizeof(ULONG);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlGetPciBoardAmount(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (lpRequest->dwOutputLength < sizeof(ULONG)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  ULONG dwStarted;
  {
    TBoardTableLock Lock(lpMainExt);
    // Copied to a local, so the mutex is free again before the caller's buffer is written.
    dwStarted = lpMainExt->dwStartedPnpBoards;
  }
  RtlCopyMemory(lpRequest->lpBuffer, &dwStarted, sizeof(dwStarted));
  lpRequest->dwInformation = sizeof(ULONG);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlGetPciBoardInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TBoardTableLock Lock(lpMainExt);
  // Compared under the same hold of the mutex that covers the loop, so the started boards cannot
  // outgrow the buffer in between. Three started boards need room for three records; with none
  // started, an empty buffer is accepted and dwInformation becomes 0.
  if (lpRequest->dwOutputLength < lpMainExt->dwStartedPnpBoards * sizeof(TPciBoardInfo)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  auto* lpbOut = static_cast<PUCHAR>(lpRequest->lpBuffer);
  ULONG dwListed = 0;
  for (ULONG i = 0; i < lpMainExt->dwPnpRecords; ++i) {
    const TPnpExt* lpPnp = lpPnpAt(lpMainExt, i);
    // Listed records need not be started. dwListed advances separately from i, so the output has
    // no gaps where such records are passed over.
    if (!lpPnp->blStarted) {
      continue;
    }
    const TPciBoardInfo Info{lpPnp->dwBoardType, static_cast<ULONG>(lpPnp->Port[1].qwStart),
                             static_cast<ULONG>(lpPnp->Port[0].qwStart), lpPnp->dwIrq, lpPnp->dwBus};
    RtlCopyMemory(lpbOut + dwListed * sizeof(Info), &Info, sizeof(Info));
    ++dwListed;
  }
  lpRequest->dwInformation = dwListed * sizeof(TPciBoardInfo);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlDirectGetPciBoardInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  // Works like dwIoctlGetPciBoardInfo, with the mutex held from the size test to the last copy,
  // but each record also carries the range lengths and both memory ranges.
  TBoardTableLock Lock(lpMainExt);
  if (lpRequest->dwOutputLength < lpMainExt->dwStartedPnpBoards * sizeof(TDirectPciBoardInfo)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  auto* lpbOut = static_cast<PUCHAR>(lpRequest->lpBuffer);
  ULONG dwListed = 0;
  for (ULONG i = 0; i < lpMainExt->dwPnpRecords; ++i) {
    const TPnpExt* lpPnp = lpPnpAt(lpMainExt, i);
    if (!lpPnp->blStarted) {
      continue;
    }
    const TDirectPciBoardInfo Info{lpPnp->dwBoardType,
                                   static_cast<ULONG>(lpPnp->Port[0].qwStart),
                                   lpPnp->Port[0].dwLength,
                                   static_cast<ULONG>(lpPnp->Port[1].qwStart),
                                   lpPnp->Port[1].dwLength,
                                   static_cast<ULONG>(lpPnp->Memory[0].qwStart),
                                   lpPnp->Memory[0].dwLength,
                                   static_cast<ULONG>(lpPnp->Memory[1].qwStart),
                                   lpPnp->Memory[1].dwLength,
                                   lpPnp->dwIrq,
                                   lpPnp->dwBus};
    RtlCopyMemory(lpbOut + dwListed * sizeof(Info), &Info, sizeof(Info));
    ++dwListed;
  }
  lpRequest->dwInformation = dwListed * sizeof(TDirectPciBoardInfo);
  return STATUS_SUCCESS;
}
