// The lines' voice devices, \Device\QUILLMXVOICEhhlll (board handle, line): one program
// streams a line's voice through each. Writes carry a TVoicePlayHeader and play data into
// the line's play ring; reads take a TVoiceRecordHeader and recorded data out of its record
// ring. At most one read and one write wait at a time; the DPC completes them as data come
// and the play ring drains. Board open creates the devices and board close deletes them.
#pragma once

#include <wdm.h>

#include "driver_state.h"

struct TVoiceDeviceContext {
  ULONG dwTag;  // DEVICE_TAG_VOICE
  ULONG dwBoardHandle;
  ULONG dwLine;
  TBoard* lpBoard;
  TLine* lpLine;
  TCountedName<QUILLMX_LINK_NAME_BYTES> DosName;
  PIRP lpPendingRead;
  ULONG dwReadLength;  // data bytes the waiting read asked for (its length - 8)
  PIRP lpPendingWrite;
  ULONG dwWriteTaken;
  ULONG dwWriteThreshold;
  TMainExt* lpMainExt;
  PDRIVER_OBJECT lpDriverObject;
  PDEVICE_OBJECT lpDeviceObject;
  ULONG dwOpen;  // a handle is open
};

// One voice device per line of the board being opened in the slot; the first failure's
// status (PASSIVE_LEVEL, no fast mutex held, the lifetime lock held).
NTSTATUS dwCreateLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot);
// Takes every line's voice device, open or not, from its line (its waiting reads and writes
// cancelled), to be deleted when the lifetime lock is released.
void RetireLineVoiceDevices(TMainExt* lpMainExt, ULONG dwSlot);
// Deletes the retired voice devices (PASSIVE_LEVEL, no fast mutex held, the lifetime lock held).
void DeleteRetiredVoiceDevices(TMainExt* lpMainExt);
// The device's context; null unless it is a voice device.
TVoiceDeviceContext* lpGetVoiceDeviceContext(PDEVICE_OBJECT lpDevice);

// The dispatch routines' handlers.
NTSTATUS dwOpenVoiceDevice(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext);
void CloseVoiceDevice(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext);
NTSTATUS dwQuillVoiceRead(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext, PIRP lpIrp, ULONG dwLength);
NTSTATUS dwQuillVoiceWrite(TMainExt* lpMainExt, TVoiceDeviceContext* lpContext, PIRP lpIrp, ULONG dwLength);

// A handle is open on the line's voice device.
BOOLEAN blIsVoiceDeviceOpen(const TLine* lpLine);
// Completes the line's waiting read (with the test: only once the record ring holds what it
// asked for) or write (with the test: only once the play ring has drained to its
// threshold). Caller holds the board's spin lock.
void WakeVoiceDeviceReader(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest);
void WakeVoiceDeviceWriter(TMainExt* lpMainExt, TLine* lpLine, BOOLEAN blTest);
// Completes the waiting write with STATUS_CANCELLED and empties the play ring. Caller holds
// the board's spin lock.
void CancelVoiceWrite(TMainExt* lpMainExt, TLine* lpLine);
