// The installed boards as PnP devices: one function device per board, its record (the
// device's extension), the driver's PnP list in TMainExt, and the two requests that list
// the started boards.
//
// A record's PnP index is its identity: the lowest index no other record holds, taken at
// AddDevice and kept until REMOVE. The host-access library's board entry of a started
// record sits at that index, and board open passes it on as the board's PCI index, so a
// removal, a restart or a START order other than the order of addition never makes an
// index name another board. The list itself keeps the order of addition (removal closes
// the gap) and gives the order of the board listing.
//
// The board-table mutex guards the list, the started count and every record's started,
// stopped and pending flags; board open and close hold it too, so they never see a
// record change under them.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

inline constexpr ULONG PNP_HARDWARE_ID_BYTES = 2048;  // most of the property read
inline constexpr ULONG PNP_SCRATCH_BYTES = 4096;

// The interface every board device registers: {496B8281-6F25-11D0-BEAF-08002BE2092F}.
inline constexpr GUID QUILLMX_BOARD_INTERFACE = {
    0x496B8281, 0x6F25, 0x11D0, {0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// A raw resource: start and length.
struct TPnpRange {
  ULONG64 qwStart;
  ULONG dwLength;
};

// The extension of a board's function device.
struct TPnpExt {
  ULONG dwTag;       // DEVICE_TAG_PNP
  ULONG dwPnpIndex;  // identity, see above
  BOOLEAN blStarted; // registered with the host-access library and counted started
  ULONG dwBoardType; // TBoardType
  TPnpRange Port[2];    // raw I/O ports
  TPnpRange Memory[2];  // raw memory frames
  ULONG dwIrq;
  ULONG dwBus;
  ULONG64 qwTranslatedPort[2];
  ULONG64 qwTranslatedMemory[2];
  ULONG dwInterruptLevel;  // translated
  ULONG dwInterruptVector;
  KAFFINITY Affinity;
  BOOLEAN blHasResources;  // a START has filled the resources above
  BOOLEAN blStopped;       // set by STOP and removal, cleared by START
  BOOLEAN blStopPending;   // between a granted QUERY_STOP and STOP or CANCEL_STOP
  BOOLEAN blRemovePending; // between a granted QUERY_REMOVE and REMOVE or CANCEL_REMOVE
  DEVICE_POWER_STATE DevicePowerState;  // PowerDeviceD0 or PowerDeviceD3
  UNICODE_STRING usInterfaceName;
  // Scratch of the hardware ID: the property is read into the upper half and narrowed
  // into the lower half, NUL-terminated.
  CHAR szHardwareId[PNP_SCRATCH_BYTES];
  PDRIVER_OBJECT lpDriverObject;
  PDEVICE_OBJECT lpMainDevice;
  PDEVICE_OBJECT lpFunctionDevice;
  PDEVICE_OBJECT lpPhysicalDevice;
  PDEVICE_OBJECT lpLowerDevice;
  TMainExt* lpMainExt;
  USHORT wVendorId;
  USHORT wDeviceId;
};

DRIVER_ADD_DEVICE dwAddDevice;
DRIVER_DISPATCH dwDispatchPnp;

// Parses the first hardware ID of a NUL-terminated narrow text: exactly four hexadecimal
// digits after the first "VEN_" and after the first "DEV_", each field ending there ('&',
// '\' or the end). FALSE for anything else.
BOOLEAN blParsePciHardwareId(PCSTR lpszHardwareId, USHORT* lpwVendorId, USHORT* lpwDeviceId);
// Reads the physical device's hardware ID into the record's scratch buffer and parses it.
NTSTATUS GetPciVendorDeviceId(TPnpExt* lpPnp);
// The board type of an accepted (vendor, device) pair; 0 for every other pair.
ULONG dwBoardTypeOfPciId(USHORT wVendorId, USHORT wDeviceId);
// The host-access DeviceType a board type registers with, from its memory frames.
ULONG dwHdmaDeviceTypeOf(ULONG dwBoardType, BOOLEAN blBothMemoryFrames);

// START: takes the resources and registers the board with the host-access library.
// STATUS_SUCCESS when the board was registered, counted started and powered to D0
// (a START of a started record first takes it out); STATUS_NO_MORE_ENTRIES
// with 16 started already (nothing done); the registration's failure otherwise (logged,
// the record stays not started). Takes the board-table mutex.
NTSTATUS dwStartPnpDevice(TPnpExt* lpPnp, PCM_RESOURCE_LIST lpRaw, PCM_RESOURCE_LIST lpTranslated);
// REMOVE: under the board-table mutex, refuses (0xC0000001) while a board is open on the
// device; otherwise stops the record and takes it out of the list and the host-access
// registry.
NTSTATUS dwRemovePnpDevice(TPnpExt* lpPnp);

// --- For board open and close; the caller holds the board-table mutex. ---

// The record whose first or second raw port start equals dwPort: its PnP index in
// *lpdwPnpIndex. Port 0 or no such record: 0xC000000D; the record stopped, or stop or
// removal pending, or not started: 0xC0000055.
NTSTATUS dwFindPnpBoardByPort(TMainExt* lpMainExt, ULONG dwPort, ULONG* lpdwPnpIndex);
// The record with that PnP index; null when none.
TPnpExt* lpGetPnpRecord(TMainExt* lpMainExt, ULONG dwPnpIndex);
// An open slot (handle set) whose first port base (TBoard::dwPortBase[0]) is the record's
// first raw port.
BOOLEAN blIsPnpDeviceOpened(TPnpExt* lpPnp);

// For the monitor's inventory at open, under the board-table mutex: the installed device
// count, then per PnP record its number and, when started, its type, ports, memory frames,
// IRQ and bus.
void LogPnpInventory(TMainExt* lpMainExt);

// --- Control codes of the main and ISDNM devices. ---

// IOCTL_GET_BOARD_TYPE_BY_PORT: u32 port in, the TBoardType of the started record whose
// first or second port base it is out. Port 0 or no record: 0xC000000D; the record stopped
// or not started: 0xC0000055.
NTSTATUS dwIoctlGetBoardTypeByPort(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_GET_PCI_BOARD_AMOUNT: u32 started records.
NTSTATUS dwIoctlGetPciBoardAmount(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_GET_PCI_BOARD_INFO: one TPciBoardInfo per started record in list order; an output
// for fewer boards than are started: 0xC0000023.
NTSTATUS dwIoctlGetPciBoardInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_DIRECT_GET_PCI_BOARD_INFO: one TDirectPciBoardInfo (both port and memory frames with
// their sizes) per started record, in list order.
NTSTATUS dwIoctlDirectGetPciBoardInfo(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
