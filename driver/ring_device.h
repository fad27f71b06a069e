// What the side devices (monitor, tracer, ISDNM, ISDN stream) share: a named device whose
// extension is a TRingDeviceContext, one reader's ring of whole records, and at most one
// pending read with its cancel routine.
//
// Completing the pending read follows the cancel protocol: the completer takes the cancel
// routine back first; when a cancel has already taken it, the IRP stays pending for the
// cancel routine, which completes it with 0xC0000120. Ring memory is freed only after the
// device's spin lock has been released.
#pragma once

#include <wdm.h>

#include <quill/log_records.h>

#include "driver_state.h"
#include "mem_block.h"

inline constexpr ULONG RECORD_AREA_SIZE = LOG_HEADER_SIZE + LOG_TEXT_MAX;
// Most records one read takes.
inline constexpr ULONG RING_READ_MAX_RECORDS = 8192;

// The extension of every side device.
struct TRingDeviceContext {
  ULONG dwTag;  // TDeviceTag
  PDRIVER_OBJECT lpDriverObject;
  PDEVICE_OBJECT lpDeviceObject;
  TCountedName<QUILLMX_LINK_NAME_BYTES> DosName;
  TMainExt* lpMainExt;
  TSideDevice* lpSide;
  TMemBlock mbRing;
  PIRP lpPendingIrp;
  ULONG dwPendingLength;
  BOOLEAN blOpen;
  ULONG dwTickCount;                      // ISDNM: ticks since the last record
  ULONG dwDroppedRecords;                 // ISDN stream: records lost to a full ring since open
  UCHAR abWordRecord[RECORD_AREA_SIZE];   // record-building areas
  UCHAR abTextRecord[RECORD_AREA_SIZE];
};

// Holds a side device's spin lock for one scope.
class TSideDeviceLock {
 public:
  explicit TSideDeviceLock(TSideDevice* lpSide) { KeAcquireInStackQueuedSpinLock(&lpSide->slLock, &m_hLock); }
  ~TSideDeviceLock() { KeReleaseInStackQueuedSpinLock(&m_hLock); }
  TSideDeviceLock(const TSideDeviceLock&) = delete;
  TSideDeviceLock& operator=(const TSideDeviceLock&) = delete;

 private:
  KLOCK_QUEUE_HANDLE m_hLock;
};

// Holds a side device's fast mutex for one scope.
class TSideDeviceMutex {
 public:
  explicit TSideDeviceMutex(TSideDevice* lpSide) : m_lpSide(lpSide) { ExAcquireFastMutex(&lpSide->fmMutex); }
  ~TSideDeviceMutex() { ExReleaseFastMutex(&m_lpSide->fmMutex); }
  TSideDeviceMutex(const TSideDeviceMutex&) = delete;
  TSideDeviceMutex& operator=(const TSideDeviceMutex&) = delete;

 private:
  TSideDevice* m_lpSide;
};

void InitSideDevice(TSideDevice* lpSide);

// Creates the device (buffered I/O) and its DOS link, and sets lpSide->lpContext. A failed
// link deletes the device again; the device is then absent. *lpblLinkFailed (when given)
// says which of the two failed.
NTSTATUS dwCreateRingDevice(TMainExt* lpMainExt, TSideDevice* lpSide, ULONG dwTag, PCWSTR lpszDeviceName,
                            PCWSTR lpszDosName, BOOLEAN blExclusive, PBOOLEAN lpblLinkFailed = nullptr);
// Deletes the link and the device and clears the pointer (unload).
void DeleteRingDevice(TSideDevice* lpSide);

// Under the device's mutex: 0x80000011 when open; allocates the ring (0xC0000017 if not)
// and sets the open flag under the spin lock.
NTSTATUS dwOpenRingDevice(TSideDevice* lpSide, ULONG dwRingSize);
// Under the device's mutex and spin lock: takes the pending read, clears the open flag and
// detaches the ring; then completes the read with dwReadStatus (0xC0000120 cancels it;
// STATUS_SUCCESS hands it what waits, through lpfnCopy) and frees the ring.
using TRingCopyFn = ULONG (*)(TRingDeviceContext* lpContext, PUCHAR lpbOut, ULONG dwRoom);
void CloseRingDevice(TSideDevice* lpSide, NTSTATUS dwReadStatus, TRingCopyFn lpfnCopy);

// Pends the read (caller holds the spin lock): 0xC0000120 when it was cancelled meanwhile
// (the caller completes it), else STATUS_PENDING with the IRP marked pending.
NTSTATUS dwPendRingRead(TRingDeviceContext* lpContext, PIRP lpIrp, ULONG dwLength);
// Takes the pending read out of the context (caller holds the spin lock): null when none
// waits or when a cancel owns it.
PIRP lpTakePendingRead(TRingDeviceContext* lpContext);

// Cancel routine of every side device's pending read.
DRIVER_CANCEL RingReadCancelRoutine;

// Copies whole records, each headed by its u32 length (at least dwHeaderSize), while each
// is shorter than the room left; at most RING_READ_MAX_RECORDS. The bytes copied.
ULONG dwCopyLengthRecords(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, ULONG dwHeaderSize);

// Whole TLogMessageHeader records into a read buffer (monitor and tracer). A record that
// waits but does not fit the empty buffer fails the read with 0xC0000023, so that a reader
// with a small buffer learns why instead of getting empty reads forever.
NTSTATUS dwReadLogRecords(TMemBlock* lpRing, PUCHAR lpbOut, ULONG dwRoom, PULONG lpdwCopied);

// The IRP's system buffer and whether the I/O manager asked for deferred completion.
inline PUCHAR lpGetSystemBuffer(PIRP lpIrp) { return static_cast<PUCHAR>(lpIrp->AssociatedIrp.SystemBuffer); }
inline BOOLEAN blMayPend(PIRP lpIrp) { return (lpIrp->Flags & IRP_DEFER_IO_COMPLETION) != 0; }
