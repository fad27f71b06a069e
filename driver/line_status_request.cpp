// IOCTL_GET_LINE_STATUS: the status blocks of a run of lines of one board. Each block is
// copied and its event word cleared under the board's spin lock, so no bit that the DPC
// sets between the copy and the clear is lost.
#include "board_checks.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

constexpr ULONG kStatusSize = sizeof(TLineStatus);

// The run must lie within the board's lines and the blocks within the output. Computed in
// 64 bits: a count near 2^32 wraps neither sum nor product.
BOOLEAN blRunFits(const TBoard* lpBoard, ULONG dwFirst, ULONG dwCount) {
  return dwFirst < lpBoard->dwMaxLines &&
         static_cast<ULONG64>(dwFirst) + dwCount <= lpBoard->dwMaxLines;
}

}  // namespace

// {handle, first line, count}; the output takes count blocks of 372 bytes.
NTSTATUS dwIoctlGetLineStatus(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  const ULONG dwHandle = dwInputWord(lpRequest, 0);
  const ULONG dwFirst = dwInputWord(lpRequest, 1);
  const ULONG dwCount = dwInputWord(lpRequest, 2);
  if (static_cast<ULONG64>(dwCount) * kStatusSize > lpRequest->dwOutputLength) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoard* lpBoard;
  dwStatus = dwIoctlLockBoard(lpMainExt, dwHandle, &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (!blRunFits(lpBoard, dwFirst, dwCount) || dwFirst + dwCount > QUILLMX_MAX_LINES) {
    IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
    return STATUS_INVALID_PARAMETER;
  }
  auto* lpOut = static_cast<UCHAR*>(lpRequest->lpBuffer);
  for (ULONG i = 0; i < dwCount; ++i) {
    TLineStatus* lpLineStatus = &lpBoard->Lines[dwFirst + i].Status;
    TBoardSpinLock Lock;
    AcquireBoardSpinLock(lpMainExt, dwHandle, &Lock);
    RtlCopyMemory(lpOut + static_cast<ULONG64>(i) * kStatusSize, lpLineStatus, kStatusSize);
    lpLineStatus->dwEvents = 0;
    ReleaseBoardSpinLock(lpMainExt, dwHandle, &Lock);
  }
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  lpRequest->dwInformation = static_cast<ULONG_PTR>(dwCount) * kStatusSize;
  return STATUS_SUCCESS;
}
