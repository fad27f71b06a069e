/*
 * Answers the control requests of the main device. InitIoctlRequest gathers what a handler needs
 * from the IRP, dwIoctlMainDevice finds the code in the table, checks the buffer sizes and calls
 * the handler, and the handler leaves its answer in the same buffer with the byte count in
 * dwInformation. Handlers lean on the size check made before them, so a table entry must state the
 * lengths its handler reads and writes.
 */
#include "ioctl_main.h"

#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "board_checks.h"
#include "ioctl_table.h"
#include "tsp_resources.h"

namespace {

constexpr TDriverVersion kShortVersion{10, 2, 1, 0};
constexpr TDriverVersion kVersion{10, 2, 5, 10};

// The index counts words, so index 2 reads bytes 8 to 11. The input length is not tested here.
ULONG dwReadInputWord(const TIoctlRequest* lpRequest, ULONG dwIndex) {
  ULONG dwWord;
  RtlCopyMemory(&dwWord, static_cast<const UCHAR*>(lpRequest->lpBuffer) + dwIndex * sizeof(ULONG), sizeof(dwWord));
  return dwWord;
}

// Input and output share one system buffer, so a handler must read all its input words before it
// calls this. The output length is not tested here either.
void WriteOutput(TIoctlRequest* lpRequest, const void* lpData, ULONG dwLength) {
  RtlCopyMemory(lpRequest->lpBuffer, lpData, dwLength);
  lpRequest->dwInformation = dwLength;
}

}  // namespace

void InitIoctlRequest(PIRP lpIrp, TIoctlRequest* lpRequest) {
  const PIO_STACK_LOCATION lpStack = IoGetCurrentIrpStackLocation(lpIrp);
  lpRequest->lpIrp = lpIrp;
  lpRequest->dwCode = lpStack->Parameters.DeviceIoControl.IoControlCode;
  lpRequest->lpBuffer = lpIrp->AssociatedIrp.SystemBuffer;
  lpRequest->dwInputLength = lpStack->Parameters.DeviceIoControl.InputBufferLength;
  lpRequest->dwOutputLength = lpStack->Parameters.DeviceIoControl.OutputBufferLength;
  lpRequest->bl32BitCaller = IoIs32bitProcess(lpIrp);
  // A handler that writes no output, or fails before it does, thus reports 0 bytes to the caller.
  lpRequest->dwInformation = 0;
}

// A code that is not in the table does not pass the gate.
BOOLEAN blPassesErrorGate(ULONG dwCode) {
  const TIoctlEntry* lpEntry = lpFindIoctlEntry(dwCode);
  return lpEntry != nullptr && (lpEntry->bFlags & IOCTL_FLAG_PASSES_GATE) != 0;
}

BOOLEAN blIsIsdnmControlCode(ULONG dwCode) {
  const TIoctlEntry* lpEntry = lpFindIoctlEntry(dwCode);
  return lpEntry != nullptr && (lpEntry->bFlags & IOCTL_FLAG_ISDNM) != 0;
}

NTSTATUS dwIoctlMainDevice(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const TIoctlEntry* lpEntry = lpFindIoctlEntry(lpRequest->dwCode);
  if (lpEntry == nullptr) {
    return STATUS_NOT_SUPPORTED;
  }
  // The sizes are checked before the handler pointer, so a wrong length is reported as such even
  // for a code that has no handler.
  const NTSTATUS dwStatus = dwCheckIoctlSizes(lpEntry, lpRequest);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  return lpEntry->lpfnHandler != nullptr ? lpEntry->lpfnHandler(lpMainExt, lpRequest) : STATUS_NOT_SUPPORTED;
}

NTSTATUS dwIoctlGetVersion(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  // The short form needs its exact length and has a version record of its own, which differs from
  // the full one in the third number. Any other length below the full record is refused.
  if (lpRequest->dwOutputLength == DRIVER_VERSION_SHORT_SIZE) {
    WriteOutput(lpRequest, &kShortVersion, DRIVER_VERSION_SHORT_SIZE);
    return STATUS_SUCCESS;
  }
  if (lpRequest->dwOutputLength >= sizeof(TDriverVersion)) {
    WriteOutput(lpRequest, &kVersion, sizeof(kVersion));
    return STATUS_SUCCESS;
  }
  return STATUS_BUFFER_TOO_SMALL;
}

NTSTATUS dwIoctlGetLastError(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwState = __atomic_load_n(&lpMainExt->dwDeviceErrorState, __ATOMIC_RELAXED);
  WriteOutput(lpRequest, &dwState, sizeof(dwState));
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlPing(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  const ULONG dwAlive = 1;
  WriteOutput(lpRequest, &dwAlive, sizeof(dwAlive));
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlGetDebugData(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  // Starting from zero keeps stack contents out of fields that are not set below. Each counter is
  // read atomically but one after another, so together they are no snapshot of a single moment.
  TDebugData Data{};
  Data.dwIrqCount = __atomic_load_n(&lpMainExt->dwIrqCount, __ATOMIC_RELAXED);
  Data.dwDebug = __atomic_load_n(&lpMainExt->dwDebug, __ATOMIC_RELAXED);
  Data.dwIDMA = __atomic_load_n(&lpMainExt->dwIDMA, __ATOMIC_RELAXED);
  Data.dwPack = __atomic_load_n(&lpMainExt->dwPack, __ATOMIC_RELAXED);
  Data.dwLoadTrace = __atomic_load_n(&lpMainExt->dwLoadTrace, __ATOMIC_RELAXED);
  RtlCopyMemory(Data.lpwPack, lpMainExt->lpwPack, sizeof(Data.lpwPack));
  WriteOutput(lpRequest, &Data, sizeof(Data));
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlSetLineWord(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwHandle = dwReadInputWord(lpRequest, 0);
  const ULONG dwLine = dwReadInputWord(lpRequest, 1);
  const ULONG dwValue = dwReadInputWord(lpRequest, 2);
  // Until the interrupt is connected the request is refused before any lock is taken.
  if (!lpMainExt->bInterruptConnected) {
    return STATUS_DEVICE_NOT_READY;
  }
  TBoard* lpBoard;
  TLine* lpLine;
  // On success the board is returned locked, so every path after this must unlock it; on failure
  // there is nothing to unlock.
  const NTSTATUS dwStatus = dwIoctlLockBoardLine(lpMainExt, dwHandle, dwLine, &lpBoard, &lpLine);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  lpLine->dwLineWord = dwValue;
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlGetTmsLoad(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwReadInputWord(lpRequest, 0), &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The count comes from the board's receipts: the record and the report hold TMS_MAX_COUNT.
  // The report lists the DSPs attics first, the main DSP last, whatever their indexes.
  const TTspControl& Tsp = lpBoard->Tsp;
  TTmsLoadInfo Info{};
  Info.dwTmsCount = Tsp.dwTmsCount < TMS_MAX_COUNT ? Tsp.dwTmsCount : TMS_MAX_COUNT;
  for (ULONG i = 0; i < Info.dwTmsCount; ++i) {
    // Position i in the report is not the DSP's own index, so both load values must be read
    // through the translated one.
    const ULONG dwDsp = dwGetTmsIndexOfPosition(&Tsp, i);
    // The reported load is the fixed system weight plus what is charged at present: a weight of 20
    // and a load of 35 give 55.
    Info.dwTmsLoad[i] = static_cast<ULONG>(Tsp.swConstSystemWeight[dwDsp] + Tsp.lLoad[dwDsp]);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  // The figures were copied under the lock, so the output can be written after its release.
  WriteOutput(lpRequest, &Info, sizeof(Info));
  return STATUS_SUCCESS;
}

// Accepts a code that has nothing to do: the caller gets success and no data.
NTSTATUS dwIoctlNoOp(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(lpRequest);
  return STATUS_SUCCESS;
}

NTSTATUS dwIoctlNotHandled(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  UNREFERENCED_PARAMETER(lpMainExt);
  UNREFERENCED_PARAMETER(lpRequest);
  return STATUS_NOT_SUPPORTED;
}
